#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace engine
{

// One open face of a font file, shared by every size of it the game uses (seventy sizes of seven
// files in one play): each size opened on its own held its own FreeType face and its own copies of
// the shaping tables, some 6 MiB in all. Whichever Font uses it sets it to its size and run first.
struct FontFace
{
    TTF_Font* font = nullptr; // owned
    int pixelSize = 0;        // the size it is set to now
    bool rightToLeft = false;
    std::string script = "Zzzz"; // HarfBuzz's unknown script, the state a font is opened in
};

// One TrueType/OpenType face at one pixel size.
class Font final
{
public:
    // `face` is not owned: the FontCache keeps it for as long as this font.
    Font(FontFace* face, int pixelSize);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    [[nodiscard]] int pixelSize() const { return m_pixelSize; }
    // Distance between baselines of two lines, in pixels.
    [[nodiscard]] int lineSkip() const;
    // Pixels from the top of a rendered line to its baseline.
    [[nodiscard]] int ascent() const;
    // Whether the face has a glyph of its own for the code point (not its missing-glyph box).
    [[nodiscard]] bool hasGlyph(char32_t codePoint) const;
    // Whether the face scales: bitmap-only faces come in fixed strikes whatever size is asked.
    [[nodiscard]] bool scalable() const;

    // The direction and script (an ISO 15924 tag, "Arab"; null for none) the next calls shape
    // with. Shaping picks joining and reordering by script, so a run must say which it is.
    void setRun(bool rightToLeft, const char* script);
    // Width of `utf8` set in one line, in pixels; 0 for an empty text.
    [[nodiscard]] int textWidth(const std::string& utf8) const;
    // `utf8` in white with anti-aliased alpha; null for an empty text or a rendering failure. The
    // caller owns the surface.
    [[nodiscard]] SDL_Surface* renderLine(const std::string& utf8) const;

private:
    // The shared face, set to this font's size and run.
    [[nodiscard]] TTF_Font* use() const;

    FontFace* m_face;
    int m_pixelSize;
    bool m_rightToLeft = false;
    std::string m_script = "Zzzz";
    // Widths measured at this size, by run and text: the shared face forgets its glyphs whenever
    // another size uses it, and layouts measure the same texts again and again (a carousel opened
    // twice, a name shrunk to fit). Bounded; emptied when full.
    mutable std::unordered_map<std::string, int> m_widths;
};

// Open faces by (resolved path, face index, pixel size). SDL_ttf is initialised on first use. Main
// thread only.
class FontCache final
{
public:
    FontCache() = default;
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // `path` is a full path (resolve asset names with engine::files() first); `faceIndex` picks a
    // face of a collection (.ttc). Null, logged once per path, when the file cannot be opened as a
    // font. The cache owns the font.
    Font* get(const std::string& path, int pixelSize, long faceIndex = 0);
    void clear();

private:
    // The bytes of the font file at `path`, read once and kept for every size opened from it; null
    // for a file too large to keep (a system CJK font) or that cannot be read, opened from disk.
    const std::string* fileBytes(const std::string& path);

    std::map<std::tuple<std::string, long, int>, std::unique_ptr<Font>> m_fonts;
    // Closed after the fonts that use them.
    std::map<std::tuple<std::string, long>, std::unique_ptr<FontFace>> m_faces;
    std::map<std::string, bool> m_failed;
    // Outlive every font opened from them: clear() closes the fonts first.
    std::map<std::string, std::unique_ptr<const std::string>> m_files;
};

[[nodiscard]] FontCache& fontCache();

} // namespace engine
