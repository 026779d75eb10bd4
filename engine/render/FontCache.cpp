#include "engine/render/FontCache.h"

#include "engine/base/Log.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace engine
{

Font::Font(FontFace* face, int pixelSize)
    : m_face(face)
    , m_pixelSize(pixelSize)
{
}

TTF_Font* Font::use() const
{
    FontFace& face = *m_face;
    if (face.pixelSize != m_pixelSize && TTF_SetFontSize(face.font, m_pixelSize) == 0)
        face.pixelSize = m_pixelSize;
    if (face.rightToLeft != m_rightToLeft)
    {
        TTF_SetFontDirection(face.font, m_rightToLeft ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
        face.rightToLeft = m_rightToLeft;
    }
    if (face.script != m_script)
    {
        TTF_SetFontScriptName(face.font, m_script.c_str());
        face.script = m_script;
    }
    return face.font;
}

int Font::lineSkip() const
{
    return TTF_FontLineSkip(use());
}

int Font::ascent() const
{
    return TTF_FontAscent(use());
}

bool Font::hasGlyph(char32_t codePoint) const
{
    return TTF_GlyphIsProvided32(use(), Uint32(codePoint)) != 0;
}

bool Font::scalable() const
{
    // SDL_ttf hides FreeType's flag; a bitmap-only face answers every size with its one strike, so
    // its height does not follow the size asked for.
    TTF_Font* font = use();
    const int height = TTF_FontHeight(font);
    if (TTF_SetFontSize(font, m_pixelSize * 2) != 0)
        return false;
    m_face->pixelSize = m_pixelSize * 2;
    return TTF_FontHeight(font) > height;
}

void Font::setRun(bool rightToLeft, const char* script)
{
    m_rightToLeft = rightToLeft;
    m_script = script ? script : "Zzzz";
}

int Font::textWidth(const std::string& utf8) const
{
    if (utf8.empty())
        return 0;
    constexpr std::size_t kKeptWidths = 1024;
    std::string key;
    key.reserve(utf8.size() + m_script.size() + 2);
    key.append(1, m_rightToLeft ? 'r' : 'l').append(m_script).append(1, '\0').append(utf8);
    if (const auto it = m_widths.find(key); it != m_widths.end())
        return it->second;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(use(), utf8.c_str(), &w, &h) != 0)
        return 0;
    if (m_widths.size() >= kKeptWidths)
        m_widths.clear();
    m_widths.emplace(std::move(key), w);
    return w;
}

SDL_Surface* Font::renderLine(const std::string& utf8) const
{
    if (utf8.empty())
        return nullptr;
    return TTF_RenderUTF8_Blended(use(), utf8.c_str(), SDL_Color{255, 255, 255, 255});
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
    std::unique_ptr<FontFace>& face = m_faces[std::make_tuple(path, faceIndex)];
    if (!face)
    {
        // From memory: opening the same file at each of its sizes read it again through thousands
        // of seeks (9190 at one launch).
        TTF_Font* font = nullptr;
        if (const std::string* bytes = fileBytes(path))
            font = TTF_OpenFontIndexRW(
                SDL_RWFromConstMem(bytes->data(), int(bytes->size())), 1, pixelSize, faceIndex);
        else
            font = TTF_OpenFontIndex(path.c_str(), pixelSize, faceIndex);
        if (!font)
        {
            m_faces.erase(std::make_tuple(path, faceIndex));
            m_failed[path] = true;
            log("FontCache: cannot open font %s: %s", path.c_str(), TTF_GetError());
            return nullptr;
        }
        // Normal hinting fits each glyph's advance to the pixel grid of its size, so a line measured
        // for layout at one size came out up to 2 % wider at the size a screen draws it, and its end
        // was cut off. Light hinting keeps advances proportional to the size: layout holds at every
        // density.
        TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        face = std::make_unique<FontFace>();
        face->font = font;
        face->pixelSize = pixelSize;
    }
    Font* result = (m_fonts[key] = std::make_unique<Font>(face.get(), pixelSize)).get();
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
    if (TTF_WasInit())
        for (auto& [key, face] : m_faces)
            TTF_CloseFont(face->font);
    m_faces.clear();
    m_failed.clear();
    m_files.clear();
}

FontCache& fontCache()
{
    static FontCache cache;
    return cache;
}

} // namespace engine
