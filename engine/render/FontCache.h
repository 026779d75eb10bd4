#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace engine
{

// One TrueType/OpenType face opened at one pixel size.
class Font final
{
public:
    Font(TTF_Font* font, int pixelSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    [[nodiscard]] int pixelSize() const { return m_pixelSize; }
    // Distance between baselines of two lines, in pixels.
    [[nodiscard]] int lineSkip() const;
    // Width of `utf8` set in one line, in pixels; 0 for an empty text.
    [[nodiscard]] int textWidth(const std::string& utf8) const;
    // `utf8` in white with anti-aliased alpha; null for an empty text or a rendering failure. The
    // caller owns the surface.
    [[nodiscard]] SDL_Surface* renderLine(const std::string& utf8) const;

private:
    TTF_Font* m_font;
    int m_pixelSize;
};

// Open faces by (resolved path, pixel size). SDL_ttf is initialised on first use. Main thread only.
class FontCache final
{
public:
    FontCache() = default;
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // `path` is a full path (resolve asset names with engine::files() first). Null, logged once per
    // path, when the file cannot be opened as a font. The cache owns the font.
    Font* get(const std::string& path, int pixelSize);
    void clear();

private:
    std::map<std::pair<std::string, int>, std::unique_ptr<Font>> m_fonts;
    std::map<std::string, bool> m_failed;
};

[[nodiscard]] FontCache& fontCache();

} // namespace engine
