#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SDL_Surface;

namespace engine
{

class Font;

// A piece of one line that one face sets in one direction and script.
struct TextRun
{
    Font* font = nullptr;
    std::string text; // in logical order, as stored
    bool rightToLeft = false;
    const char* script = nullptr; // ISO 15924 tag, null where the script does not matter
    int width = 0;                // pixels, as shaped
};

// One line cut into runs, in the order they are drawn from left to right.
struct ShapedLine
{
    std::vector<TextRun> runs;
    int width = 0; // pixels
};

// Cuts `utf8` (one line, no line breaks) into runs and shapes each with `primary`'s pixel size:
// a character the primary face has no glyph for is set in the first fallback face that has it
// (fallbackFaces(), same pixel size, same baseline), right-to-left runs are resolved by the Unicode
// bidirectional algorithm inside a left-to-right line, and every run is shaped for its script
// (Arabic joining, Indic clusters). Text the primary face covers in one direction is one run, as
// before fallback existed. Bytes that are not UTF-8 are set as U+FFFD.
[[nodiscard]] ShapedLine shapeLine(Font& primary, std::string_view utf8);

// A shaped line drawn in white on transparent; `top` is how many pixels the surface reaches above
// the primary face's line top (a fallback face with a taller ascent), 0 or more.
struct RenderedLine
{
    SDL_Surface* surface = nullptr; // owned by the caller; null for an empty line
    int top = 0;
};
[[nodiscard]] RenderedLine renderLine(Font& primary, const ShapedLine& line);

// --- Character classes the text layer cuts and cleans text by ---

// Marks and joiners that belong to the character before them (combining marks, Indic vowel signs,
// zero-width joiners, variation selectors, emoji modifiers): never cut from it, set in its face.
[[nodiscard]] bool extendsCluster(char32_t c);

// Byte offsets inside `utf8` where a cluster (a base character and the marks after it) starts,
// plus `utf8.size()` at the end.
[[nodiscard]] std::vector<std::size_t> clusterBoundaries(std::string_view utf8);

// `utf8` made fit for one line of a name: line breaks, tabs and other control characters become
// single spaces (runs of them collapse, ends are trimmed), explicit bidirectional embeddings and
// overrides are dropped (they would let a name reorder text around it), more than
// kMaxMarksPerCluster marks on one character are dropped, bytes that are not UTF-8 become U+FFFD,
// and the text stops after kMaxSingleLineCharacters characters (`cut` says so).
inline constexpr int kMaxMarksPerCluster = 4;
inline constexpr std::size_t kMaxSingleLineCharacters = 256;
[[nodiscard]] std::string singleLineText(std::string_view utf8, bool* cut = nullptr);

} // namespace engine
