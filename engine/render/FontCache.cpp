#include "engine/render/FontCache.h"

#include "engine/base/Log.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>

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

Font* FontCache::get(const std::string& path, int pixelSize)
{
    pixelSize = std::clamp(pixelSize, 1, 2048);
    const auto key = std::make_pair(path, pixelSize);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second.get();
    if (path.empty() || m_failed.count(path))
        return nullptr;
    if (!TTF_WasInit() && TTF_Init() != 0)
    {
        log("FontCache: cannot initialise SDL_ttf: %s", TTF_GetError());
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(path.c_str(), pixelSize);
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

void FontCache::clear()
{
    m_fonts.clear();
    m_failed.clear();
}

FontCache& fontCache()
{
    static FontCache cache;
    return cache;
}

} // namespace engine
