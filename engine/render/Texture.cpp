#include "engine/render/Texture.h"

#include "engine/base/Log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <array>
#include <cstdio>
#include <memory>

namespace engine
{
namespace
{

struct CloseFile
{
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Width and height from a PNG's IHDR chunk, which the format puts right after the signature.
bool readPngSize(const std::string& path, int& width, int& height)
{
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    std::array<unsigned char, 24> head{};
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size())
        return false;
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 8; ++i)
        if (head[i] != kSignature[i])
            return false;
    if (head[12] != 'I' || head[13] != 'H' || head[14] != 'D' || head[15] != 'R')
        return false;
    auto be32 = [&](int at)
    {
        return (std::uint32_t(head[at]) << 24) | (std::uint32_t(head[at + 1]) << 16) |
               (std::uint32_t(head[at + 2]) << 8) | std::uint32_t(head[at + 3]);
    };
    const std::uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > 1u << 15 || h > 1u << 15)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

SDL_Surface* toRgba(SDL_Surface* surface)
{
    if (!surface || surface->format->format == SDL_PIXELFORMAT_RGBA32)
        return surface;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    return converted;
}

// The picture at `path` in RGBA32, or null. The game ships PNGs only, so nothing else is read: a
// PNG this engine's reader takes is decoded straight into the surface (SDL_image would decode an RGB
// picture into a surface of its own first and convert it), and only the valid PNGs it leaves aside
// (16-bit, interlaced) go to SDL_image's PNG decoder. IMG_Load would guess the format from the
// bytes, and read a damaged or foreign file as SVG, TGA or whatever it resembles.
SDL_Surface* readPicture(const std::string& path)
{
    PngReader reader;
    if (reader.open(path))
    {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, reader.width(), reader.height(), 32, SDL_PIXELFORMAT_RGBA32);
        bool opaque = false;
        if (surface && reader.decode(surface->pixels, surface->pitch, PixelLayout::Rgba, opaque))
            return surface;
        SDL_FreeSurface(surface);
        return nullptr;
    }
    if (!reader.unsupported())
        return nullptr;
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (!file)
        return nullptr;
    SDL_Surface* surface = IMG_LoadPNG_RW(file);
    SDL_RWclose(file);
    return toRgba(surface);
}

std::uint64_t nextTextureSerial()
{
    static std::uint64_t next = 1;
    return next++;
}

} // namespace

Texture* Texture::createFromFile(const std::string& path)
{
    auto* texture = new Texture();
    texture->m_path = path;
    if (!readPngSize(path, texture->m_width, texture->m_height))
    {
        // Not a PNG header: decode it now, which refuses it (pictures are PNGs only).
        texture->m_surface = readPicture(path);
        if (!texture->m_surface)
        {
            log("Texture: cannot read picture %s: not a PNG this game can read", path.c_str());
            texture->release();
            return nullptr;
        }
        texture->m_width = texture->m_surface->w;
        texture->m_height = texture->m_surface->h;
    }
    return texture;
}

Texture* Texture::createFromSurface(SDL_Surface* surface)
{
    surface = toRgba(surface);
    if (!surface)
        return nullptr;
    auto* texture = new Texture();
    texture->m_surface = surface;
    texture->m_width = surface->w;
    texture->m_height = surface->h;
    return texture;
}

Texture::Texture()
    : m_serial(nextTextureSerial())
{
}

Texture::~Texture()
{
    releaseTextureUpload(m_upload);
    SDL_FreeSurface(m_surface);
}

void Texture::releasePixels() const
{
    if (m_path.empty() || !m_surface)
        return;
    SDL_FreeSurface(m_surface);
    m_surface = nullptr;
}

void Texture::readAhead() const
{
    std::lock_guard<std::mutex> held(m_aheadLock);
    if (m_path.empty() || m_ahead.valid() || m_surface)
        return;
    try
    {
        m_ahead = std::async(std::launch::async,
                             [path = m_path]() -> std::unique_ptr<PngReader>
                             {
                                 auto reader = std::make_unique<PngReader>();
                                 if (!reader->open(path) || !reader->inflateAhead())
                                     return nullptr;
                                 return reader;
                             });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the picture is read when it is drawn, as any other.
    }
}

bool Texture::isReadAhead() const
{
    std::lock_guard<std::mutex> held(m_aheadLock);
    return m_ahead.valid();
}

std::unique_ptr<PngReader> Texture::takeReadAhead() const
{
    std::future<std::unique_ptr<PngReader>> ahead;
    {
        std::lock_guard<std::mutex> held(m_aheadLock);
        if (!m_ahead.valid())
            return nullptr;
        ahead = std::move(m_ahead);
    }
    return ahead.get();
}

bool Texture::decodeInto(void* target, int pitch, PixelLayout layout, bool& opaque) const
{
    (void)takeReadAhead(); // a whole decode has no use for the rows: they go at once
    PngReader reader;
    if (m_path.empty() || !reader.open(m_path) || reader.width() != m_width || reader.height() != m_height)
        return false;
    return reader.decode(target, pitch, layout, opaque);
}

bool Texture::decodeSampledInto(void* target,
                                int pitch,
                                PixelLayout layout,
                                bool& opaque,
                                const std::vector<int>& columns,
                                const std::vector<int>& rows) const
{
    if (std::unique_ptr<PngReader> ahead = takeReadAhead();
        ahead && ahead->width() == m_width && ahead->height() == m_height &&
        ahead->decodeSampled(target, pitch, layout, opaque, columns, rows))
        return true;
    PngReader reader;
    if (m_path.empty() || !reader.open(m_path) || reader.width() != m_width || reader.height() != m_height)
        return false;
    return reader.decodeSampled(target, pitch, layout, opaque, columns, rows);
}

SDL_Surface* Texture::pixels() const
{
    if (m_surface || m_loadFailed)
        return m_surface;
    (void)takeReadAhead();
    SDL_Surface* loaded = readPicture(m_path);
    if (!loaded)
    {
        m_loadFailed = true;
        log("Texture: cannot read picture %s: not a PNG this game can read", m_path.c_str());
        return nullptr;
    }
    if (loaded->w != m_width || loaded->h != m_height)
    {
        // The file changed under us; the laid-out size wins, the pixels are scaled into it.
        log("Texture: %s changed size since it was measured", m_path.c_str());
        SDL_Surface* fitted =
            SDL_CreateRGBSurfaceWithFormat(0, m_width, m_height, 32, SDL_PIXELFORMAT_RGBA32);
        if (fitted)
            SDL_BlitScaled(loaded, nullptr, fitted, nullptr);
        SDL_FreeSurface(loaded);
        loaded = fitted;
    }
    m_surface = loaded;
    return m_surface;
}

} // namespace engine
