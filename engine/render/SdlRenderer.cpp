#include "engine/render/SdlRenderer.h"

#include "engine/base/Log.h"
#include "engine/render/PngWriter.h"
#include "engine/render/Texture.h"

#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace engine
{
namespace
{

// Live renderers by id. A texture's upload names the renderer that made it; the upload may only be
// destroyed while that renderer exists (destroying an SDL_Renderer frees its textures itself). The
// map is never destroyed, so textures released during static destruction can still ask it.
std::map<std::uint64_t, SdlRenderer*>& liveRenderers()
{
    static auto* renderers = new std::map<std::uint64_t, SdlRenderer*>();
    return *renderers;
}

std::uint64_t nextRendererId()
{
    static std::uint64_t next = 1;
    return next++;
}

// SDL's software rasteriser interpolates texture coordinates in 32-bit fixed point: a triangle whose
// doubled pixel area times the picture's size in texels passes about 2^29 wraps the coordinates (a
// full-screen background shows a shifted, repeated picture and reads outside it). Triangles are
// split until they stay a factor of four under that. Every triangle of a draw is split equally
// often, so shared edges get the same new vertices and no cracks open.
constexpr double kMaxAreaTimesTexels = double(1 << 27);
constexpr int kMaxSubdivision = 6;

double doubledArea(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c)
{
    return std::abs(double(b.position.x - a.position.x) * double(c.position.y - a.position.y) -
                    double(c.position.x - a.position.x) * double(b.position.y - a.position.y));
}

// `indices` may be null: then the vertices are taken three by three.
int subdivisionDepth(const std::vector<SDL_Vertex>& vertices, const int* indices, int count, int texels)
{
    const auto at = [&](int k) -> const SDL_Vertex&
    { return vertices[std::size_t(indices ? indices[k] : k)]; };
    double largest = 0.0;
    for (int i = 0; i + 2 < count; i += 3)
        largest = std::max(largest, doubledArea(at(i), at(i + 1), at(i + 2)));
    int depth = 0;
    for (double load = largest * texels; load > kMaxAreaTimesTexels && depth < kMaxSubdivision; load /= 4.0)
        ++depth;
    return depth;
}

SDL_Vertex midpoint(const SDL_Vertex& a, const SDL_Vertex& b)
{
    const auto mid = [](Uint8 x, Uint8 y) { return Uint8((int(x) + int(y) + 1) / 2); };
    return SDL_Vertex{SDL_FPoint{(a.position.x + b.position.x) / 2, (a.position.y + b.position.y) / 2},
                      SDL_Color{mid(a.color.r, b.color.r),
                                mid(a.color.g, b.color.g),
                                mid(a.color.b, b.color.b),
                                mid(a.color.a, b.color.a)},
                      SDL_FPoint{(a.tex_coord.x + b.tex_coord.x) / 2, (a.tex_coord.y + b.tex_coord.y) / 2}};
}

// Splits every triangle into four at its edge midpoints, `depth` times. Midpoints are shared per
// edge, so neighbouring triangles stay joined.
void subdivide(std::vector<SDL_Vertex>& vertices, std::vector<int>& order, int depth)
{
    for (int level = 0; level < depth; ++level)
    {
        std::map<std::pair<int, int>, int> midpoints;
        const auto middle = [&](int a, int b)
        {
            const auto key = std::minmax(a, b);
            const auto found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            const SDL_Vertex made = midpoint(vertices[std::size_t(a)], vertices[std::size_t(b)]);
            vertices.push_back(made);
            const int index = int(vertices.size()) - 1;
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<int> finer;
        finer.reserve(order.size() * 4);
        for (std::size_t i = 0; i + 2 < order.size(); i += 3)
        {
            const int a = order[i], b = order[i + 1], c = order[i + 2];
            const int ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            finer.insert(finer.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
        }
        order.swap(finer);
    }
}

// Whether every pixel of `surface` (RGBA32) is fully opaque, so drawing it unmodulated needs no
// blending.
bool isOpaque(SDL_Surface* surface)
{
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGBA32 || SDL_MUSTLOCK(surface))
        return false;
    for (int y = 0; y < surface->h; ++y)
    {
        const auto* row = static_cast<const Uint8*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch;
        for (int x = 0; x < surface->w; ++x)
            if (row[x * 4 + 3] != 255) // RGBA32 keeps alpha in the fourth byte on every host
                return false;
    }
    return true;
}

// The pixel range [lround(lo), lround(hi)) holds the pixel centres inside [lo, hi), as the
// triangle rasteriser fills them, so a quad drawn as a rectangle covers the same pixels.
bool toPixelSpan(float lo, float hi, int& start, int& length)
{
    start = int(std::lround(lo));
    length = int(std::lround(hi)) - start;
    return length > 0;
}

bool near(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// One texel of an ARGB picture put onto an ARGB frame pixel as SDL's software blitter puts it:
// modulated by the draw's colour, then blended (premultiplied, dividing by 255), or written as it
// is when the draw is opaque. A pixel loop takes it through withPaint, which settles once a draw
// what the colour does (nothing, the alpha only, or the colour too), so the loop carries no
// per-pixel test of it.
struct TexelPainter
{
    Uint32 modR = 255, modG = 255, modB = 255, modA = 255;
    bool modulated = false;
    bool tinted = false; // modulated in red, green or blue, not in alpha only
    bool opaque = false;

    TexelPainter(SDL_Color colour, bool solid)
        : modR(colour.r)
        , modG(colour.g)
        , modB(colour.b)
        , modA(colour.a)
        , modulated(colour.r != 255 || colour.g != 255 || colour.b != 255 || colour.a != 255)
        , tinted(colour.r != 255 || colour.g != 255 || colour.b != 255)
        , opaque(solid)
    {
    }

    // Inlined into each pixel loop by force: called once a pixel, a call costs as much as the blend.
    // Without a tint the colour's channels are 255, which leave a channel as it is.
    template <bool Modulated, bool Tinted, bool Opaque>
    [[gnu::always_inline]] void paint(Uint32 texel, Uint32& onto) const
    {
        Uint32 a = texel >> 24;
        if (!Modulated && (Opaque || a == 255))
        {
            onto = texel | 0xff000000u;
            return;
        }
        if (Modulated)
            a = a * modA / 255;
        // Nothing of it shows: most of a glow's or a shadow's texels, skipped before any arithmetic.
        if (a == 0 && !Opaque)
            return;
        Uint32 r = (texel >> 16) & 0xff, g = (texel >> 8) & 0xff, b = texel & 0xff;
        if (Tinted)
        {
            r = r * modR / 255;
            g = g * modG / 255;
            b = b * modB / 255;
        }
        if (Opaque || a == 255)
        {
            onto = (0xffu << 24) | (r << 16) | (g << 8) | b;
            return;
        }
        const Uint32 under = onto, rest = 255 - a;
        const Uint32 outA = a + rest * (under >> 24) / 255;
        const Uint32 outR = r * a / 255 + rest * ((under >> 16) & 0xff) / 255;
        const Uint32 outG = g * a / 255 + rest * ((under >> 8) & 0xff) / 255;
        const Uint32 outB = b * a / 255 + rest * (under & 0xff) / 255;
        onto = (outA << 24) | (outR << 16) | (outG << 8) | outB;
    }

    // Calls `loop` with a painter (texel, onto) fixed to this draw's kind.
    template <typename Loop> void withPaint(Loop&& loop) const
    {
        const auto kind = [&](auto modulatedTag, auto tintedTag, auto opaqueTag)
        {
            loop([this](Uint32 texel, Uint32 & onto) __attribute__((always_inline)) {
                paint<decltype(modulatedTag)::value, decltype(tintedTag)::value, decltype(opaqueTag)::value>(
                    texel, onto);
            });
        };
        using Yes = std::true_type;
        using No = std::false_type;
        if (!modulated)
            opaque ? kind(No{}, No{}, Yes{}) : kind(No{}, No{}, No{});
        else if (!tinted)
            opaque ? kind(Yes{}, No{}, Yes{}) : kind(Yes{}, No{}, No{});
        else
            opaque ? kind(Yes{}, Yes{}, Yes{}) : kind(Yes{}, Yes{}, No{});
    }
};

// The distance from the picture's centre to the farthest centre of a texel with any alpha, in
// texels; once a picture, on its first turned draw.
float visibleRadius(const void* pixels, int pitch, int width, int height)
{
    const double cx = width / 2.0, cy = height / 2.0;
    double farthest = 0.0;
    for (int y = 0; y < height; ++y)
    {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(pixels) + std::ptrdiff_t(y) * pitch);
        int first = 0, last = width - 1;
        while (first <= last && (row[first] >> 24) == 0)
            ++first;
        while (last >= first && (row[last] >> 24) == 0)
            --last;
        if (first > last)
            continue;
        // The row's farthest shown texel is one of its two outermost.
        const double dy = y + 0.5 - cy;
        for (const int x : {first, last})
        {
            const double dx = x + 0.5 - cx;
            farthest = std::max(farthest, dx * dx + dy * dy);
        }
    }
    return float(std::sqrt(farthest));
}

// Two triangles over four corners that share a diagonal, all of one colour: `a` and `c` end the
// diagonal, `b` and `d` are the other two. False when the draw is not such a quad.
struct QuadCorners
{
    const SDL_Vertex* a = nullptr;
    const SDL_Vertex* b = nullptr;
    const SDL_Vertex* c = nullptr;
    const SDL_Vertex* d = nullptr;
};

bool quadCorners(const std::vector<SDL_Vertex>& v, const int* indices, int indexCount, QuadCorners& out)
{
    if (v.size() != 4 || !indices || indexCount != 6)
        return false;
    int uses[4] = {0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
    {
        if (indices[i] < 0 || indices[i] > 3)
            return false;
        ++uses[indices[i]];
    }
    // The diagonal's two corners are used twice, the other two once.
    int shared[2], single[2], nShared = 0, nSingle = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (uses[k] == 2 && nShared < 2)
            shared[nShared++] = k;
        else if (uses[k] == 1 && nSingle < 2)
            single[nSingle++] = k;
        else
            return false;
    }
    out = {&v[std::size_t(shared[0])],
           &v[std::size_t(single[0])],
           &v[std::size_t(shared[1])],
           &v[std::size_t(single[1])]};
    for (const SDL_Vertex* other : {out.b, out.c, out.d})
        if (std::memcmp(&other->color, &out.a->color, sizeof out.a->color) != 0)
            return false;
    return true;
}

enum class RectangleShape
{
    None,  // not an axis-aligned quad (or its picture region is not whole texels)
    Empty, // an axis-aligned quad that covers no pixel centre
    Rectangle,
};

struct RectangleDraw
{
    SDL_Rect target{};
    SDL_Rect source{}; // texels; only for a textured quad
    int flip = 0;      // SDL_RendererFlip
    SDL_Color colour{};
};

// Whether a draw (`v` in pixels) is a rectangle copied or filled, and which: two triangles over
// four corners that share a diagonal, the shape every node quad has, axis-aligned, and for a
// picture `textureW` x `textureH` a region of whole texels.
RectangleShape rectangleDraw(const std::vector<SDL_Vertex>& v,
                             const int* indices,
                             int indexCount,
                             bool textured,
                             int textureW,
                             int textureH,
                             RectangleDraw& out)
{
    QuadCorners q;
    if (!quadCorners(v, indices, indexCount, q))
        return RectangleShape::None;
    const SDL_Vertex& a = *q.a;
    const SDL_Vertex& b = *q.b;
    const SDL_Vertex& c = *q.c;
    const SDL_Vertex& d = *q.d;
    // Axis-aligned: the off-diagonal corners each take x from one end of the diagonal and y from
    // the other.
    constexpr float kPixelTolerance = 1e-3f;
    const auto corner = [&](const SDL_Vertex& p, const SDL_Vertex& xFrom, const SDL_Vertex& yFrom)
    {
        return near(p.position.x, xFrom.position.x, kPixelTolerance) &&
               near(p.position.y, yFrom.position.y, kPixelTolerance) &&
               near(p.tex_coord.x, xFrom.tex_coord.x, 1e-6f) && near(p.tex_coord.y, yFrom.tex_coord.y, 1e-6f);
    };
    if (!((corner(b, a, c) && corner(d, c, a)) || (corner(b, c, a) && corner(d, a, c))))
        return RectangleShape::None;
    const SDL_Vertex& left = a.position.x <= c.position.x ? a : c;
    const SDL_Vertex& right = a.position.x <= c.position.x ? c : a;
    const SDL_Vertex& top = a.position.y <= c.position.y ? a : c;
    const SDL_Vertex& bottom = a.position.y <= c.position.y ? c : a;
    if (!toPixelSpan(left.position.x, right.position.x, out.target.x, out.target.w) ||
        !toPixelSpan(top.position.y, bottom.position.y, out.target.y, out.target.h))
        return RectangleShape::Empty;
    out.colour = a.color;
    if (!textured)
        return RectangleShape::Rectangle;
    // The picture region must be whole texels, which the copy takes; a flip shows as coordinates
    // running backwards.
    const float u0 = left.tex_coord.x * float(textureW), u1 = right.tex_coord.x * float(textureW);
    const float v0 = top.tex_coord.y * float(textureH), v1 = bottom.tex_coord.y * float(textureH);
    const auto whole = [](float texels) { return near(texels, std::round(texels), 1e-2f); };
    if (!whole(u0) || !whole(u1) || !whole(v0) || !whole(v1))
        return RectangleShape::None;
    const int x0 = int(std::lround(std::min(u0, u1))), x1 = int(std::lround(std::max(u0, u1)));
    const int y0 = int(std::lround(std::min(v0, v1))), y1 = int(std::lround(std::max(v0, v1)));
    if (x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0 || x1 > textureW || y1 > textureH)
        return RectangleShape::None;
    out.source = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    out.flip = (u1 < u0 ? SDL_FLIP_HORIZONTAL : 0) | (v1 < v0 ? SDL_FLIP_VERTICAL : 0);
    return RectangleShape::Rectangle;
}

// The texel of each of `count` target pixels from `first` on, as SDL's nearest scaling picks it
// for `length` texels from `from` onto `onto` pixels: 16.16 steps from half a step in, counted from
// the whole target however much of it is drawn.
void nearestTexels(int from, int length, int onto, int first, int count, std::vector<int>& out)
{
    const Uint32 step = (Uint32(length) << 16) / Uint32(onto);
    out.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out[std::size_t(i)] = from + int((step / 2 + step * Uint32(first + i)) >> 16);
}
// Whether an accelerated renderer's GL is one of Mesa's software rasterisers (a virtual display, a
// machine without a graphics driver): it draws every frame whole, on the processor, behind a GL
// texture upload, where the framebuffer path draws only what changed. Asked of the renderer's own
// context, which SDL leaves current after making it.
bool rasterisesInSoftware(const SDL_RendererInfo& info)
{
    const std::string name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01; // GL_RENDERER
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (!text)
        return false;
    const std::string renderer = reinterpret_cast<const char*>(text);
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (renderer.find(software) != std::string::npos)
            return true;
    return false;
}
// The cores this process may run on (a pinned process has fewer than the machine): more decoding
// threads than that only take turns.
std::size_t coresToRunOn()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::size_t(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// A streaming texture of `w` x `h` filled by `decode` (into its locked memory, which it also tells
// opaque or not); nullptr, with nothing left behind, when it cannot be made or the decode fails, so
// the draw falls back to reading the picture and logs why.
template <typename Decode>
SDL_Texture* decodeIntoNewTexture(
    SDL_Renderer* renderer, Uint32 format, const Texture& texture, int w, int h, Decode decode)
{
    SDL_Texture* made = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!made)
        return nullptr;
    void* target = nullptr;
    int pitch = 0;
    bool opaque = false;
    bool decoded = false;
    if (SDL_LockTexture(made, nullptr, &target, &pitch) == 0)
    {
        decoded = decode(target, pitch, opaque);
        SDL_UnlockTexture(made);
    }
    if (!decoded)
    {
        SDL_DestroyTexture(made);
        return nullptr;
    }
    SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    texture.upload().opaque = opaque;
    return made;
}

} // namespace

void releaseTextureUpload(Texture::Upload& upload)
{
    if (upload.handle)
    {
        const auto live = liveRenderers().find(upload.rendererId);
        if (live != liveRenderers().end())
        {
            live->second->m_uploads.erase(&upload);
            SDL_DestroyTexture(static_cast<SDL_Texture*>(upload.handle));
        }
    }
    upload = Texture::Upload{};
}

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface, SDL_Window* window)
    : m_renderer(renderer)
    , m_surface(surface)
    , m_window(window)
    , m_id(nextRendererId())
{
    liveRenderers()[m_id] = this;
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    // The software renderer copies and blends fastest between pictures of its target's layout;
    // SDL would keep a picture in the layout it was decoded in and convert it at every copy.
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(m_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE))
        m_uploadFormat = SDL_PIXELFORMAT_ARGB8888;
}

SdlRenderer::~SdlRenderer()
{
    liveRenderers().erase(m_id);
    SDL_DestroyRenderer(m_renderer);
    SDL_FreeSurface(m_surface);
}

bool SdlRenderer::makeSurfaceRenderer(int widthPixels,
                                      int heightPixels,
                                      SDL_Surface*& surface,
                                      SDL_Renderer*& renderer)
{
    if (widthPixels <= 0 || heightPixels <= 0)
    {
        log("Renderer: offscreen size %dx%d is empty", widthPixels, heightPixels);
        return false;
    }
    // The frame's memory is left as the system gives it: SDL would fill it with zeros first, touching
    // every page before anything is drawn, and the frame's clear writes all of it anyway.
    const int pitch = widthPixels * 4;
    void* pixels = SDL_malloc(std::size_t(pitch) * std::size_t(heightPixels));
    surface = pixels ? SDL_CreateRGBSurfaceWithFormatFrom(
                           pixels, widthPixels, heightPixels, 32, pitch, SDL_PIXELFORMAT_ARGB8888)
                     : nullptr;
    if (surface)
        surface->flags &= ~Uint32(SDL_PREALLOC); // the surface frees its pixels with itself
    else
        SDL_free(pixels);
    if (!surface)
    {
        log("Renderer: cannot create a %dx%d surface: %s", widthPixels, heightPixels, SDL_GetError());
        return false;
    }
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer)
    {
        log("Renderer: cannot create a software renderer: %s", SDL_GetError());
        SDL_FreeSurface(surface);
        surface = nullptr;
        return false;
    }
    return true;
}

std::unique_ptr<SdlRenderer> SdlRenderer::createForWindow(SDL_Window* window)
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // The window's framebuffer, should it be drawn through one, as plain memory the system shows
    // (shared memory on X11): SDL would otherwise show it through a GL texture, drawn by the very
    // software rasteriser there is no graphics card for. Set before any renderer touches the window,
    // which makes the framebuffer once.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL_RENDER_DRIVER=software asks for what the framebuffer path draws faster, with the pixels of
    // the offscreen frame; any other choice is SDL's to make.
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool software = asked && SDL_strcasecmp(asked, "software") == 0;
    SDL_Renderer* renderer =
        software ? nullptr
                 : SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    SDL_RendererInfo info{};
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0 &&
        ((info.flags & SDL_RENDERER_SOFTWARE) || rasterisesInSoftware(info)))
    {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (renderer)
        return std::unique_ptr<SdlRenderer>(new SdlRenderer(renderer, nullptr, window));
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    SDL_Surface* surface = nullptr;
    if (!makeSurfaceRenderer(w, h, surface, renderer))
    {
        log("Renderer: cannot create a renderer for the window: %s", SDL_GetError());
        return nullptr;
    }
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(renderer, surface, window));
}

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int widthPixels, int heightPixels)
{
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!makeSurfaceRenderer(widthPixels, heightPixels, surface, renderer))
        return nullptr;
    return std::unique_ptr<SdlRenderer>(new SdlRenderer(renderer, surface, nullptr));
}

bool SdlRenderer::followWindowSize()
{
    if (!m_window || !m_surface)
        return true;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(m_window, &w, &h);
    if (w == m_surface->w && h == m_surface->h)
        return true;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!makeSurfaceRenderer(w, h, surface, renderer))
        return false;
    // The old renderer takes its uploads with it; a new id makes every texture upload again.
    liveRenderers().erase(m_id);
    SDL_DestroyRenderer(m_renderer);
    SDL_FreeSurface(m_surface);
    m_renderer = renderer;
    m_surface = surface;
    m_uploads.clear(); // went with the old renderer
    m_frameFresh = true;
    m_kept = KeptLayers{};
    m_id = nextRendererId();
    liveRenderers()[m_id] = this;
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    return true;
}

void SdlRenderer::setProjection(float scaleX, float scaleY, float offsetX, float offsetY)
{
    m_scaleX = scaleX > 0.f ? scaleX : 1.f;
    m_scaleY = scaleY > 0.f ? scaleY : 1.f;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
}

void SdlRenderer::outputSize(int& w, int& h) const
{
    w = h = 0;
    if (m_window && m_surface)
        SDL_GetWindowSizeInPixels(m_window, &w, &h);
    else
        SDL_GetRendererOutputSize(m_renderer, &w, &h);
}

int SdlRenderer::getOutputWidth() const
{
    int w = 0, h = 0;
    outputSize(w, h);
    return w;
}

int SdlRenderer::getOutputHeight() const
{
    int w = 0, h = 0;
    outputSize(w, h);
    return h;
}

Vec2 SdlRenderer::worldToPixel(Vec2 world) const
{
    return toPixel(world, float(getOutputHeight()));
}

Vec2 SdlRenderer::toPixel(Vec2 world, float outputHeight) const
{
    return {world.x * m_scaleX + m_offsetX, outputHeight - (world.y * m_scaleY + m_offsetY)};
}

void SdlRenderer::beginFrame(Color4B color)
{
    startFrame(color, nullptr, nullptr);
}

void SdlRenderer::beginFrame(Color4B color, const Rect& worldArea)
{
    startFrame(color, &worldArea, nullptr);
}

void SdlRenderer::beginFrame(Color4B color, const Rect& worldArea, const UnchangedLayers& below)
{
    startFrame(color, &worldArea, &below);
}

void SdlRenderer::startFrame(Color4B color, const Rect* worldArea, const UnchangedLayers* below)
{
    // A frame that kept or put back layers but did not draw what its fingerprint counted walked
    // the scene otherwise than the fingerprint did: what it kept cannot be trusted.
    if (m_checkEntries && m_entry != m_expectedEntries)
        m_kept.valid = m_covers.valid = false;
    m_checkEntries = false;
    m_noteCovers = m_useCovers = false;
    m_entry = 0;
    m_putBack = 0;
    m_keepAt = kNoEntry;
    (void)followWindowSize();
    ++m_frameNumber;
    m_stats = DrawStats{};
    m_clipStack.clear();
    m_partial = false;
    if (worldArea && m_surface && !m_frameFresh)
    {
        const float outputH = float(m_surface->h);
        const Vec2 a = toPixel({worldArea->getMinX(), worldArea->getMaxY()}, outputH);
        const Vec2 b = toPixel({worldArea->getMaxX(), worldArea->getMinY()}, outputH);
        // Whole pixels round the area, and one more: a draw covers the pixel centres inside it.
        const auto within = [](double value, int hi) { return int(std::clamp(value, 0.0, double(hi))); };
        const int x0 = within(std::floor(std::min(a.x, b.x)) - 1.0, m_surface->w);
        const int x1 = within(std::ceil(std::max(a.x, b.x)) + 1.0, m_surface->w);
        const int y0 = within(std::floor(std::min(a.y, b.y)) - 1.0, m_surface->h);
        const int y1 = within(std::ceil(std::max(a.y, b.y)) + 1.0, m_surface->h);
        if (x1 > x0 && y1 > y0 && (x1 - x0) * (y1 - y0) < m_surface->w * m_surface->h)
        {
            m_partial = true;
            m_partialX = x0;
            m_partialY = y0;
            m_partialW = x1 - x0;
            m_partialH = y1 - y0;
        }
    }
    m_frameFresh = false;
    SDL_SetRenderDrawColor(m_renderer, color.r, color.g, color.b, color.a);
    if (!m_partial)
    {
        m_covers.valid = false;
        SDL_RenderSetClipRect(m_renderer, nullptr);
        SDL_RenderClear(m_renderer);
        return;
    }
    const SDL_Rect part{m_partialX, m_partialY, m_partialW, m_partialH};
    SDL_RenderSetClipRect(m_renderer, &part);
    // Covers hold while each frame changes in the same one draw, everything before and after it
    // unchanged since they were noted.
    const bool oneChange = below && below->entries + below->trailing + 1 == below->total;
    Covers& c = m_covers;
    if (!oneChange)
        c.valid = false;
    else if (c.valid && c.changed == below->entries && c.total == below->total && c.scaleX == m_scaleX &&
             c.scaleY == m_scaleY && c.offsetX == m_offsetX && c.offsetY == m_offsetY)
        m_useCovers = true;
    else if (m_surface->format->format == SDL_PIXELFORMAT_ARGB8888)
    {
        c = Covers{true, below->entries, below->total, m_scaleX, m_scaleY, m_offsetX, m_offsetY, {}};
        m_noteCovers = true;
        m_checkEntries = true;
        m_expectedEntries = below->total;
    }
    if (below && below->entries > 0 && m_surface->format->format == SDL_PIXELFORMAT_ARGB8888 &&
        !SDL_MUSTLOCK(m_surface))
    {
        m_checkEntries = true;
        m_expectedEntries = below->total;
        const KeptLayers& k = m_kept;
        const bool same = k.valid && k.hash == below->hash && k.entries == below->entries &&
                          std::memcmp(&k.clear, &color, sizeof color) == 0 && k.scaleX == m_scaleX &&
                          k.scaleY == m_scaleY && k.offsetX == m_offsetX && k.offsetY == m_offsetY;
        if (same && m_partialX >= k.x && m_partialY >= k.y && m_partialX + m_partialW <= k.x + k.w &&
            m_partialY + m_partialH <= k.y + k.h)
        {
            // The clear and the layers below, as they were drawn: put back rather than drawn.
            SDL_RenderFlush(m_renderer);
            for (int j = 0; j < m_partialH; ++j)
                std::memcpy(static_cast<Uint8*>(m_surface->pixels) +
                                std::ptrdiff_t(m_partialY + j) * m_surface->pitch +
                                std::ptrdiff_t(m_partialX) * 4,
                            &k.pixels[std::size_t(m_partialY + j - k.y) * std::size_t(k.w) +
                                      std::size_t(m_partialX - k.x)],
                            std::size_t(m_partialW) * 4);
            m_putBack = below->entries;
            return;
        }
        m_keepAt = below->entries;
        m_kept.valid = false;
        m_kept.hash = below->hash;
        m_kept.entries = below->entries;
        m_kept.clear = color;
        m_kept.scaleX = m_scaleX;
        m_kept.scaleY = m_scaleY;
        m_kept.offsetX = m_offsetX;
        m_kept.offsetY = m_offsetY;
    }
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(m_renderer, &part);
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
}

bool SdlRenderer::enterEntry()
{
    // The look-ahead walk draws nothing: the frame's entries are the draw's to count.
    if (m_gathering)
        return false;
    const std::size_t index = m_entry++;
    if (index == m_keepAt)
        keepLayers();
    return index < m_putBack;
}

void SdlRenderer::keepLayers()
{
    SDL_RenderFlush(m_renderer); // what SDL still holds is part of the layers
    KeptLayers& k = m_kept;
    k.x = m_partialX;
    k.y = m_partialY;
    k.w = m_partialW;
    k.h = m_partialH;
    k.pixels.resize(std::size_t(k.w) * std::size_t(k.h));
    for (int j = 0; j < k.h; ++j)
        std::memcpy(&k.pixels[std::size_t(j) * std::size_t(k.w)],
                    static_cast<const Uint8*>(m_surface->pixels) +
                        std::ptrdiff_t(k.y + j) * m_surface->pitch + std::ptrdiff_t(k.x) * 4,
                    std::size_t(k.w) * 4);
    k.valid = true;
}

void SdlRenderer::noteCover(const SDL_Rect& drawn, const void* texels, int texturePitch, bool opaque)
{
    // Smaller covers hide too little of a glow to pay for looking.
    constexpr int kLeastArea = 64 * 64;
    if (drawn.w * drawn.h < kLeastArea || m_covers.list.size() >= kMostCovers)
        return;
    const auto solid = [&](int i, int j)
    {
        if (opaque)
            return true;
        const auto* row = reinterpret_cast<const Uint32*>(
            static_cast<const Uint8*>(texels) + std::ptrdiff_t(m_rows[std::size_t(j)]) * texturePitch);
        return (row[m_columns[std::size_t(i)]] >> 24) == 255;
    };
    const int w = drawn.w, h = drawn.h, ci = w / 2, cj = h / 2;
    if (!solid(ci, cj))
        return;
    // The solid run through the middle along one axis, then as far as it stays whole along the
    // other: a rounded card gives its full width less its corners' height, or the other way round.
    const auto grow = [&](bool rowsFirst)
    {
        const int along = rowsFirst ? w : h, across = rowsFirst ? h : w;
        const auto at = [&](int a, int b) { return rowsFirst ? solid(a, b) : solid(b, a); };
        const int a0 = rowsFirst ? ci : cj, b0 = rowsFirst ? cj : ci;
        int lo = a0, hi = a0 + 1;
        while (lo > 0 && at(lo - 1, b0))
            --lo;
        while (hi < along && at(hi, b0))
            ++hi;
        const auto whole = [&](int b)
        {
            for (int a = lo; a < hi; ++a)
                if (!at(a, b))
                    return false;
            return true;
        };
        int top = b0, bottom = b0 + 1;
        while (top > 0 && whole(top - 1))
            --top;
        while (bottom < across && whole(bottom))
            ++bottom;
        return rowsFirst ? SDL_Rect{lo, top, hi - lo, bottom - top}
                         : SDL_Rect{top, lo, bottom - top, hi - lo};
    };
    // Both ways round: together they leave out only a rounded card's corners.
    const SDL_Rect a = grow(true), b = opaque ? a : grow(false);
    for (const SDL_Rect& r : {a, b})
    {
        if (r.w * r.h >= kLeastArea && m_covers.list.size() < kMostCovers)
            m_covers.list.push_back(Cover{m_entry - 1, drawn.x + r.x, drawn.y + r.y, r.w, r.h});
        if (opaque)
            break;
    }
}

void SdlRenderer::releaseUploadsNotDrawnThisFrame()
{
    for (auto it = m_uploads.begin(); it != m_uploads.end();)
    {
        if (it->second == m_frameNumber)
        {
            ++it;
            continue;
        }
        Texture::Upload& upload = *it->first;
        it = m_uploads.erase(it);
        SDL_DestroyTexture(static_cast<SDL_Texture*>(upload.handle));
        upload = Texture::Upload{};
    }
}

void SdlRenderer::startGathering()
{
    m_gathering = true;
    m_gathered.clear();
}

void SdlRenderer::decodeGathered(const std::function<void()>& meanwhile)
{
    m_gathering = false;
    std::vector<Gathered> gathered;
    gathered.swap(m_gathered);
    // Only where decodeStraightIn would decode: the software renderer's textures are plain memory.
    if (m_uploadFormat != SDL_PIXELFORMAT_ARGB8888 || gathered.empty())
    {
        if (meanwhile)
            meanwhile();
        return;
    }
    // One decode a picture: at the size its copies took when they all took the same, else in full.
    std::sort(gathered.begin(),
              gathered.end(),
              [](const Gathered& a, const Gathered& b) { return a.texture < b.texture; });
    std::vector<Gathered> wanted;
    for (const Gathered& g : gathered)
    {
        if (!wanted.empty() && wanted.back().texture == g.texture)
        {
            if (wanted.back().sampledW != g.sampledW || wanted.back().sampledH != g.sampledH)
                wanted.back().sampledW = wanted.back().sampledH = 0;
            continue;
        }
        wanted.push_back(g);
    }
    const auto pixels = [](const Gathered& g)
    {
        return g.sampledW > 0 ? std::int64_t(g.sampledW) * g.sampledH
                              : std::int64_t(g.texture->getPixelsWide()) * g.texture->getPixelsHigh();
    };
    // The largest first, so that the one that takes longest starts at once and the small ones fill in
    // around it.
    std::sort(wanted.begin(),
              wanted.end(),
              [&](const Gathered& a, const Gathered& b) { return pixels(a) > pixels(b); });
    struct Job
    {
        const Texture* texture = nullptr;
        SDL_Texture* made = nullptr;
        void* target = nullptr;
        int pitch = 0;
        std::vector<int> columns, rows; // empty for the whole picture
        bool opaque = false;
        bool decoded = false;
    };
    std::vector<Job> jobs(wanted.size());
    // Everything a helper reads of a job is written before `ready` counts it, under the lock.
    std::mutex lock;
    std::condition_variable more;
    std::size_t ready = 0, next = 0;
    bool allReady = false;
    const auto work = [&]
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;)
        {
            more.wait(held, [&] { return next < ready || allReady; });
            if (next >= ready)
                return;
            Job& job = jobs[next++];
            held.unlock();
            job.decoded =
                job.columns.empty()
                    ? job.texture->decodeInto(job.target, job.pitch, PixelLayout::Argb, job.opaque)
                    : job.texture->decodeSampledInto(
                          job.target, job.pitch, PixelLayout::Argb, job.opaque, job.columns, job.rows);
            held.lock();
        }
    };
#ifndef __EMSCRIPTEN__ // the browser build has no threads: the main thread decodes them all
    std::vector<std::thread> helpers;
    const std::size_t cores = coresToRunOn();
    const std::size_t helperCount = std::min({cores, std::size_t(4), jobs.size()}) - 1;
    for (std::size_t i = 0; i < helperCount; ++i)
    {
        try
        {
            helpers.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break; // fewer helpers, or none: this thread decodes what is left
        }
    }
#endif
    for (std::size_t i = 0; i < wanted.size(); ++i)
    {
        Job job;
        job.texture = wanted[i].texture;
        int w = job.texture->getPixelsWide(), h = job.texture->getPixelsHigh();
        if (wanted[i].sampledW > 0)
        {
            nearestTexels(0, w, wanted[i].sampledW, 0, wanted[i].sampledW, job.columns);
            nearestTexels(0, h, wanted[i].sampledH, 0, wanted[i].sampledH, job.rows);
            w = wanted[i].sampledW;
            h = wanted[i].sampledH;
        }
        job.made = SDL_CreateTexture(m_renderer, m_uploadFormat, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (job.made && SDL_LockTexture(job.made, nullptr, &job.target, &job.pitch) != 0)
        {
            SDL_DestroyTexture(job.made);
            job.made = nullptr;
        }
        std::lock_guard<std::mutex> held(lock);
        if (!job.made)
            continue; // left to the draw, which says why
        jobs[ready++] = std::move(job);
        more.notify_one();
    }
    {
        std::lock_guard<std::mutex> held(lock);
        allReady = true;
    }
    more.notify_all();
    if (meanwhile)
        meanwhile();
    work();
#ifndef __EMSCRIPTEN__
    for (std::thread& helper : helpers)
        helper.join();
#endif
    for (std::size_t i = 0; i < ready; ++i)
    {
        Job& job = jobs[i];
        SDL_UnlockTexture(job.made);
        if (!job.decoded)
        {
            SDL_DestroyTexture(job.made);
            continue;
        }
        SDL_SetTextureBlendMode(job.made, SDL_BLENDMODE_BLEND);
        Texture::Upload& upload = job.texture->upload();
        releaseTextureUpload(upload);
        upload.handle = job.made;
        upload.rendererId = m_id;
        upload.opaque = job.opaque;
        upload.sampledW = job.columns.empty() ? 0 : int(job.columns.size());
        upload.sampledH = job.columns.empty() ? 0 : int(job.rows.size());
        m_uploads[&upload] = m_frameNumber;
    }
}

SDL_Rect SdlRenderer::drawableRect(int outputW, int outputH) const
{
    SDL_Rect visible{0, 0, outputW, outputH};
    if (!m_clipStack.empty() || m_partial)
    {
        SDL_Rect clip;
        SDL_RenderGetClipRect(m_renderer, &clip);
        if (!SDL_IntersectRect(&visible, &clip, &visible))
            visible = SDL_Rect{0, 0, 0, 0};
    }
    return visible;
}

void SdlRenderer::present()
{
    if (!m_surface)
    {
        SDL_RenderPresent(m_renderer);
        return;
    }
    if (!m_window)
        return;
    // The one copy of the frame (or of the part redrawn): into the window's framebuffer, converted
    // if its layout differs.
    SDL_Surface* window = SDL_GetWindowSurface(m_window);
    SDL_SetSurfaceBlendMode(m_surface, SDL_BLENDMODE_NONE);
    SDL_Rect part{m_partialX, m_partialY, m_partialW, m_partialH};
    SDL_Rect onto = part;
    const bool shown = window && (m_partial ? SDL_BlitSurface(m_surface, &part, window, &onto) == 0 &&
                                                  SDL_UpdateWindowSurfaceRects(m_window, &part, 1) == 0
                                            : SDL_BlitSurface(m_surface, nullptr, window, nullptr) == 0 &&
                                                  SDL_UpdateWindowSurface(m_window) == 0);
    if (!shown && !m_presentFailed)
        log("Renderer: the window does not take the frame: %s", SDL_GetError());
    m_presentFailed = !shown;
}

bool SdlRenderer::sampledCopy(const Texture* texture,
                              const SDL_Rect& source,
                              const SDL_Rect& target,
                              int flip) const
{
    // Only where copyScaled draws it, which takes the same texels from either upload.
    if (!m_surface || m_uploadFormat != SDL_PIXELFORMAT_ARGB8888 ||
        m_surface->format->format != SDL_PIXELFORMAT_ARGB8888 || texture->getPath().empty() ||
        texture->hasLoadedPixels())
        return false;
    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    return flip == 0 && source.x == 0 && source.y == 0 && source.w == w && source.h == h && target.w <= w &&
           target.h <= h && (target.w < w || target.h < h);
}

SDL_Texture* SdlRenderer::decodeSampledIn(const Texture* texture, const SDL_Rect& size)
{
    std::vector<int> columns, rows;
    nearestTexels(0, texture->getPixelsWide(), size.w, 0, size.w, columns);
    nearestTexels(0, texture->getPixelsHigh(), size.h, 0, size.h, rows);
    return decodeIntoNewTexture(
        m_renderer,
        m_uploadFormat,
        *texture,
        size.w,
        size.h,
        [&](void* target, int pitch, bool& opaque)
        { return texture->decodeSampledInto(target, pitch, PixelLayout::Argb, opaque, columns, rows); });
}

void* SdlRenderer::textureHandle(const Texture* texture, const SDL_Rect* sampled)
{
    Texture::Upload& upload = texture->upload();
    if (upload.handle && upload.rendererId == m_id &&
        (upload.sampledW == 0 || (sampled && sampled->w == upload.sampledW && sampled->h == upload.sampledH)))
    {
        m_uploads[&upload] = m_frameNumber;
        return upload.handle;
    }
    releaseTextureUpload(upload);
    if (sampled)
        if (SDL_Texture* made = decodeSampledIn(texture, *sampled))
        {
            upload.handle = made;
            upload.rendererId = m_id;
            upload.sampledW = sampled->w;
            upload.sampledH = sampled->h;
            m_uploads[&upload] = m_frameNumber;
            return made;
        }
    if (SDL_Texture* decoded = decodeStraightIn(texture))
    {
        upload.handle = decoded;
        upload.rendererId = m_id;
        m_uploads[&upload] = m_frameNumber;
        return decoded;
    }
    SDL_Surface* pixels = texture->pixels();
    if (!pixels)
        return nullptr;
    SDL_Texture* made =
        m_uploadFormat ? uploadConverted(pixels) : SDL_CreateTextureFromSurface(m_renderer, pixels);
    if (!made)
    {
        log("Renderer: cannot upload a %dx%d texture: %s", pixels->w, pixels->h, SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    upload.handle = made;
    upload.rendererId = m_id;
    m_uploads[&upload] = m_frameNumber;
    upload.opaque = isOpaque(pixels);
    // A picture file can be read again should another renderer need it; keeping its pixels beside
    // the upload would hold every picture twice.
    texture->releasePixels();
    return made;
}

SDL_Texture* SdlRenderer::decodeStraightIn(const Texture* texture)
{
    // Only the software renderer's streaming textures are plain memory to decode into (another
    // renderer would hand out a staging copy), and only a picture file not yet decoded.
    if (m_uploadFormat != SDL_PIXELFORMAT_ARGB8888 || texture->getPath().empty() ||
        texture->hasLoadedPixels())
        return nullptr;
    return decodeIntoNewTexture(m_renderer,
                                m_uploadFormat,
                                *texture,
                                texture->getPixelsWide(),
                                texture->getPixelsHigh(),
                                [&](void* target, int pitch, bool& opaque)
                                { return texture->decodeInto(target, pitch, PixelLayout::Argb, opaque); });
}

SDL_Texture* SdlRenderer::uploadConverted(SDL_Surface* pixels)
{
    // A streaming texture of the software renderer is its own surface, so the pixels are converted
    // straight into it, with no second copy held meanwhile.
    SDL_Texture* made =
        SDL_CreateTexture(m_renderer, m_uploadFormat, SDL_TEXTUREACCESS_STREAMING, pixels->w, pixels->h);
    if (!made)
        return nullptr;
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(made, nullptr, &target, &pitch) != 0)
    {
        SDL_DestroyTexture(made);
        return nullptr;
    }
    const int converted = SDL_ConvertPixels(pixels->w,
                                            pixels->h,
                                            pixels->format->format,
                                            pixels->pixels,
                                            pixels->pitch,
                                            m_uploadFormat,
                                            target,
                                            pitch);
    SDL_UnlockTexture(made);
    if (converted != 0)
    {
        SDL_DestroyTexture(made);
        return nullptr;
    }
    return made;
}

void SdlRenderer::drawTriangles(
    const Texture* texture, const Vertex* vertices, int vertexCount, const int* indices, int indexCount)
{
    if (enterEntry())
    {
        ++m_stats.putBack;
        return;
    }
    if (!vertices || vertexCount < 3)
        return;
    if (!m_clipStack.empty() &&
        (m_clipStack.back().size.width <= 0.f || m_clipStack.back().size.height <= 0.f))
        return;
    // Asked once per draw: SDL answers through the backend (a window's drawable size), not a field.
    int outputW = 0, outputH = 0;
    SDL_GetRendererOutputSize(m_renderer, &outputW, &outputH);
    std::vector<SDL_Vertex>& converted = m_converted;
    converted.resize(static_cast<std::size_t>(vertexCount));
    float minX = HUGE_VALF, minY = HUGE_VALF, maxX = -HUGE_VALF, maxY = -HUGE_VALF;
    for (int i = 0; i < vertexCount; ++i)
    {
        const Vertex& v = vertices[i];
        const Vec2 p = toPixel(v.position, float(outputH));
        converted[std::size_t(i)] = SDL_Vertex{SDL_FPoint{p.x, p.y},
                                               SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a},
                                               SDL_FPoint{v.texCoord.x, v.texCoord.y}};
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Nothing of it on the frame or inside the clip: not drawn, and its picture not even read.
    const SDL_Rect visible = drawableRect(outputW, outputH);
    if (!(maxX > float(visible.x) && minX < float(visible.x + visible.w) && maxY > float(visible.y) &&
          minY < float(visible.y + visible.h)))
    {
        m_stats.culled += m_gathering ? 0 : 1;
        return;
    }
    // A picture's rectangle draw is known before its picture is read: one that covers no pixel
    // centre draws nothing and reads nothing, and a whole picture copied smaller may be kept at
    // that size.
    RectangleDraw rectangle;
    const RectangleShape shape = texture ? rectangleDraw(converted,
                                                         indices,
                                                         indexCount,
                                                         true,
                                                         texture->getPixelsWide(),
                                                         texture->getPixelsHigh(),
                                                         rectangle)
                                         : RectangleShape::None;
    if (shape == RectangleShape::Empty)
    {
        m_stats.culled += m_gathering ? 0 : 1;
        return;
    }
    const bool sampled = shape == RectangleShape::Rectangle &&
                         sampledCopy(texture, rectangle.source, rectangle.target, rectangle.flip);
    const SDL_Rect& sampledTarget = rectangle.target;
    const SDL_Color& sampledColour = rectangle.colour;
    if (m_gathering)
    {
        const Texture::Upload& upload = texture ? texture->upload() : Texture::Upload{};
        const bool fits = upload.handle && upload.rendererId == m_id &&
                          (upload.sampledW == 0 || (sampled && sampledTarget.w == upload.sampledW &&
                                                    sampledTarget.h == upload.sampledH));
        if (texture && !texture->getPath().empty() && !texture->hasLoadedPixels() && !fits)
            m_gathered.push_back({texture, sampled ? sampledTarget.w : 0, sampled ? sampledTarget.h : 0});
        return;
    }
    SDL_Texture* sdlTexture = nullptr;
    if (texture)
    {
        sdlTexture = static_cast<SDL_Texture*>(textureHandle(texture, sampled ? &sampledTarget : nullptr));
        if (!sdlTexture)
            return; // a picture that cannot be read draws nothing rather than a solid block
        const Texture::Upload& upload = texture->upload();
        if (upload.sampledW > 0)
        {
            // Kept at this very size: its texels are the ones the copy takes, one to one.
            const bool opaque = upload.opaque && sampledColour.a == 255;
            if (copyScaled(sdlTexture,
                           SDL_Rect{0, 0, upload.sampledW, upload.sampledH},
                           sampledTarget,
                           sampledColour,
                           opaque))
            {
                ++m_stats.rectangleDraws;
                m_stats.unblended += opaque ? 1 : 0;
                return;
            }
            sdlTexture = static_cast<SDL_Texture*>(textureHandle(texture, nullptr));
            if (!sdlTexture)
                return;
        }
    }
    int textureW = 0, textureH = 0;
    if (sdlTexture && SDL_QueryTexture(sdlTexture, nullptr, nullptr, &textureW, &textureH) != 0)
        textureW = textureH = 0;
    if (drawAsRectangle(texture, sdlTexture, textureW, textureH, converted, indices, indexCount))
        return;
    ++m_stats.geometryDraws;
    if (sdlTexture && drawTurnedQuad(texture, sdlTexture, textureW, textureH, converted, indices, indexCount))
        return;
    // Only a large textured draw is split; everything else goes to SDL as it came.
    if (sdlTexture)
    {
        const int count = indices ? std::max(indexCount, 0) : vertexCount - vertexCount % 3;
        if (indices &&
            std::any_of(indices, indices + count, [&](int k) { return k < 0 || k >= vertexCount; }))
            return;
        const int depth = subdivisionDepth(converted, indices, count, std::max(textureW, textureH));
        if (depth > 0)
        {
            std::vector<int> order(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                order[std::size_t(i)] = indices ? indices[i] : i;
            subdivide(converted, order, depth);
            SDL_RenderGeometry(m_renderer,
                               sdlTexture,
                               converted.data(),
                               int(converted.size()),
                               order.data(),
                               int(order.size()));
            return;
        }
    }
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(
        m_renderer, sdlTexture, converted.data(), vertexCount, indices, indices ? indexCount : 0);
}

bool SdlRenderer::drawAsRectangle(const Texture* texture,
                                  SDL_Texture* sdlTexture,
                                  int textureW,
                                  int textureH,
                                  const std::vector<SDL_Vertex>& v,
                                  const int* indices,
                                  int indexCount)
{
    RectangleDraw r;
    const RectangleShape shape =
        rectangleDraw(v, indices, indexCount, sdlTexture != nullptr, textureW, textureH, r);
    if (shape == RectangleShape::None)
        return false;
    if (shape == RectangleShape::Empty)
    {
        ++m_stats.culled; // covers no pixel centre
        return true;
    }
    const SDL_Rect& target = r.target;
    const SDL_Rect& source = r.source;
    const SDL_Color colour = r.colour;
    const int flip = r.flip;
    if (!sdlTexture)
    {
        SDL_SetRenderDrawBlendMode(m_renderer, colour.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(m_renderer, colour.r, colour.g, colour.b, colour.a);
        SDL_RenderFillRect(m_renderer, &target);
        ++m_stats.rectangleDraws;
        m_stats.unblended += colour.a == 255 ? 1 : 0;
        return true;
    }
    const bool opaque = texture->upload().opaque && colour.a == 255;
    SDL_SetTextureBlendMode(sdlTexture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(sdlTexture, colour.r, colour.g, colour.b);
    SDL_SetTextureAlphaMod(sdlTexture, colour.a);
    if (flip == 0 && (source.w != target.w || source.h != target.h) &&
        copyScaled(sdlTexture, source, target, colour, opaque))
    {
        ++m_stats.rectangleDraws;
        m_stats.unblended += opaque ? 1 : 0;
        return true;
    }
    if (flip == 0)
        SDL_RenderCopy(m_renderer, sdlTexture, &source, &target);
    else
        SDL_RenderCopyEx(m_renderer, sdlTexture, &source, &target, 0.0, nullptr, SDL_RendererFlip(flip));
    SDL_SetTextureColorMod(sdlTexture, 255, 255, 255);
    SDL_SetTextureAlphaMod(sdlTexture, 255);
    SDL_SetTextureBlendMode(sdlTexture, SDL_BLENDMODE_BLEND);
    ++m_stats.rectangleDraws;
    m_stats.unblended += opaque ? 1 : 0;
    return true;
}

bool SdlRenderer::copyScaled(
    SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target, SDL_Color colour, bool opaque)
{
    // SDL's software renderer blends a scaled copy in a general loop that divides per channel and
    // pixel; its upright cards and boards then cost several times what the same copy costs here.
    // This is that loop's arithmetic (the same nearest texel, modulation and blend, so the same
    // pixels), with the solid and empty texels of a picture taken without arithmetic. Only for a
    // frame whose pixels are ours (offscreen, or a window through its surface), and pictures
    // uploaded in its layout.
    if (!m_surface || m_uploadFormat != SDL_PIXELFORMAT_ARGB8888 ||
        m_surface->format->format != SDL_PIXELFORMAT_ARGB8888 || target.w <= 0 || target.h <= 0)
        return false;
    const SDL_Rect visible = drawableRect(m_surface->w, m_surface->h);
    if (visible.w <= 0 || visible.h <= 0)
        return true;
    SDL_Rect drawn;
    if (!SDL_IntersectRect(&visible, &target, &drawn))
        return true;
    void* locked = nullptr;
    int texturePitch = 0;
    if (SDL_LockTexture(texture, nullptr, &locked, &texturePitch) != 0)
        return false;
    SDL_RenderFlush(m_renderer); // whatever SDL still holds goes under this copy
    nearestTexels(source.x, source.w, target.w, drawn.x - target.x, drawn.w, m_columns);
    nearestTexels(source.y, source.h, target.h, drawn.y - target.y, drawn.h, m_rows);
    TexelPainter(colour, opaque)
        .withPaint(
            [&](auto paint)
            {
                const int* columns = m_columns.data();
                for (int j = 0; j < drawn.h; ++j)
                {
                    const auto* from = reinterpret_cast<const Uint32*>(
                        static_cast<const Uint8*>(locked) +
                        std::ptrdiff_t(m_rows[std::size_t(j)]) * texturePitch);
                    auto* onto = reinterpret_cast<Uint32*>(static_cast<Uint8*>(m_surface->pixels) +
                                                           std::ptrdiff_t(drawn.y + j) * m_surface->pitch) +
                                 drawn.x;
                    for (int i = 0; i < drawn.w; ++i)
                        paint(from[columns[i]], onto[i]);
                }
            });
    // Texels of full alpha under a colour of full alpha are written whatever lies below.
    if (m_noteCovers && m_entry - 1 > m_covers.changed && colour.a == 255)
        noteCover(drawn, locked, texturePitch, opaque);
    SDL_UnlockTexture(texture);
    return true;
}

bool SdlRenderer::drawTurnedQuad(const Texture* texture,
                                 SDL_Texture* sdlTexture,
                                 int textureW,
                                 int textureH,
                                 const std::vector<SDL_Vertex>& v,
                                 const int* indices,
                                 int indexCount)
{
    // SDL's software renderer fills a textured triangle through intermediate surfaces: the turning
    // rays behind a stage card took over half of a carousel frame. A quad whose picture is mapped
    // affinely (a parallelogram on screen and in the picture: a turned or skewed sprite) is filled
    // here instead, pixel centre by pixel centre, with the nearest texel and SDL's blend.
    if (!m_surface || m_uploadFormat != SDL_PIXELFORMAT_ARGB8888 ||
        m_surface->format->format != SDL_PIXELFORMAT_ARGB8888 || textureW <= 0 || textureH <= 0)
        return false;
    QuadCorners q;
    if (!quadCorners(v, indices, indexCount, q))
        return false;
    const SDL_Vertex& a = *q.a;
    const SDL_Vertex& b = *q.b;
    const SDL_Vertex& c = *q.c;
    const SDL_Vertex& d = *q.d;
    // A parallelogram: the diagonal's far corner is where both sides from `a` lead, on screen and
    // in the picture alike.
    if (!near(b.position.x + d.position.x, a.position.x + c.position.x, 1e-2f) ||
        !near(b.position.y + d.position.y, a.position.y + c.position.y, 1e-2f) ||
        !near(b.tex_coord.x + d.tex_coord.x, a.tex_coord.x + c.tex_coord.x, 1e-5f) ||
        !near(b.tex_coord.y + d.tex_coord.y, a.tex_coord.y + c.tex_coord.y, 1e-5f))
        return false;
    // Screen to the sides' parameters (s along a->b, t along a->d), then to texels.
    const double e1x = double(b.position.x) - a.position.x, e1y = double(b.position.y) - a.position.y;
    const double e2x = double(d.position.x) - a.position.x, e2y = double(d.position.y) - a.position.y;
    const double det = e1x * e2y - e2x * e1y;
    if (std::fabs(det) < 1e-6)
        return true; // no area: nothing to fill
    const double sx = e2y / det, sy = -e2x / det, tx = -e1y / det, ty = e1x / det;
    const double u1 = (double(b.tex_coord.x) - a.tex_coord.x) * textureW;
    const double v1 = (double(b.tex_coord.y) - a.tex_coord.y) * textureH;
    const double u2 = (double(d.tex_coord.x) - a.tex_coord.x) * textureW;
    const double v2 = (double(d.tex_coord.y) - a.tex_coord.y) * textureH;
    const double u0 = double(a.tex_coord.x) * textureW, v0 = double(a.tex_coord.y) * textureH;

    const SDL_Rect visible = drawableRect(m_surface->w, m_surface->h);
    if (visible.w <= 0 || visible.h <= 0)
        return true;
    float minX = a.position.x, maxX = a.position.x, minY = a.position.y, maxY = a.position.y;
    for (const SDL_Vertex* p : {&b, &c, &d})
    {
        minX = std::min(minX, p->position.x);
        maxX = std::max(maxX, p->position.x);
        minY = std::min(minY, p->position.y);
        maxY = std::max(maxY, p->position.y);
    }
    // Clamped before they become integers: a corner may lie far outside the frame.
    const auto within = [](float value, int lo, int hi)
    { return int(std::clamp(double(value), double(lo), double(hi))); };
    const int x0 = within(std::floor(minX), visible.x, visible.x + visible.w);
    const int x1 = within(std::ceil(maxX), visible.x, visible.x + visible.w);
    const int y0 = within(std::floor(minY), visible.y, visible.y + visible.h);
    const int y1 = within(std::ceil(maxY), visible.y, visible.y + visible.h);
    if (x0 >= x1 || y0 >= y1)
        return true;
    void* locked = nullptr;
    int texturePitch = 0;
    if (SDL_LockTexture(sdlTexture, nullptr, &locked, &texturePitch) != 0)
        return false;
    SDL_RenderFlush(m_renderer);
    if (texture->upload().visibleRadius < 0.f)
        texture->upload().visibleRadius = visibleRadius(locked, texturePitch, textureW, textureH);
    const TexelPainter painter(a.color, texture->upload().opaque && a.color.a == 255);
    // The pixel centres of a row whose parameter f = f0 + df * x lies in [0, 1), narrowed into
    // [from, to).
    const auto narrow = [](double f0, double df, int& from, int& to)
    {
        if (df == 0.0)
        {
            if (f0 < 0.0 || f0 >= 1.0)
                to = from;
            return;
        }
        // x + 0.5 - ax is where f is taken; f0 already holds the row's part.
        double lo = -f0 / df, hi = (1.0 - f0) / df;
        if (df < 0.0)
            std::swap(lo, hi);
        from = int(std::clamp(std::ceil(lo - 0.5), double(from), double(to)));
        to = int(std::clamp(std::ceil(hi - 0.5), double(from), double(to)));
    };
    // The texel of pixel x of a row is (u + du * x, w + dw * x), from the row's start at x = 0 and
    // not stepped from where the row is cut: a frame redrawn in part picks the same texels as the
    // whole frame.
    const double du = sx * u1 + tx * u2, dw = sx * v1 + tx * v2;
    // Outside the picture's visible circle every texel is transparent and a blended draw changes
    // nothing: a row is cut to where its texel lies within the circle, widened by a texel's
    // diagonal and a pixel either side.
    const double radius = texture->upload().visibleRadius + 1.0;
    const double cu = textureW / 2.0, cw = textureH / 2.0, along = du * du + dw * dw;
    const bool toCircle = !painter.opaque && along > 1e-12;
    const auto toVisible = [&](double u, double w, int& from, int& to)
    {
        const double pu = u - cu, pw = w - cw;
        const double half = (pu * du + pw * dw) / along;
        const double rest = half * half - (pu * pu + pw * pw - radius * radius) / along;
        if (rest < 0.0)
        {
            to = from;
            return;
        }
        const double root = std::sqrt(rest);
        from = int(std::clamp(std::floor(-half - root) - 1.0, double(from), double(to)));
        to = int(std::clamp(std::ceil(-half + root) + 2.0, double(from), double(to)));
    };
    // Drawn in bands of rows, a column block of each row in turn: a turned picture is read across
    // its rows, and a block's texels stay cached for the rows of the band that read them again.
    constexpr int kBand = 16, kBlock = 64, kAhead = 16;
    struct Span
    {
        Uint32* row;
        int from, to;
        double u, w;
    };
    // The frame's one changed draw leaves out what the covers above it hide.
    Cover hidden[kMostCovers];
    int hiddenCount = 0;
    if (m_useCovers && m_entry - 1 == m_covers.changed)
        for (const Cover& cover : m_covers.list)
            if (cover.entry > m_covers.changed && hiddenCount < int(kMostCovers))
                hidden[hiddenCount++] = cover;
    m_stats.underCovers += hiddenCount > 0 ? 1 : 0;
    Span spans[kBand * (kMostCovers + 1)];
    // Adds the row's span from `from` to `to` less what the covers hide on row y.
    const auto addSpans = [&](int& count, int y, Uint32* row, int from, int to, double u, double w)
    {
        int cut[kMostCovers][2], cuts = 0;
        for (int k = 0; k < hiddenCount; ++k)
        {
            const Cover& cover = hidden[k];
            if (y < cover.y || y >= cover.y + cover.h || cover.x >= to || cover.x + cover.w <= from)
                continue;
            int at = cuts++;
            for (; at > 0 && cut[at - 1][0] > cover.x; --at)
            {
                cut[at][0] = cut[at - 1][0];
                cut[at][1] = cut[at - 1][1];
            }
            cut[at][0] = cover.x;
            cut[at][1] = cover.x + cover.w;
        }
        for (int k = 0; k < cuts && from < to; ++k)
        {
            if (cut[k][0] > from)
                spans[count++] = Span{row, from, std::min(cut[k][0], to), u, w};
            from = std::max(from, cut[k][1]);
        }
        if (from < to)
            spans[count++] = Span{row, from, to, u, w};
    };
    const auto* texels = static_cast<const Uint8*>(locked);
    painter.withPaint(
        [&](auto paint)
        {
            for (int band = y0; band < y1; band += kBand)
            {
                int count = 0, left = x1, right = x0;
                for (int y = band; y < std::min(band + kBand, y1); ++y)
                {
                    const double py = y + 0.5 - a.position.y;
                    // s and t at x = 0 of this row (pixel centre 0.5).
                    const double s0 = sx * (0.5 - a.position.x) + sy * py,
                                 t0 = tx * (0.5 - a.position.x) + ty * py;
                    int from = x0, to = x1;
                    narrow(s0, sx, from, to);
                    narrow(t0, tx, from, to);
                    const double u = u0 + s0 * u1 + t0 * u2, w = v0 + s0 * v1 + t0 * v2;
                    if (toCircle && from < to)
                        toVisible(u, w, from, to);
                    if (from >= to)
                        continue;
                    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(m_surface->pixels) +
                                                          std::ptrdiff_t(y) * m_surface->pitch);
                    addSpans(count, y, row, from, to, u, w);
                    left = std::min(left, from);
                    right = std::max(right, to);
                }
                for (int block = left; block < right; block += kBlock)
                    for (int k = 0; k < count; ++k)
                    {
                        const Span& span = spans[k];
                        const int end = std::min(span.to, block + kBlock);
                        const auto texelOf = [&](int x)
                        {
                            const int tu = std::clamp(int(span.u + du * x), 0, textureW - 1);
                            const int tw = std::clamp(int(span.w + dw * x), 0, textureH - 1);
                            return reinterpret_cast<const Uint32*>(texels +
                                                                   std::ptrdiff_t(tw) * texturePitch) +
                                   tu;
                        };
                        // A picture drawn once a step is not in the cache any more, and a turned one
                        // is read across its rows, where the processor does not read ahead by itself.
                        for (int x = std::max(span.from, block); x < end; ++x)
                        {
                            if ((x & 3) == 0)
                                __builtin_prefetch(texelOf(x + kAhead));
                            paint(*texelOf(x), span.row[x]);
                        }
                    }
            }
        });
    SDL_UnlockTexture(sdlTexture);
    return true;
}

void SdlRenderer::pushClip(const Rect& worldRect)
{
    (void)enterEntry(); // a clip holds for what follows whether or not what it cut was put back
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
    (void)enterEntry();
    if (!m_clipStack.empty())
        m_clipStack.pop_back();
    applyClip();
}

void SdlRenderer::applyClip()
{
    const SDL_Rect part{m_partialX, m_partialY, m_partialW, m_partialH};
    if (m_clipStack.empty())
    {
        SDL_RenderSetClipRect(m_renderer, m_partial ? &part : nullptr);
        return;
    }
    const Rect& r = m_clipStack.back();
    const Vec2 topLeft = worldToPixel({r.getMinX(), r.getMaxY()});
    const Vec2 bottomRight = worldToPixel({r.getMaxX(), r.getMinY()});
    // Pixel centres inside the rectangle belong to it.
    const int x0 = int(std::lround(topLeft.x)), y0 = int(std::lround(topLeft.y));
    const int x1 = int(std::lround(bottomRight.x)), y1 = int(std::lround(bottomRight.y));
    SDL_Rect clip{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    if (m_partial && !SDL_IntersectRect(&clip, &part, &clip))
        clip.w = clip.h = 0;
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
    const int w = m_surface ? m_surface->w : getOutputWidth(),
              h = m_surface ? m_surface->h : getOutputHeight();
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!frame)
    {
        log("Renderer: cannot make a %dx%d frame to read the picture into: %s", w, h, SDL_GetError());
        return nullptr;
    }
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
    if (m_surface && m_surface->format->format == SDL_PIXELFORMAT_ARGB8888 && !SDL_MUSTLOCK(m_surface))
    {
        // Written from the frame itself, a row at a time: no second frame in memory meanwhile.
        std::string error;
        if (writeArgbPng(path,
                         static_cast<const std::uint32_t*>(m_surface->pixels),
                         m_surface->w,
                         m_surface->h,
                         m_surface->pitch,
                         error))
            return true;
        log("Renderer: cannot write %s: %s", path.c_str(), error.c_str());
        return false;
    }
    SDL_Surface* frame = readFrame();
    if (!frame)
        return false;
    std::string error;
    const bool written = writeRgbaPng(
        path, static_cast<const std::uint8_t*>(frame->pixels), frame->w, frame->h, frame->pitch, error);
    SDL_FreeSurface(frame);
    if (!written)
    {
        log("Renderer: cannot write %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace engine
