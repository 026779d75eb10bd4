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
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        if (before[i].hash == after[i].hash)
            continue;
        d.area = unite(d.area, before[i].area);
        d.area = unite(d.area, after[i].area);
    }
    d.same = !d.area;
    return d;
}

} // namespace engine
