#pragma once

#include "engine/base/Geometry.h"

namespace engine
{

class Texture; // a loaded picture, owned by the TextureCache

struct Vertex
{
    Vec2 position; // world space, design points
    Color4B color; // modulation (and the colour of untextured triangles), straight alpha
    Vec2 texCoord; // 0..1 across the texture; ignored without a texture
};

// What nodes draw into. Every primitive is triangles in world (design) coordinates, so rotated,
// scaled and orbit-turned nodes all reduce to the same call; the backend maps design points to
// pixels and clips to the innermost pushed rectangle.
class Renderer
{
public:
    virtual ~Renderer() = default;

    // `texture` null draws solid triangles in the vertices' colours. `indices` (may be null: then the
    // vertices are taken three at a time) index into `vertices`.
    virtual void drawTriangles(const Texture* texture,
                               const Vertex* vertices,
                               int vertexCount,
                               const int* indices,
                               int indexCount) = 0;

    // Axis-aligned clip rectangle in world coordinates, intersected with the one in force.
    virtual void pushClip(const Rect& worldRect) = 0;
    virtual void popClip() = 0;

    // Screen pixels per design point; text is rasterised at this density so it stays crisp.
    [[nodiscard]] virtual float pixelsPerPoint() const { return 1.f; }
};

} // namespace engine
