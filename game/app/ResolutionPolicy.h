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
inline constexpr DesignSize kMediumResource{1024.f, 768.f};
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
// Medium screens take the "md" art, rendered at the medium resource's own density, and fall back to
// "hd" likewise; decoding the large art there cost four times the pixels for a picture drawn at
// half its size.
constexpr std::array<ScaleRow, 3> kScaleRows{{
    {320, kSmallResource, {"sd", "hd"}},
    {768, kMediumResource, {"md", "hd"}},
    {std::numeric_limits<int>::max(), kLargeResource, {"hd", nullptr}},
}};
static_assert(kScaleRows.size() == 3);
static_assert(contentScaleFor(kLargeResource) == 2048.f / 480.f);
static_assert(contentScaleFor(kMediumResource) == 1024.f / 480.f);
static_assert(contentScaleFor(kSmallResource) == 1.f);

struct ResourceChoice
{
    float contentScaleFactor = 1.f;
    std::vector<std::string> searchPaths;
};

// The choice for a frame `frameHeight` pixels high.
[[nodiscard]] ResourceChoice chooseResources(int frameHeight);
} // namespace resolution
