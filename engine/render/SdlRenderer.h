#pragma once

#include "engine/base/Geometry.h"
#include "engine/render/FrameFingerprint.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Vertex;
struct SDL_Surface;
struct SDL_Window;
struct SDL_Rect;
struct SDL_Color;

namespace engine
{

// The Renderer on SDL_Renderer, either into a window or into an offscreen software surface (which
// needs no display and no video subsystem). World coordinates are design points with y up; the
// projection set with setProjection maps them to pixels with y down.
//
// A window without a graphics card is drawn like the offscreen frame: into a surface of the
// window's size whose pixels the engine's own copies and fills write, then copied once to the
// window at present(). SDL's software renderer for a window would draw straight into the window,
// but through its general blend loops, several times slower than the frame the benchmarks time.
//
// Textures are uploaded on first draw and kept with the texture (one upload per texture; drawing a
// texture with another renderer uploads it again for that one).
class SdlRenderer final : public Renderer
{
public:
    // A renderer for `window` (not owned; it must outlive the renderer). Tries an accelerated
    // renderer with vsync, then the window's own surface drawn as the offscreen frame (also when
    // SDL's choice, or SDL_RENDER_DRIVER, is its software renderer). Null (logged) when SDL cannot
    // make either.
    static std::unique_ptr<SdlRenderer> createForWindow(SDL_Window* window);
    // An offscreen RGBA surface of the given pixel size. Null (logged) on failure.
    static std::unique_ptr<SdlRenderer> createOffscreen(int widthPixels, int heightPixels);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // pixel.x = world.x * scaleX + offsetX; pixel.y = outputHeight - (world.y * scaleY + offsetY):
    // the offsets put the design origin `offset` pixels right of and above the bottom-left corner.
    // The larger scale is the pixel density labels rasterise at.
    void setProjection(float scaleX, float scaleY, float offsetX, float offsetY);
    void setProjection(float scale, float offsetX, float offsetY)
    {
        setProjection(scale, scale, offsetX, offsetY);
    }
    [[nodiscard]] Vec2 worldToPixel(Vec2 world) const;

    // Clears to `color` and resets the clip stack. A window drawn through its surface takes the
    // window's size here; after a resize that means a new surface and every picture uploaded again.
    void beginFrame(Color4B color = Color4B(0, 0, 0, 255));
    // The same for a frame that changes only inside `worldArea` (the Director's changedArea()): on a
    // frame whose pixels are ours and still hold the previous frame, only that part (to whole pixels,
    // and a pixel round it) is cleared, drawn and shown, everything drawn being cut to it. Anywhere
    // else, or when the frame was just made, the whole frame.
    void beginFrame(Color4B color, const Rect& worldArea);
    // The same, where the frame's first draws are `below` (the Director's unchangedLayers()): the
    // pixels those layers leave in the area are kept, and a later frame that begins with the same
    // layers over no more than that area puts them back instead of drawing them again. Frame after
    // frame that changes in the same one draw only, that draw also leaves out what solid upright
    // copies drawn on it hide. A glow turning over a still background under a card redraws only
    // the glow round the card, and what lies on it.
    void beginFrame(Color4B color, const Rect& worldArea, const UnchangedLayers& below);
    // Shows the frame in the window (nothing to do offscreen); a window that will not take it is
    // logged once.
    void present();

    // The frame's size in pixels; for a window, its size now (what the next frame will take).
    [[nodiscard]] int getOutputWidth() const;
    [[nodiscard]] int getOutputHeight() const;
    // Whether the engine draws the frame's pixels itself (offscreen, or a window through its
    // surface), rather than a graphics card's renderer.
    [[nodiscard]] bool drawsOwnPixels() const { return m_surface != nullptr; }

    // The pixel at (x, y) of the current frame, y down from the top row; transparent black outside.
    [[nodiscard]] Color4B readPixel(int x, int y) const;
    // Writes the current frame as a PNG. False (logged) on failure.
    [[nodiscard]] bool renderToPng(const std::string& path) const;

    // Renderer
    void drawTriangles(const Texture* texture,
                       const Vertex* vertices,
                       int vertexCount,
                       const int* indices,
                       int indexCount) override;
    void pushClip(const Rect& worldRect) override;
    void popClip() override;
    [[nodiscard]] float pixelsPerPoint() const override { return std::max(m_scaleX, m_scaleY); }

    // What the draws since beginFrame turned into.
    struct DrawStats
    {
        int rectangleDraws = 0; // axis-aligned quads copied or filled as rectangles
        int geometryDraws = 0;  // everything else, drawn as triangles
        int culled = 0;         // draws with nothing inside the frame or the clip
        int unblended = 0;      // rectangles drawn without blending, nothing in them being translucent
        int putBack = 0;        // draws of layers below whose kept pixels were put back instead
        int underCovers = 0;    // draws that left out what solid upright copies above them hide
    };
    [[nodiscard]] const DrawStats& drawStats() const { return m_stats; }

    // Decoding a frame's pictures ahead of its draw, on several threads: between startGathering()
    // and decodeGathered() draws draw nothing and only note the picture files they would decode
    // first (after the same culling a draw does), then decodeGathered() decodes them all at once,
    // the largest first, on this thread and helpers, and uploads them, so that the draw that follows
    // finds them ready. The uploads are made and handed over on this thread; the helpers only fill
    // memory this thread locked for them. A picture that fails is left out: its draw reads it again
    // the ordinary way, which logs why and draws nothing for it. `meanwhile`, when given, runs on this
    // thread once the decodes have started (always exactly once, even with nothing to decode): work
    // of the same frame that needs no picture, such as making the frame's memory ready, is then
    // done while the helpers decode instead of before them.
    void startGathering();
    void decodeGathered(const std::function<void()>& meanwhile = nullptr);

    // Frees the upload of every picture this renderer holds that the frame since beginFrame did not
    // draw (it is decoded again should a later frame draw it): for a frame kept for occasional
    // screenshots, whose pictures would otherwise pile up screen after screen.
    void releaseUploadsNotDrawnThisFrame();

private:
    SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface, SDL_Window* window);
    // An offscreen surface of the given size and a software renderer on it; false (logged) when
    // either cannot be made.
    static bool
    makeSurfaceRenderer(int widthPixels, int heightPixels, SDL_Surface*& surface, SDL_Renderer*& renderer);
    // The window's size in pixels, or the surface's when there is no window.
    void outputSize(int& w, int& h) const;
    // For a window drawn through its surface: a new surface and renderer of the window's size when
    // it changed. False (logged) when they cannot be made; the old ones then stay.
    bool followWindowSize();
    void startFrame(Color4B color, const Rect* worldArea, const UnchangedLayers* below);
    // Counts a draw or clip of the frame, as the fingerprint counts its entries, and keeps the
    // frame's pixels when the layers below are all drawn; true for a draw whose pixels were put back.
    bool enterEntry();
    void keepLayers();
    // For a scaled copy onto `drawn` (its texels in m_columns and m_rows) of a frame that notes
    // covers: notes the rectangles round its middle that it fills with solid texels, those large
    // enough to matter.
    void noteCover(const SDL_Rect& drawn, const void* texels, int texturePitch, bool opaque);
    // The pixels draws may touch: the frame, cut to the clip in force.
    [[nodiscard]] SDL_Rect drawableRect(int outputW, int outputH) const;
    // worldToPixel with the output height already known.
    [[nodiscard]] Vec2 toPixel(Vec2 world, float outputHeight) const;
    // The upload to draw `texture` with, made on first use. `sampled`, when given, is the pixel
    // rectangle a copy of the whole picture draws it to, smaller than the picture: a picture not yet
    // uploaded is then kept at that size (its texels that copy takes), and one kept at another size
    // is decoded again, in full when `sampled` is null.
    void* textureHandle(const Texture* texture, const SDL_Rect* sampled);
    // Whether a rectangle copy of `source` of `texture` to `target` (`flip` as SDL_RendererFlip)
    // copies the whole picture smaller than it is, onto a frame whose pixels are ours.
    [[nodiscard]] bool
    sampledCopy(const Texture* texture, const SDL_Rect& source, const SDL_Rect& target, int flip) const;
    // An upload of the texels of `texture` a copy to `size` takes; null when the file does not allow it.
    SDL_Texture* decodeSampledIn(const Texture* texture, const SDL_Rect& size);
    // An upload of `texture`'s picture file decoded straight into the texture, with no decoded copy
    // on the way; null when this renderer or the file does not allow it.
    SDL_Texture* decodeStraightIn(const Texture* texture);
    // An upload of `pixels` in m_uploadFormat; null when SDL cannot make it.
    SDL_Texture* uploadConverted(SDL_Surface* pixels);
    void applyClip();
    // Draws an axis-aligned quad with an axis-aligned picture region (`v` already in pixels) through
    // SDL's rectangle copy or fill, without blending when nothing in it is translucent. False when
    // the draw is not such a quad.
    bool drawAsRectangle(const Texture* texture,
                         SDL_Texture* sdlTexture,
                         int textureW,
                         int textureH,
                         const std::vector<SDL_Vertex>& v,
                         const int* indices,
                         int indexCount);
    // A scaled copy of `source` of `texture` onto `target` of the offscreen frame, modulated by
    // `colour` and blended unless `opaque`; false (nothing drawn) when the frame or the texture is
    // not one this copy handles, and SDL copies it.
    bool copyScaled(
        SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& target, SDL_Color colour, bool opaque);
    // A quad whose picture is mapped affinely (turned or skewed) filled onto a frame whose pixels are
    // ours; false (nothing drawn) when the draw or the frame is not one this fill handles.
    bool drawTurnedQuad(const Texture* texture,
                        SDL_Texture* sdlTexture,
                        int textureW,
                        int textureH,
                        const std::vector<SDL_Vertex>& v,
                        const int* indices,
                        int indexCount);
    // The whole frame as an RGBA32 surface (a copy for a window); the caller frees it.
    [[nodiscard]] SDL_Surface* readFrame() const;

    SDL_Renderer* m_renderer;
    SDL_Surface* m_surface; // owned; null for a window drawn by a graphics card's renderer
    SDL_Window* m_window;   // not owned; null offscreen
    bool m_presentFailed = false;
    bool m_frameFresh = true; // the surface holds no frame yet (just made, or remade at a resize)
    bool m_partial = false;   // this frame redraws only m_partialRect
    int m_partialX = 0, m_partialY = 0, m_partialW = 0, m_partialH = 0;
    std::uint64_t m_id;
    std::uint32_t m_uploadFormat = 0; // the layout pictures are uploaded in; 0 lets SDL choose
    float m_scaleX = 1.f;
    float m_scaleY = 1.f;
    float m_offsetX = 0.f;
    float m_offsetY = 0.f;
    std::vector<Rect> m_clipStack;       // world rectangles, already intersected
    std::vector<SDL_Vertex> m_converted; // one draw's vertices in pixels, kept to save allocations
    std::vector<int> m_columns, m_rows;  // the texels a scaled copy takes, kept likewise
    DrawStats m_stats;
    // Every upload this renderer made that its texture still holds, with the frame that last drew
    // it; a texture that goes takes its entry with it (releaseTextureUpload).
    std::unordered_map<Texture::Upload*, std::uint64_t> m_uploads;
    std::uint64_t m_frameNumber = 0;
    // The pixels of a frame's leading layers over a rectangle, and what they were drawn from.
    struct KeptLayers
    {
        bool valid = false;
        std::uint64_t hash = 0;
        std::size_t entries = 0;
        Color4B clear;
        float scaleX = 0.f, scaleY = 0.f, offsetX = 0.f, offsetY = 0.f;
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
    };
    KeptLayers m_kept;
    static constexpr std::size_t kNoEntry = ~std::size_t(0);
    std::size_t m_entry = 0;           // draws and clips of this frame so far
    std::size_t m_putBack = 0;         // this frame's leading entries whose pixels were put back
    std::size_t m_keepAt = kNoEntry;   // the entry before which this frame's pixels are kept
    std::size_t m_expectedEntries = 0; // what the fingerprint counted, when it matters
    bool m_checkEntries = false;       // this frame kept or put back layers, or noted covers
    // Where a frame changes in one draw only (a glow's step), the upright copies above it that
    // cover a rectangle with solid texels: what that draw would put there is hidden. Noted in the
    // first such frame, used while every frame after it changes in that same draw.
    static constexpr std::size_t kMostCovers = 6;
    struct Cover
    {
        std::size_t entry = 0;
        int x = 0, y = 0, w = 0, h = 0;
    };
    struct Covers
    {
        bool valid = false;
        std::size_t changed = 0, total = 0;
        float scaleX = 0.f, scaleY = 0.f, offsetX = 0.f, offsetY = 0.f;
        std::vector<Cover> list;
    };
    Covers m_covers;
    bool m_noteCovers = false; // this frame notes the covers above its changed draw
    bool m_useCovers = false;  // its changed draw leaves out what they hide
    bool m_gathering = false;
    // What the draws since startGathering would decode: each picture (not owned: the scene that
    // drew it holds it) and the size a whole copy of it took, or 0 x 0 for any other draw.
    struct Gathered
    {
        const Texture* texture = nullptr;
        int sampledW = 0;
        int sampledH = 0;
    };
    std::vector<Gathered> m_gathered;

    friend void releaseTextureUpload(Texture::Upload& upload);
};

} // namespace engine
