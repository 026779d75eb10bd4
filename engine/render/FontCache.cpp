#include "engine/render/FontCache.h"

#include "engine/base/Log.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace engine
{

Font::Font(TTF_Font* font, int pixelSize)
    : m_font(font)
    , m_pixelSize(pixelSize)
{
}

Font::~Font()
{
    if (TTF_WasInit())
        TTF_CloseFont(m_font);
}

int Font::lineSkip() const
{
    return TTF_FontLineSkip(m_font);
}

int Font::ascent() const
{
    return TTF_FontAscent(m_font);
}

bool Font::hasGlyph(char32_t codePoint) const
{
    return TTF_GlyphIsProvided32(m_font, Uint32(codePoint)) != 0;
}

bool Font::scalable() const
{
    // SDL_ttf hides FreeType's flag; a bitmap-only face answers every size with its one strike, so
    // its height does not follow the size asked for.
    const int asked = m_pixelSize;
    const int height = TTF_FontHeight(m_font);
    if (TTF_SetFontSize(m_font, asked * 2) != 0)
        return false;
    const int doubled = TTF_FontHeight(m_font);
    TTF_SetFontSize(m_font, asked);
    return doubled > height;
}

void Font::setRun(bool rightToLeft, const char* script)
{
    if (rightToLeft != m_rightToLeft)
    {
        TTF_SetFontDirection(m_font, rightToLeft ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
        m_rightToLeft = rightToLeft;
    }
    // "Zzzz" is HarfBuzz's unknown script, the state a font is opened in.
    const char* tag = script ? script : "Zzzz";
    if (m_script != tag)
    {
        TTF_SetFontScriptName(m_font, tag);
        m_script = tag;
    }
}

int Font::textWidth(const std::string& utf8) const
{
    if (utf8.empty())
        return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(m_font, utf8.c_str(), &w, &h) != 0)
        return 0;
    return w;
}

SDL_Surface* Font::renderLine(const std::string& utf8) const
{
    if (utf8.empty())
        return nullptr;
    return TTF_RenderUTF8_Blended(m_font, utf8.c_str(), SDL_Color{255, 255, 255, 255});
}

FontCache::~FontCache()
{
    clear();
}

Font* FontCache::get(const std::string& path, int pixelSize, long faceIndex)
{
    pixelSize = std::clamp(pixelSize, 1, 2048);
    const auto key = std::make_tuple(path, faceIndex, pixelSize);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second.get();
    if (path.empty() || m_failed.count(path))
        return nullptr;
    if (!TTF_WasInit() && TTF_Init() != 0)
    {
        log("FontCache: cannot initialise SDL_ttf: %s", TTF_GetError());
        return nullptr;
    }
    // From memory: opening the same file at each of its sizes read it again through thousands of
    // seeks (9190 at one launch).
    TTF_Font* font = nullptr;
    if (const std::string* bytes = fileBytes(path))
        font = TTF_OpenFontIndexRW(
            SDL_RWFromConstMem(bytes->data(), int(bytes->size())), 1, pixelSize, faceIndex);
    else
        font = TTF_OpenFontIndex(path.c_str(), pixelSize, faceIndex);
    if (!font)
    {
        m_failed[path] = true;
        log("FontCache: cannot open font %s: %s", path.c_str(), TTF_GetError());
        return nullptr;
    }
    // Normal hinting fits each glyph's advance to the pixel grid of its size, so a line measured for
    // layout at one size came out up to 2 % wider at the size a screen draws it, and its end was cut
    // off. Light hinting keeps advances proportional to the size: layout holds at every density.
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    Font* result = (m_fonts[key] = std::make_unique<Font>(font, pixelSize)).get();
    return result;
}

const std::string* FontCache::fileBytes(const std::string& path)
{
    // The game's own fonts are tens to hundreds of kilobytes; a system fallback font can be tens of
    // megabytes, of which a text needs a few glyphs: those are read from disk as needed.
    constexpr std::uintmax_t kMaxKeptBytes = std::uintmax_t(2) << 20;
    if (auto it = m_files.find(path); it != m_files.end())
        return it->second.get();
    std::unique_ptr<const std::string> kept;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > 0 && size <= kMaxKeptBytes)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (in.read(bytes.data(), std::streamsize(size)) && in.gcount() == std::streamsize(size))
            kept = std::make_unique<const std::string>(std::move(bytes));
    }
    return (m_files[path] = std::move(kept)).get();
}

void FontCache::clear()
{
    m_fonts.clear();
    m_failed.clear();
    m_files.clear();
}

FontCache& fontCache()
{
    static FontCache cache;
    return cache;
}

} // namespace engine
