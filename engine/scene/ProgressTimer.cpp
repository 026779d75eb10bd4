/*
 * Draws a percentage of a sprite's picture as triangles, either a fan around the midpoint or a
 * bar-shaped rectangle. The sprite supplies the frame, colour and opacity; draw builds the shape
 * in content coordinates, then moves each point by the node's matrix and looks up its texture
 * coordinate. The shape is rebuilt from the current settings on each draw, so the setters only
 * store values. The content size is taken when setSprite runs, so a sprite whose picture changes
 * later has to be set again for the size to follow.
 */
#include "engine/scene/ProgressTimer.h"

#include "engine/render/QuadDrawing.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine
{
namespace
{

constexpr float kTwoPi = 6.28318530718f;

// Clockwise angle from twelve o'clock of the direction `d`, in [0, 2 pi).
float clockAngle(Vec2 d)
{
    // Passing x before y measures from the y axis and clockwise: (1, 0) gives pi / 2, while (-1,
    // 0) gives -pi / 2, which becomes 3 pi / 2 below.
    float a = std::atan2(d.x, d.y);
    if (a < 0.f)
        a += kTwoPi;
    return a;
}

// Where the ray from `c` at clock angle `a` leaves the rectangle (0,0)-(w,h).
Vec2 rimPoint(Vec2 c, float a, float w, float h)
{
    const Vec2 d{std::sin(a), std::cos(a)};
    // The nearest edge the ray faces ends it. An axis with almost no direction is skipped to avoid
    // dividing by nearly zero: from (50, 50) in a 100 by 100 box at pi / 2 only the right edge
    // counts, giving t = 50 and the point (100, 50).
    float t = std::numeric_limits<float>::max();
    if (d.x > 1e-6f)
        t = std::min(t, (w - c.x) / d.x);
    else if (d.x < -1e-6f)
        t = std::min(t, -c.x / d.x);
    if (d.y > 1e-6f)
        t = std::min(t, (h - c.y) / d.y);
    else if (d.y < -1e-6f)
        t = std::min(t, -c.y / d.y);
    if (t == std::numeric_limits<float>::max())
        t = 0.f;
    return {std::clamp(c.x + d.x * t, 0.f, w), std::clamp(c.y + d.y * t, 0.f, h)};
}

} // namespace

ProgressTimer::ProgressTimer()
{
    setAnchorPoint({0.5f, 0.5f});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    if (!sprite)
        return nullptr;
    auto* timer = new ProgressTimer();
    if (!timer->init())
    {
        timer->release();
        return nullptr;
    }
    timer->setSprite(sprite);
    timer->autorelease();
    return timer;
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    m_sprite.reset(sprite);
    setContentSize(sprite ? sprite->getContentSize() : Size{});
}

void ProgressTimer::setPercentage(float percentage)
{
    m_percentage = std::clamp(percentage, 0.f, 100.f);
}

std::string ProgressTimer::getPictureName() const
{
    return m_sprite ? m_sprite->getPictureName() : std::string();
}

std::vector<Vec2> ProgressTimer::radialOutline() const
{
    std::vector<Vec2> outline;
    const Size size = getContentSize();
    if (m_percentage <= 0.f || size.width <= 0.f || size.height <= 0.f)
        return outline;
    const float w = size.width, h = size.height;
    const Vec2 c{m_midpoint.x * w, m_midpoint.y * h};
    const float sweep = m_percentage / 100.f * kTwoPi;
    // Counter-clockwise is the mirror image of clockwise about the vertical line through x = w / 2:
    // walk clockwise around the mirrored centre, then mirror each point back.
    const Vec2 mc = m_reverse ? Vec2{w - c.x, c.y} : c;
    auto place = [&](Vec2 p) { return m_reverse ? Vec2{w - p.x, p.y} : p; };

    // At 25 percent of a 100 by 100 box with a central midpoint the result is (50, 50), (50, 100),
    // (100, 100), (100, 50); in reverse it is (50, 50), (50, 100), (0, 100), (0, 50).
    outline.push_back(c);
    outline.push_back(place(rimPoint(mc, 0.f, w, h)));
    struct Corner
    {
        float angle;
        Vec2 point;
    };
    std::vector<Corner> corners = {{clockAngle(Vec2{w - mc.x, h - mc.y}), {w, h}},
                                   {clockAngle(Vec2{w - mc.x, -mc.y}), {w, 0}},
                                   {clockAngle(Vec2{-mc.x, -mc.y}), {0, 0}},
                                   {clockAngle(Vec2{-mc.x, h - mc.y}), {0, h}}};
    std::sort(
        corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.angle < b.angle; });
    // A corner at angle 0 would repeat the twelve o'clock point, and one exactly at the sweep is
    // added by the last rim point.
    for (const Corner& corner : corners)
        if (corner.angle > 0.f && corner.angle < sweep)
            outline.push_back(place(corner.point));
    outline.push_back(place(rimPoint(mc, std::min(sweep, kTwoPi), w, h)));
    return outline;
}

void ProgressTimer::draw(Renderer& renderer, const Mat3& nodeToWorld)
{
    if (!m_sprite || !m_sprite->getSpriteFrame() || m_percentage <= 0.f)
        return;
    const SpriteFrame& frame = *m_sprite->getSpriteFrame();
    const Size size = getContentSize();
    if (size.width <= 0.f || size.height <= 0.f)
        return;
    const Color4B color = modulate(Color4B(getDisplayedColor(), getDisplayedOpacity()),
                                   Color4B(m_sprite->getColor(), m_sprite->getOpacity()));
    auto vertexAt = [&](Vec2 p)
    {
        return Vertex{
            nodeToWorld.apply(p), color, frameTexCoordAt(frame, Vec2{p.x / size.width, p.y / size.height})};
    };

    if (m_type == Type::BAR)
    {
        // A rate above zero only switches growth on for its axis; otherwise the full extent is
        // kept. At 25 percent of a width of 200 the bar covers 0 to 50 with midpoint 0, and 75 to
        // 125 with midpoint 0.5.
        const float f = m_percentage / 100.f;
        const float bw = size.width * (m_barChangeRate.x > 0.f ? f : 1.f);
        const float bh = size.height * (m_barChangeRate.y > 0.f ? f : 1.f);
        const float x0 = (size.width - bw) * m_midpoint.x, y0 = (size.height - bh) * m_midpoint.y;
        const Vertex v[4] = {vertexAt({x0, y0}),
                             vertexAt({x0 + bw, y0}),
                             vertexAt({x0, y0 + bh}),
                             vertexAt({x0 + bw, y0 + bh})};
        const int indices[6] = {0, 1, 3, 0, 3, 2};
        renderer.drawTriangles(frame.getTexture(), v, 4, indices, 6);
        return;
    }

    const std::vector<Vec2> outline = radialOutline();
    if (outline.size() < 3)
        return;
    std::vector<Vertex> vertices;
    vertices.reserve(outline.size());
    for (const Vec2& p : outline)
        vertices.push_back(vertexAt(p));
    std::vector<int> indices;
    // The triangles share point 0, the centre, so n points give n - 2 of them: four points give
    // (0, 1, 2) and (0, 2, 3).
    for (int i = 1; i + 1 < int(outline.size()); ++i)
        indices.insert(indices.end(), {0, i, i + 1});
    renderer.drawTriangles(
        frame.getTexture(), vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
}

} // namespace engine
