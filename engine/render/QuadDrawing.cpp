#include "engine/render/QuadDrawing.h"

#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine
{
namespace
{

// Enough cells that the affine error inside one is under a pixel for the turns OrbitCamera makes.
constexpr int kPerspectiveGrid = 8;

Vec2 lerp(Vec2 a, Vec2 b, float t)
{
    return a + (b - a) * t;
}

// Whether the transform keeps vertical lines vertical (a turn about the node's own vertical axis, as
// a card flip makes): then the screen x depends on the local x alone and every local column is
// mapped affinely, so the quad is exactly a row of upright strips.
bool keepsVerticalsUpright(const Mat3& m)
{
    const float scale = std::fabs(m.m[0]) + std::fabs(m.m[4]);
    const float depth = std::fabs(m.m[6]) + std::fabs(m.m[8]);
    return std::fabs(m.m[1]) <= 1e-6f * scale && std::fabs(m.m[7]) <= 1e-6f * depth;
}

// A turn about the vertical axis drawn as upright strips, each a plain rectangle copy of whole
// texel columns: the software rasteriser fills triangles many times slower than it copies
// rectangles. A strip is made as wide as it can be while it stays within half a pixel of the
// projection: its top and bottom, taken at its middle, within half a pixel of the slanted edges,
// and its columns within half a pixel of where the perspective puts them. A single texel column
// that is still too wide is split. False, drawing nothing, when the picture region does not run
// along the quad's width in whole texel columns.
bool drawUprightStrips(Renderer& renderer,
                       const Mat3& nodeToWorld,
                       const Texture& texture,
                       const Rect& local,
                       const QuadTexCoords& uv,
                       Color4B color)
{
    constexpr float kSame = 1e-6f;
    if (std::fabs(uv.bottomLeft.x - uv.topLeft.x) > kSame ||
        std::fabs(uv.bottomRight.x - uv.topRight.x) > kSame ||
        std::fabs(uv.bottomLeft.y - uv.bottomRight.y) > kSame ||
        std::fabs(uv.topLeft.y - uv.topRight.y) > kSame)
        return false; // a picture stored turned in its sheet
    const float texels = float(texture.getPixelsWide());
    const float uLeft = uv.bottomLeft.x * texels, uRight = uv.bottomRight.x * texels;
    const auto whole = [](float t) { return std::fabs(t - std::round(t)) <= 1e-2f; };
    const int columns = int(std::lround(std::fabs(uRight - uLeft)));
    constexpr int kMostColumns = 1 << 14;
    if (!whole(uLeft) || !whole(uRight) || columns < 1 || columns > kMostColumns)
        return false;
    const int first = int(std::lround(uLeft));
    const int step = uRight < uLeft ? -1 : 1; // a flipped picture runs backwards
    const float pixels = std::max(renderer.pixelsPerPoint(), 1e-3f);
    const float bottom = local.getMinY(), top = local.getMaxY();
    const auto localX = [&](float k) { return local.getMinX() + local.size.width * k / float(columns); };
    // Where local column `x` lands: its screen x, and the screen y of its bottom and top.
    struct Column
    {
        float x, bottom, top;
    };
    const auto column = [&](float x)
    {
        const Vec2 b = nodeToWorld.apply(Vec2{x, bottom}), t = nodeToWorld.apply(Vec2{x, top});
        return Column{b.x, b.y, t.y};
    };
    const auto strip = [&](float a, float b, int fromTexel, int toTexel)
    {
        const Column left = column(a), right = column(b), centre = column((a + b) / 2);
        const float uA = float(fromTexel) / texels, uB = float(toTexel) / texels;
        const Vertex corners[4] = {{Vec2{left.x, centre.bottom}, color, Vec2{uA, uv.bottomLeft.y}},
                                   {Vec2{right.x, centre.bottom}, color, Vec2{uB, uv.bottomLeft.y}},
                                   {Vec2{left.x, centre.top}, color, Vec2{uA, uv.topLeft.y}},
                                   {Vec2{right.x, centre.top}, color, Vec2{uB, uv.topLeft.y}}};
        static constexpr int kOrder[6] = {0, 1, 3, 0, 3, 2};
        renderer.drawTriangles(&texture, corners, 4, kOrder, 6);
    };
    // Pixels by which a strip from column `a` to column `b` misses the projection.
    const auto miss = [&](float a, float b)
    {
        const Column l = column(a), r = column(b), m = column((a + b) / 2);
        const float slant = std::max(std::fabs(r.bottom - l.bottom), std::fabs(r.top - l.top)) / 2;
        const float bend = std::fabs(m.x - (l.x + r.x) / 2);
        return std::max(slant, bend) * pixels;
    };
    constexpr float kMostMiss = 0.5f; // pixels
    int k = 0;
    while (k < columns)
    {
        int end = k + 1;
        while (end < columns && miss(localX(float(k)), localX(float(end + 1))) <= kMostMiss)
            ++end;
        const int fromTexel = first + step * k, toTexel = first + step * end;
        const float a = localX(float(k)), b = localX(float(end));
        const int parts = std::clamp(int(std::ceil(miss(a, b) / kMostMiss)), 1, 64);
        for (int part = 0; part < parts; ++part)
            strip(a + (b - a) * float(part) / float(parts),
                  a + (b - a) * float(part + 1) / float(parts),
                  fromTexel,
                  toTexel);
        k = end;
    }
    return true;
}

} // namespace

void drawQuad(Renderer& renderer,
              const Mat3& nodeToWorld,
              const Texture* texture,
              const Rect& local,
              const QuadTexCoords& uv,
              Color4B color)
{
    if (color.a == 0 || local.size.width == 0.f || local.size.height == 0.f)
        return;
    const bool perspective = isPerspective(nodeToWorld);
    if (perspective && texture && keepsVerticalsUpright(nodeToWorld) &&
        drawUprightStrips(renderer, nodeToWorld, *texture, local, uv, color))
        return;
    const int cells = perspective ? kPerspectiveGrid : 1;
    const int side = cells + 1;
    std::vector<Vertex> vertices;
    vertices.reserve(std::size_t(side * side));
    for (int j = 0; j < side; ++j)
    {
        const float ty = float(j) / float(cells); // 0 = bottom
        const Vec2 uvLeft = lerp(uv.bottomLeft, uv.topLeft, ty);
        const Vec2 uvRight = lerp(uv.bottomRight, uv.topRight, ty);
        for (int i = 0; i < side; ++i)
        {
            const float tx = float(i) / float(cells);
            const Vec2 p{local.getMinX() + local.size.width * tx, local.getMinY() + local.size.height * ty};
            vertices.push_back(Vertex{nodeToWorld.apply(p), color, lerp(uvLeft, uvRight, tx)});
        }
    }
    std::vector<int> indices;
    indices.reserve(std::size_t(cells * cells * 6));
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            const int a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    renderer.drawTriangles(
        texture, vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
}

} // namespace engine
