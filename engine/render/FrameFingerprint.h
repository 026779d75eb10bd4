#pragma once

#include "engine/base/Geometry.h"
#include "engine/render/Renderer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine
{

// One draw or clip of a frame, as FrameFingerprint keeps it.
struct FrameFingerprintEntry
{
    std::uint64_t hash = 0;
    Rect area; // world coordinates; empty for the end of a clip
};

// The draws and clips a frame shares with the frame drawn before it, counted from its first: how
// many, and one hash of them all. Drawn onto the same clear through the same projection, the same
// leading entries put down the same pixels, so a renderer that kept those pixels from an earlier
// frame may put them back instead of drawing the layers again.
struct UnchangedLayers
{
    std::size_t entries = 0;
    std::uint64_t hash = 0;
    std::size_t total = 0;    // the new frame's entries, all of them
    std::size_t trailing = 0; // entries equal in both after the last that differs
};

// A Renderer that draws nothing and keeps, for each draw and clip in order, a 64-bit hash of it
// (the picture by its serial, so a label's new text counts even at a reused address; vertices,
// colours, texture coordinates, indices; a clip's rectangle) and the world rectangle it can touch.
// Two walks of a scene with the same entries put the same pixels on the same frame; where entries
// differ, only their rectangles (before and after) can have changed, so a host can skip a frame that
// would show nothing new and redraw only the part of one that would. Text rasterises at
// `pixelsPerPoint`, which should be the real renderer's: the labels keep what they rasterise here
// for the real draw.
class FrameFingerprint final : public Renderer
{
public:
    using Entry = FrameFingerprintEntry;

    explicit FrameFingerprint(float pixelsPerPoint)
        : m_pixelsPerPoint(pixelsPerPoint)
    {
    }

    void drawTriangles(const Texture* texture,
                       const Vertex* vertices,
                       int vertexCount,
                       const int* indices,
                       int indexCount) override;
    void pushClip(const Rect& worldRect) override;
    void popClip() override;
    [[nodiscard]] float pixelsPerPoint() const override { return m_pixelsPerPoint; }

    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }
    [[nodiscard]] std::vector<Entry> takeEntries() { return std::move(m_entries); }

    // What differs between two frames' entries: nothing (nullopt with `same` true), a world
    // rectangle holding every changed entry's area before and after, or everywhere (nullopt with
    // `same` false) when the two do not line up draw for draw.
    struct Difference
    {
        bool same = true;
        std::optional<Rect> area;
        std::size_t leading = 0;  // entries equal in both before the first that differs
        std::size_t trailing = 0; // and after the last
    };
    [[nodiscard]] static Difference compare(const std::vector<Entry>& before,
                                            const std::vector<Entry>& after);
    // The first `leading` entries of `entries` as UnchangedLayers, `trailing` more equal at its end.
    [[nodiscard]] static UnchangedLayers
    layers(const std::vector<Entry>& entries, std::size_t leading, std::size_t trailing);

private:
    std::vector<Entry> m_entries;
    std::vector<Rect> m_clips; // world rectangles, already intersected
    float m_pixelsPerPoint;
};

} // namespace engine
