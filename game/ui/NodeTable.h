#pragma once

#include "engine/base/Geometry.h"
#include "engine/scene/Label.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine
{
class Node;
}

// A layout written as data: one row per node, in the order the nodes are added, so a screen's
// layout reads as the list of what it shows. Positions are taken from a frame, by default the
// parent's unscaled content size: `at` is a fraction of it (0, 0 the bottom left, 1, 1 the top
// right) and `offset` points from there, so (1, 1) with (-10, -6) is 10 in from the right and 6
// down from the top. A frame's edges themselves are exact: a node at 1 sits at `right` plus its
// offset, computed as the code that places it by hand would.
namespace NodeTable
{
enum class Kind
{
    Label,         // `text` in `font` at `size`, in `colour`
    Sprite,        // `picture`
    Button,        // a button widget showing `picture`, its title `text` in `font` at `size`
    PictureButton, // a button widget showing `picture` whether normal, pressed or disabled
    RadialFill,    // a radial progress timer around a sprite of `picture`
};

// What `at` is a fraction of, in the parent's coordinates.
struct Frame
{
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
};

struct Row
{
    Kind kind = Kind::Label;
    const char* name = "";    // the node name the code and the tests find it by; "" for none
    const char* picture = ""; // sprites and buttons
    const char* text = "";    // labels and button titles
    const char* font = "";
    float size = 0;
    engine::Color3B colour{255, 255, 255}; // labels
    engine::Vec2 anchor{0.5f, 0.5f};
    engine::Vec2 at{0, 0};
    engine::Vec2 offset{0, 0};
    int z = 0;
    engine::TextHAlignment align = engine::TextHAlignment::LEFT; // labels
    // A label wraps at the parent's width less this; 0 does not wrap.
    float wrapInset = 0;
    std::uint8_t opacity = 255;
    float scale = 1;
};

// Builds `count` rows from `rows` into `parent`, in order; returns the nodes made, one per row,
// null where a picture or font could not be loaded (that row is left out, and the rest is built).
std::vector<engine::Node*> build(engine::Node& parent, const Row* rows, std::size_t count);
// The same, placed in `frame`.
std::vector<engine::Node*> build(engine::Node& parent, const Row* rows, std::size_t count, Frame frame);

template <std::size_t N> std::vector<engine::Node*> build(engine::Node& parent, const Row (&rows)[N])
{
    return build(parent, rows, N);
}

template <std::size_t N>
std::vector<engine::Node*> build(engine::Node& parent, const Row (&rows)[N], Frame frame)
{
    return build(parent, rows, N, frame);
}
} // namespace NodeTable
