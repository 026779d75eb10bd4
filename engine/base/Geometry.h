#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace engine
{

struct Vec2
{
    float x = 0.f;
    float y = 0.f;
};
constexpr Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
constexpr Vec2 operator-(Vec2 a, Vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
constexpr Vec2 operator*(Vec2 a, float s)
{
    return {a.x * s, a.y * s};
}
constexpr Vec2 operator/(Vec2 a, float s)
{
    return {a.x / s, a.y / s};
}
constexpr bool operator==(Vec2 a, Vec2 b)
{
    return a.x == b.x && a.y == b.y;
}
constexpr bool operator!=(Vec2 a, Vec2 b)
{
    return !(a == b);
}
inline float length(Vec2 v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
inline float distance(Vec2 a, Vec2 b)
{
    return length(a - b);
}
static_assert(std::is_trivially_copyable_v<Vec2>);

struct Size
{
    float width = 0.f;
    float height = 0.f;
};
constexpr Size operator*(Size a, float s)
{
    return {a.width * s, a.height * s};
}
constexpr Size operator/(Size a, float s)
{
    return {a.width / s, a.height / s};
}
constexpr bool operator==(Size a, Size b)
{
    return a.width == b.width && a.height == b.height;
}
constexpr bool operator!=(Size a, Size b)
{
    return !(a == b);
}
static_assert(std::is_trivially_copyable_v<Size>);

struct Rect
{
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Vec2 o, Size s)
        : origin(o)
        , size(s)
    {
    }
    constexpr Rect(float x, float y, float w, float h)
        : origin{x, y}
        , size{w, h}
    {
    }

    [[nodiscard]] constexpr float getMinX() const { return origin.x; }
    [[nodiscard]] constexpr float getMidX() const { return origin.x + size.width / 2; }
    [[nodiscard]] constexpr float getMaxX() const { return origin.x + size.width; }
    [[nodiscard]] constexpr float getMinY() const { return origin.y; }
    [[nodiscard]] constexpr float getMidY() const { return origin.y + size.height / 2; }
    [[nodiscard]] constexpr float getMaxY() const { return origin.y + size.height; }
    // Edges included: a touch on the border of a button belongs to it.
    [[nodiscard]] constexpr bool containsPoint(Vec2 p) const
    {
        return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
    }
    [[nodiscard]] constexpr bool intersectsRect(const Rect& r) const
    {
        return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
                 r.getMaxY() < getMinY());
    }
    // The common part of both rectangles; empty (zero size) when they do not overlap.
    [[nodiscard]] Rect intersection(const Rect& r) const
    {
        const float x0 = std::max(getMinX(), r.getMinX());
        const float y0 = std::max(getMinY(), r.getMinY());
        const float x1 = std::min(getMaxX(), r.getMaxX());
        const float y1 = std::min(getMaxY(), r.getMaxY());
        if (x1 <= x0 || y1 <= y0)
            return Rect(x0, y0, 0, 0);
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};
constexpr bool operator==(const Rect& a, const Rect& b)
{
    return a.origin == b.origin && a.size == b.size;
}
static_assert(std::is_trivially_copyable_v<Rect>);

struct Color3B
{
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;

    static const Color3B WHITE;
    static const Color3B BLACK;
};
inline constexpr Color3B Color3B::WHITE{255, 255, 255};
inline constexpr Color3B Color3B::BLACK{0, 0, 0};
constexpr bool operator==(Color3B a, Color3B b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
constexpr bool operator!=(Color3B a, Color3B b)
{
    return !(a == b);
}

struct Color4B
{
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    constexpr Color4B() = default;
    constexpr Color4B(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_)
        : r(r_)
        , g(g_)
        , b(b_)
        , a(a_)
    {
    }
    constexpr Color4B(Color3B c, std::uint8_t a_)
        : r(c.r)
        , g(c.g)
        , b(c.b)
        , a(a_)
    {
    }
};
constexpr bool operator==(Color4B x, Color4B y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}
constexpr bool operator!=(Color4B x, Color4B y)
{
    return !(x == y);
}
// One colour channel tinted by another, 255 being one: how colour and opacity pass to what they tint.
constexpr std::uint8_t multiplyChannel(std::uint8_t own, std::uint8_t tint)
{
    return static_cast<std::uint8_t>(static_cast<unsigned>(own) * tint / 255u);
}
constexpr Color4B modulate(Color4B c, Color4B tint)
{
    return {multiplyChannel(c.r, tint.r),
            multiplyChannel(c.g, tint.g),
            multiplyChannel(c.b, tint.b),
            multiplyChannel(c.a, tint.a)};
}

// The axis-aligned bounds of `r`'s four corners after `transform` (anything with apply(Vec2)).
template <typename Transform> [[nodiscard]] Rect boundsOfCorners(const Rect& r, const Transform& transform)
{
    const Vec2 p[4] = {transform.apply(Vec2{r.getMinX(), r.getMinY()}),
                       transform.apply(Vec2{r.getMaxX(), r.getMinY()}),
                       transform.apply(Vec2{r.getMinX(), r.getMaxY()}),
                       transform.apply(Vec2{r.getMaxX(), r.getMaxY()})};
    float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const Vec2& q : p)
    {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform
{
    float a = 1.f, b = 0.f, c = 0.f, d = 1.f;
    float tx = 0.f, ty = 0.f;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }

    [[nodiscard]] constexpr Vec2 apply(Vec2 p) const
    {
        return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
    }
    // The bounding box of `r` after this transform.
    [[nodiscard]] Rect apply(const Rect& r) const { return boundsOfCorners(r, *this); }
    // this applied after `inner`: result(p) = this(inner(p)).
    [[nodiscard]] constexpr AffineTransform operator*(const AffineTransform& inner) const
    {
        return {a * inner.a + c * inner.b,
                b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,
                b * inner.c + d * inner.d,
                a * inner.tx + c * inner.ty + tx,
                b * inner.tx + d * inner.ty + ty};
    }
    [[nodiscard]] AffineTransform inverse() const
    {
        const float det = a * d - b * c;
        if (det == 0.f)
            return identity();
        const float inv = 1.f / det;
        return {d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv};
    }
};
static_assert(std::is_trivially_copyable_v<AffineTransform>);

// Projective 3x3 transform of the plane (row-major, applied to column vectors (x, y, 1)). Node
// transforms are affine; a node turned about its vertical axis by OrbitCamera adds a perspective
// row, and the composition of both stays one matrix, so drawing and hit-testing need one type.
struct Mat3
{
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    static constexpr Mat3 identity() { return {}; }
    static constexpr Mat3 fromAffine(const AffineTransform& t)
    {
        return {{t.a, t.c, t.tx, t.b, t.d, t.ty, 0, 0, 1}};
    }

    [[nodiscard]] Vec2 apply(Vec2 p) const
    {
        const float x = m[0] * p.x + m[1] * p.y + m[2];
        const float y = m[3] * p.x + m[4] * p.y + m[5];
        const float w = m[6] * p.x + m[7] * p.y + m[8];
        if (w == 0.f)
            return {x, y};
        return {x / w, y / w};
    }
    // The bounding box of `r` after this transform.
    [[nodiscard]] Rect apply(const Rect& r) const { return boundsOfCorners(r, *this); }
    [[nodiscard]] constexpr Mat3 operator*(const Mat3& o) const
    {
        Mat3 r{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i * 3 + j] = m[i * 3] * o.m[j] + m[i * 3 + 1] * o.m[3 + j] + m[i * 3 + 2] * o.m[6 + j];
        return r;
    }
    [[nodiscard]] constexpr float determinant() const
    {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
    // Below this the matrix counts as singular: it maps the plane onto a line or a point.
    static constexpr float kSingularDeterminant = 1e-12f;
    // Identity when the matrix is singular (a node scaled to zero or turned exactly edge-on).
    [[nodiscard]] Mat3 inverse() const
    {
        const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
        const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
        const float det = determinant();
        if (std::fabs(det) < kSingularDeterminant)
            return identity();
        const float k = 1.f / det;
        return {{A * k,
                 -(b * i - c * h) * k,
                 (b * f - c * e) * k,
                 B * k,
                 (a * i - c * g) * k,
                 -(a * f - c * d) * k,
                 C * k,
                 -(a * h - b * g) * k,
                 (a * e - b * d) * k}};
    }
};
static_assert(std::is_trivially_copyable_v<Mat3>);

} // namespace engine
