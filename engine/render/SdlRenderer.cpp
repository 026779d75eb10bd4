#include "engine/render/SdlRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/Texture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace engine
{
namespace
{

// Live renderers by id. A texture's upload names the renderer that made it; the upload may only be
// destroyed while that renderer exists (destroying an SDL_Renderer frees its textures itself). The
// map is never destroyed, so textures released during static destruction can still ask it.
std::map<std::uint64_t, SDL_Renderer*>& liveRenderers()
{
    static auto* renderers = new std::map<std::uint64_t, SDL_Renderer*>();
    return *renderers;
}

std::uint64_t nextRendererId()
{
    static std::uint64_t next = 1;
    return next++;
}

// SDL's software rasteriser, when it shrinks a large picture onto triangles, can sample up to two
// rows past the picture's last one and read beyond its pixels (a crash when they end a memory
// page). Every upload is therefore framed by a border of copies of its edge texels, and texture
// coordinates are mapped inside it: the extra reads land in the border, and filtering at the edge
// looks exactly as if the edge were clamped.
constexpr int kTextureBorder = 2;

SDL_Surface* withReplicatedBorder(SDL_Surface* source)
{
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba)
        return nullptr;
    const int w = rgba->w, h = rgba->h, b = kTextureBorder;
    SDL_Surface* padded = SDL_CreateRGBSurfaceWithFormat(0, w + 2 * b, h + 2 * b, 32, SDL_PIXELFORMAT_RGBA32);
    if (padded && w > 0 && h > 0)
    {
        SDL_LockSurface(rgba);
        SDL_LockSurface(padded);
        for (int y = 0; y < h + 2 * b; ++y)
        {
            const int sy = std::clamp(y - b, 0, h - 1);
            const auto* from = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(rgba->pixels) +
                                                               std::ptrdiff_t(sy) * rgba->pitch);
            auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(padded->pixels) +
                                                 std::ptrdiff_t(y) * padded->pitch);
            for (int x = 0; x < w + 2 * b; ++x)
                to[x] = from[std::clamp(x - b, 0, w - 1)];
        }
        SDL_UnlockSurface(padded);
        SDL_UnlockSurface(rgba);
    }
    SDL_FreeSurface(rgba);
    return padded;
}

} // namespace

void releaseTextureUpload(Texture::Upload& upload)
{
    if (upload.handle && liveRenderers().count(upload.rendererId))
        SDL_DestroyTexture(static_cast<SDL_Texture*>(upload.handle));
    upload = Texture::Upload{};
}

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface)
    : m_renderer(renderer)
    , m_surface(surface)
    , m_id(nextRendererId())
{
    liveRenderers()[m_id] = m_renderer;
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
}

SdlRenderer::~SdlRenderer()
{
    liveRenderers().erase(m_id);
    SDL_DestroyRenderer(m_renderer);
    SDL_FreeSurface(m_surface);
}

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window)
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
    {
        log("Renderer: cannot create a renderer for the window: %s", SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(renderer, nullptr));
}

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int widthPixels, int heightPixels)
{
    if (widthPixels <= 0 || heightPixels <= 0)
    {
        log("Renderer: offscreen size %dx%d is empty", widthPixels, heightPixels);
        return nullptr;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, widthPixels, heightPixels, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
    {
        log("Renderer: cannot create a %dx%d surface: %s", widthPixels, heightPixels, SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer)
    {
        log("Renderer: cannot create a software renderer: %s", SDL_GetError());
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(renderer, surface));
}

void SdlRenderer::setProjection(float scaleX, float scaleY, float offsetX, float offsetY)
{
    m_scaleX = scaleX > 0.f ? scaleX : 1.f;
    m_scaleY = scaleY > 0.f ? scaleY : 1.f;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
}

int SdlRenderer::getOutputWidth() const
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    return w;
}

int SdlRenderer::getOutputHeight() const
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(m_renderer, &w, &h);
    return h;
}

Vec2 SdlRenderer::worldToPixel(Vec2 world) const
{
    return {world.x * m_scaleX + m_offsetX, float(getOutputHeight()) - (world.y * m_scaleY + m_offsetY)};
}

void SdlRenderer::beginFrame(Color4B color)
{
    m_clipStack.clear();
    m_drawCalls = 0;
    SDL_RenderSetClipRect(m_renderer, nullptr);
    SDL_SetRenderDrawColor(m_renderer, color.r, color.g, color.b, color.a);
    SDL_RenderClear(m_renderer);
}

void SdlRenderer::present()
{
    if (!m_surface)
        SDL_RenderPresent(m_renderer);
}

void* SdlRenderer::textureHandle(const Texture* texture)
{
    Texture::Upload& upload = texture->upload();
    if (upload.handle && upload.rendererId == m_id)
        return upload.handle;
    releaseTextureUpload(upload);
    SDL_Surface* pixels = texture->pixels();
    if (!pixels)
        return nullptr;
    SDL_Surface* padded = withReplicatedBorder(pixels);
    SDL_Texture* made = padded ? SDL_CreateTextureFromSurface(m_renderer, padded) : nullptr;
    if (padded)
        SDL_FreeSurface(padded);
    if (!made)
    {
        log("Renderer: cannot upload a %dx%d texture: %s", pixels->w, pixels->h, SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    upload.handle = made;
    upload.rendererId = m_id;
    return made;
}

void SdlRenderer::drawTriangles(
    const Texture* texture, const Vertex* vertices, int vertexCount, const int* indices, int indexCount)
{
    if (!vertices || vertexCount < 3)
        return;
    if (!m_clipStack.empty() &&
        (m_clipStack.back().size.width <= 0.f || m_clipStack.back().size.height <= 0.f))
        return;
    SDL_Texture* sdlTexture = nullptr;
    if (texture)
    {
        sdlTexture = static_cast<SDL_Texture*>(textureHandle(texture));
        if (!sdlTexture)
            return; // a picture that cannot be read draws nothing rather than a solid block
    }
    // Coordinates address the picture inside its border (see withReplicatedBorder).
    float scaleU = 1.f, scaleV = 1.f, offsetU = 0.f, offsetV = 0.f;
    int paddedW = 0, paddedH = 0;
    if (sdlTexture && SDL_QueryTexture(sdlTexture, nullptr, nullptr, &paddedW, &paddedH) == 0 &&
        paddedW > 2 * kTextureBorder && paddedH > 2 * kTextureBorder)
    {
        scaleU = float(paddedW - 2 * kTextureBorder) / float(paddedW);
        scaleV = float(paddedH - 2 * kTextureBorder) / float(paddedH);
        offsetU = float(kTextureBorder) / float(paddedW);
        offsetV = float(kTextureBorder) / float(paddedH);
    }
    std::vector<SDL_Vertex> converted(static_cast<std::size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
    {
        const Vertex& v = vertices[i];
        const Vec2 p = worldToPixel(v.position);
        converted[std::size_t(i)] =
            SDL_Vertex{SDL_FPoint{p.x, p.y},
                       SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a},
                       SDL_FPoint{offsetU + v.texCoord.x * scaleU, offsetV + v.texCoord.y * scaleV}};
    }
    if (SDL_RenderGeometry(
            m_renderer, sdlTexture, converted.data(), vertexCount, indices, indices ? indexCount : 0) == 0)
        ++m_drawCalls;
}

void SdlRenderer::pushClip(const Rect& worldRect)
{
    Rect r = worldRect;
    if (r.size.width < 0.f)
        r = Rect(r.getMaxX(), r.origin.y, -r.size.width, r.size.height);
    if (r.size.height < 0.f)
        r = Rect(r.origin.x, r.getMaxY(), r.size.width, -r.size.height);
    if (!m_clipStack.empty())
        r = r.intersection(m_clipStack.back());
    m_clipStack.push_back(r);
    applyClip();
}

void SdlRenderer::popClip()
{
    if (!m_clipStack.empty())
        m_clipStack.pop_back();
    applyClip();
}

void SdlRenderer::applyClip()
{
    if (m_clipStack.empty())
    {
        SDL_RenderSetClipRect(m_renderer, nullptr);
        return;
    }
    const Rect& r = m_clipStack.back();
    const Vec2 topLeft = worldToPixel({r.getMinX(), r.getMaxY()});
    const Vec2 bottomRight = worldToPixel({r.getMaxX(), r.getMinY()});
    // Pixel centres inside the rectangle belong to it.
    const int x0 = int(std::lround(topLeft.x)), y0 = int(std::lround(topLeft.y));
    const int x1 = int(std::lround(bottomRight.x)), y1 = int(std::lround(bottomRight.y));
    SDL_Rect clip{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    if (clip.w == 0 || clip.h == 0)
    {
        // SDL treats an empty clip rectangle as "no clipping"; drawTriangles skips instead.
        m_clipStack.back().size = Size{0.f, 0.f};
        return;
    }
    SDL_RenderSetClipRect(m_renderer, &clip);
}

SDL_Surface* SdlRenderer::readFrame() const
{
    const int w = getOutputWidth(), h = getOutputHeight();
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!frame)
        return nullptr;
    if (m_surface)
    {
        SDL_SetSurfaceBlendMode(m_surface, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(m_surface, nullptr, frame, nullptr);
        return frame;
    }
    SDL_RenderSetClipRect(m_renderer, nullptr);
    const int ok =
        SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, frame->pixels, frame->pitch);
    const_cast<SdlRenderer*>(this)->applyClip();
    if (ok != 0)
    {
        log("Renderer: cannot read the frame: %s", SDL_GetError());
        SDL_FreeSurface(frame);
        return nullptr;
    }
    return frame;
}

Color4B SdlRenderer::readPixel(int x, int y) const
{
    if (m_surface)
    {
        if (x < 0 || y < 0 || x >= m_surface->w || y >= m_surface->h)
            return Color4B(0, 0, 0, 0);
        const auto* row = static_cast<const std::uint8_t*>(m_surface->pixels) + y * m_surface->pitch;
        const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
        Color4B c;
        SDL_GetRGBA(pixel, m_surface->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    }
    SDL_Rect one{x, y, 1, 1};
    std::uint32_t pixel = 0;
    if (SDL_RenderReadPixels(m_renderer, &one, SDL_PIXELFORMAT_RGBA32, &pixel, 4) != 0)
        return Color4B(0, 0, 0, 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&pixel);
    return Color4B(bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool SdlRenderer::renderToPng(const std::string& path) const
{
    SDL_Surface* frame = readFrame();
    if (!frame)
        return false;
    const int result = IMG_SavePNG(frame, path.c_str());
    SDL_FreeSurface(frame);
    if (result != 0)
    {
        log("Renderer: cannot write %s: %s", path.c_str(), IMG_GetError());
        return false;
    }
    return true;
}

} // namespace engine
