#pragma once

#include "engine/base/Geometry.h"

#include <cmath>

namespace engine
{

class Renderer;
class Texture;

// Texture coordinates (0..1, v down) of the four corners of a quad, named by where they land on
// screen.
struct QuadTexCoords
{
    Vec2 bottomLeft{0.f, 1.f};
    Vec2 bottomRight{1.f, 1.f};
    Vec2 topLeft{0.f, 0.f};
    Vec2 topRight{1.f, 0.f};
};

// Draws the rectangle `local` of a node's content space through `nodeToWorld`. `texture` null fills
// it with `color`; otherwise `color` modulates the texture. A perspective transform (an orbit-turned
// node) is drawn as a grid of small quads, so the picture follows the projection instead of
// shearing along one diagonal.
void drawQuad(Renderer& renderer,
              const Mat3& nodeToWorld,
              const Texture* texture,
              const Rect& local,
              const QuadTexCoords& uv,
              Color4B color);

[[nodiscard]] inline bool isPerspective(const Mat3& m)
{
    return std::fabs(m.m[6]) > 1e-7f || std::fabs(m.m[7]) > 1e-7f;
}

} // namespace engine
