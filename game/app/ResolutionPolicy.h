#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

// How the 480 x 320 design is mapped onto a screen: the art density (content scale factor, art
// pixels per design point) and the resource folders are chosen from the frame height alone.
namespace resolution
{
struct DesignSize
{
    float width = 0.f;
    float height = 0.f;
};

inline constexpr DesignSize kDesignResolution{480.f, 320.f};
inline constexpr DesignSize kSmallResource{480.f, 320.f};
inline constexpr DesignSize kLargeResource{2048.f, 1536.f};

// The art density a resource size gives: the smaller of its height and width ratios to the design,
// so the art is never stretched past its authored density on either axis.
constexpr float contentScaleFor(DesignSize resource)
{
    const float byHeight = resource.height / kDesignResolution.height;
    const float byWidth = resource.width / kDesignResolution.width;
    return byHeight < byWidth ? byHeight : byWidth;
}

struct ScaleRow
{
    int maxFrameHeight;
    DesignSize resource;
    std::array<const char*, 2> searchPaths; // lookup order; nullptr ends the list
};

// The first row whose height bound holds wins; the width of the screen never changes the choice.
// Small screens look in "sd" first and fall back to the "hd" art for anything not drawn small.
//
// Each row's density is the density of the art it loads. There is no medium art set: a medium
// screen shows the "hd" pictures, which are authored for the large resource size, so it takes their
// density. (At the medium size's own 1024 / 480 every picture on a 720p or 768p screen would be
// drawn at twice its size, and the menus would overlap.)
constexpr std::array<ScaleRow, 3> kScaleRows{{
    {320, kSmallResource, {"sd", "hd"}},
    {768, kLargeResource, {"hd", nullptr}},
    {std::numeric_limits<int>::max(), kLargeResource, {"hd", nullptr}},
}};
static_assert(kScaleRows.size() == 3);
static_assert(contentScaleFor(kLargeResource) == 2048.f / 480.f);
static_assert(contentScaleFor(kSmallResource) == 1.f);

struct ResourceChoice
{
    float contentScaleFactor = 1.f;
    std::vector<std::string> searchPaths;
};

// The choice for a frame `frameHeight` pixels high.
[[nodiscard]] ResourceChoice chooseResources(int frameHeight);
} // namespace resolution
