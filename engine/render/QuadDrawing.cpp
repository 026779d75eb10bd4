#include "engine/render/QuadDrawing.h"

#include "engine/render/Renderer.h"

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
    const int cells = isPerspective(nodeToWorld) ? kPerspectiveGrid : 1;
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
