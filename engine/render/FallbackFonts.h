#pragma once

#include <string>
#include <vector>

namespace engine
{

// A face tried, in a fixed order, for characters the label's own font has no glyph for.
struct FallbackFace
{
    std::string family; // what it is, for the log
    std::string path;   // full path of the font file
    long index = 0;     // face index inside a collection (.ttc)
};

// The fallback faces found on this platform, in the order they are tried: Latin, Greek and Cyrillic
// beyond the game's fonts, Hebrew, Arabic, Devanagari, Thai, Chinese/Japanese, Korean, then a wide
// symbol font for emoji and the rest. They are the platform's own fonts (the system fonts folder on
// Android, the site's folder in the browser, fontconfig elsewhere), looked up on the first call only: a
// player whose texts the game's fonts cover never pays for the lookup. A family the platform lacks is left
// out with a log line.
[[nodiscard]] const std::vector<FallbackFace>& fallbackFaces();

// Replaces the list (tests, or a host that ships its own fonts); an empty list turns fallback off.
void setFallbackFaces(std::vector<FallbackFace> faces);

// Makes sure the face's file is there before it is opened. A no-op where the faces are the
// platform's own; in the browser the file is fetched from the site the first time (logged either
// way), so a player whose names need no fallback downloads none.
void ensureFallbackFace(const FallbackFace& face);

// Whether fallbackFaces() has looked the faces up (or been given them) in this process.
[[nodiscard]] bool fallbackFacesResolved();

} // namespace engine
