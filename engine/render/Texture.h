#pragma once

#include "engine/base/Ref.h"
#include "engine/render/PngReader.h"

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Surface;

namespace engine
{

// A picture in pixels. A texture made from a file knows its pixel size as soon as it exists (read
// from the file header where the format allows it) but loads its pixels only when a renderer first
// draws it, so a headless game lays out every screen without decoding a single picture, while a
// screenshot of the same game still shows the real art.
//
// Renderers keep their own upload of the pixels; the texture remembers one upload and frees it with
// itself (see SdlRenderer). A picture file's decoded pixels are dropped once uploaded. Reference counted: the
// TextureCache holds file textures, a Label holds the texture of its rasterised text.
class Texture final : public Ref
{
public:
    // A texture for the PNG file at `path` (a full path, already resolved). Null, with a log line,
    // when the file does not exist or is not a PNG: the game ships no other kind of picture, and a
    // file of any other kind is refused rather than guessed at. Not autoreleased: the caller owns
    // the one reference.
    static Texture* createFromFile(const std::string& path);
    // Takes ownership of `surface` (any format; converted to RGBA32). Not autoreleased.
    static Texture* createFromSurface(SDL_Surface* surface);
    ~Texture() override;

    [[nodiscard]] int getPixelsWide() const { return m_width; }
    [[nodiscard]] int getPixelsHigh() const { return m_height; }
    // The full path of the picture file; "" for a texture made from pixels.
    [[nodiscard]] const std::string& getPath() const { return m_path; }

    // The pixels in RGBA32, loaded on first call; null (logged once) if the file became unreadable.
    [[nodiscard]] SDL_Surface* pixels() const;
    // Decodes the picture file straight into `target` (getPixelsHigh() rows `pitch` bytes apart, the
    // memory pitch * getPixelsHigh() bytes) in `layout`, keeping no pixels of its own; `opaque` tells
    // whether every pixel has full alpha. False, with nothing logged, when the file is not a PNG
    // the reader takes or no longer has the measured size: pixels() then reads it, and says why if
    // it cannot.
    [[nodiscard]] bool decodeInto(void* target, int pitch, PixelLayout layout, bool& opaque) const;
    // The same for only the texels `columns` x `rows` pick (PngReader::decodeSampled): a picture
    // kept at the one smaller size it is drawn at. Touches nothing of the texture but reads its
    // path and size, so several threads may decode pictures at once.
    [[nodiscard]] bool decodeSampledInto(void* target,
                                         int pitch,
                                         PixelLayout layout,
                                         bool& opaque,
                                         const std::vector<int>& columns,
                                         const std::vector<int>& rows) const;
    // Starts reading and inflating the picture file on a thread of its own, while the caller goes on
    // laying out the screen that will show it: the next decodeSampledInto() takes the inflated rows
    // (waiting for them if need be) instead of inflating again. Any other decode lets them go. A
    // read that fails leaves nothing behind: the decode then goes the ordinary way, which says why.
    void readAhead() const;
    [[nodiscard]] bool isReadAhead() const;
    [[nodiscard]] bool hasLoadedPixels() const { return m_surface != nullptr; }
    // Frees the decoded pixels of a picture file (the next pixels() reads the file again); a texture
    // made from pixels keeps them, having nothing to read them back from.
    void releasePixels() const;

    // Renderer upload slot: an opaque handle and the id of the renderer that made it;
    // releaseTextureUpload frees it while that renderer still lives.
    struct Upload
    {
        void* handle = nullptr;
        std::uint64_t rendererId = 0;
        bool opaque = false; // every pixel has full alpha
        // How far from the picture's centre, in texels, its farthest texel that shows anything
        // lies (< 0 while unknown): a turned round picture touches only that circle's image, so a
        // frame's fingerprint gives its draws that smaller area.
        float visibleRadius = -1.f;
        // Non-zero for a picture kept at the one size it was drawn at (its texels a nearest copy of
        // the whole picture to that many pixels takes): only a copy of the whole picture to this
        // size can use the upload; any other draw decodes the picture again in full.
        int sampledW = 0;
        int sampledH = 0;
    };
    [[nodiscard]] Upload& upload() const { return m_upload; }

    // Unique to this texture for the run, never reused (unlike its address): what a frame's
    // fingerprint names the picture by.
    [[nodiscard]] std::uint64_t serial() const { return m_serial; }

private:
    Texture();

    std::uint64_t m_serial;
    std::string m_path;
    int m_width = 0;
    int m_height = 0;
    mutable SDL_Surface* m_surface = nullptr;
    mutable bool m_loadFailed = false;
    mutable Upload m_upload;
    // The read started by readAhead(), taken (and waited for) by the first decode.
    [[nodiscard]] std::unique_ptr<PngReader> takeReadAhead() const;
    mutable std::mutex m_aheadLock;
    mutable std::future<std::unique_ptr<PngReader>> m_ahead;
};

// Frees an upload made by a renderer that may already be gone; defined by the renderer backend.
void releaseTextureUpload(Texture::Upload& upload);

} // namespace engine
