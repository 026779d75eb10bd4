#include "engine/render/FrameFingerprint.h"

#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace engine
{
namespace
{

// FNV-1a: a few hundred draws of a few vertices each hash in microseconds, and an entry is only
// ever compared with the same entry of the frame before.
struct Hash
{
    std::uint64_t value = 14695981039346656037ull;

    void mix(const void* bytes, std::size_t count)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < count; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
    template <typename T> void add(const T& v) { mix(&v, sizeof v); }
};

// An entry that touches no area (a draw cut away by its clip, the end of a clip) changes nothing
// on screen, and leaves the union alone.
std::optional<Rect> unite(const std::optional<Rect>& a, const Rect& b)
{
    if (!(b.size.width > 0.f && b.size.height > 0.f))
        return a;
    if (!a)
        return b;
    const float x0 = std::min(a->getMinX(), b.getMinX()), y0 = std::min(a->getMinY(), b.getMinY());
    const float x1 = std::max(a->getMaxX(), b.getMaxX()), y1 = std::max(a->getMaxY(), b.getMaxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// A quad of `texture` maps the picture affinely onto the screen (turned, scaled, skewed): every
// pixel it changes samples a texel that shows something, within the picture's visible radius of its
// centre, so the pixel lies in that circle's image, an ellipse. Its box, widened by a texel (a
// smoothing renderer's neighbour) and a pixel, or nothing when the radius is not known yet or the
// corners are not one affine map.
std::optional<Rect> shownCircleBounds(const Texture& texture, const Vertex* v, float pixel)
{
    const float radius = texture.upload().visibleRadius;
    const int w = texture.getPixelsWide(), h = texture.getPixelsHigh();
    if (radius < 0.f || w <= 0 || h <= 0)
        return std::nullopt;
    // Texture coordinates to world: world = p0 + M (t - t0), from the first three corners.
    const double a = double(v[1].texCoord.x) - v[0].texCoord.x, b = double(v[2].texCoord.x) - v[0].texCoord.x;
    const double c = double(v[1].texCoord.y) - v[0].texCoord.y, d = double(v[2].texCoord.y) - v[0].texCoord.y;
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    const double px1 = double(v[1].position.x) - v[0].position.x,
                 px2 = double(v[2].position.x) - v[0].position.x;
    const double py1 = double(v[1].position.y) - v[0].position.y,
                 py2 = double(v[2].position.y) - v[0].position.y;
    const double m00 = (px1 * d - px2 * c) / det, m01 = (px2 * a - px1 * b) / det;
    const double m10 = (py1 * d - py2 * c) / det, m11 = (py2 * a - py1 * b) / det;
    const auto toWorld = [&](double tx, double ty)
    {
        return Vec2{float(v[0].position.x + m00 * (tx - v[0].texCoord.x) + m01 * (ty - v[0].texCoord.y)),
                    float(v[0].position.y + m10 * (tx - v[0].texCoord.x) + m11 * (ty - v[0].texCoord.y))};
    };
    const Vec2 fourth = toWorld(v[3].texCoord.x, v[3].texCoord.y);
    if (std::fabs(fourth.x - v[3].position.x) > 1e-2f || std::fabs(fourth.y - v[3].position.y) > 1e-2f)
        return std::nullopt;
    const Vec2 centre = toWorld(0.5, 0.5);
    const double r = radius + 1.5;
    const double hx = r * std::hypot(m00 / w, m01 / h) + pixel, hy = r * std::hypot(m10 / w, m11 / h) + pixel;
    return Rect(float(centre.x - hx), float(centre.y - hy), float(2 * hx), float(2 * hy));
}

} // namespace

void FrameFingerprint::drawTriangles(
    const Texture* texture, const Vertex* vertices, int vertexCount, const int* indices, int indexCount)
{
    Hash h;
    h.add('d');
    h.add(texture ? texture->serial() : std::uint64_t(0));
    h.add(vertexCount);
    float minX = HUGE_VALF, minY = HUGE_VALF, maxX = -HUGE_VALF, maxY = -HUGE_VALF;
    // Member by member: the struct's padding, if any, is not part of what is drawn.
    for (int i = 0; vertices && i < vertexCount; ++i)
    {
        const Vertex& v = vertices[i];
        h.add(v.position.x);
        h.add(v.position.y);
        h.add(v.color.r);
        h.add(v.color.g);
        h.add(v.color.b);
        h.add(v.color.a);
        h.add(v.texCoord.x);
        h.add(v.texCoord.y);
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    h.add(indices ? indexCount : -1);
    if (indices && indexCount > 0)
        h.mix(indices, sizeof(int) * std::size_t(indexCount));
    Rect area = vertexCount > 0 ? Rect(minX, minY, maxX - minX, maxY - minY) : Rect();
    if (texture && vertexCount == 4)
        area =
            area.intersection(shownCircleBounds(*texture, vertices, 1.f / m_pixelsPerPoint).value_or(area));
    if (!m_clips.empty())
        area = area.intersection(m_clips.back());
    m_entries.push_back({h.value, area});
}

void FrameFingerprint::pushClip(const Rect& worldRect)
{
    Rect r = worldRect;
    if (r.size.width < 0.f)
        r = Rect(r.getMaxX(), r.origin.y, -r.size.width, r.size.height);
    if (r.size.height < 0.f)
        r = Rect(r.origin.x, r.getMaxY(), r.size.width, -r.size.height);
    if (!m_clips.empty())
        r = r.intersection(m_clips.back());
    m_clips.push_back(r);
    Hash h;
    h.add('c');
    h.add(worldRect.origin.x);
    h.add(worldRect.origin.y);
    h.add(worldRect.size.width);
    h.add(worldRect.size.height);
    // A moved clip changes what every draw inside it shows: its area is where it cut before and after.
    m_entries.push_back({h.value, r});
}

void FrameFingerprint::popClip()
{
    if (!m_clips.empty())
        m_clips.pop_back();
    Hash h;
    h.add('p');
    m_entries.push_back({h.value, Rect()});
}

FrameFingerprint::Difference FrameFingerprint::compare(const std::vector<Entry>& before,
                                                       const std::vector<Entry>& after)
{
    if (before.size() != after.size())
        return {false, std::nullopt};
    Difference d;
    d.leading = after.size();
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        if (before[i].hash == after[i].hash)
            continue;
        d.leading = std::min(d.leading, i);
        d.trailing = after.size() - 1 - i;
        d.area = unite(d.area, before[i].area);
        d.area = unite(d.area, after[i].area);
    }
    d.same = !d.area;
    return d;
}

UnchangedLayers
FrameFingerprint::layers(const std::vector<Entry>& entries, std::size_t leading, std::size_t trailing)
{
    UnchangedLayers layers;
    layers.entries = std::min(leading, entries.size());
    layers.total = entries.size();
    layers.trailing = std::min(trailing, entries.size() - layers.entries);
    Hash h;
    for (std::size_t i = 0; i < layers.entries; ++i)
        h.add(entries[i].hash);
    layers.hash = h.value;
    return layers;
}

} // namespace engine
