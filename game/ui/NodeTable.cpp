/*
 * Turns rows of layout data into nodes under a parent. build() without a frame passes on one that
 * spans the parent; the other overload has make() create the node for the row's kind, then applies
 * the properties common to all kinds, positions it with place() and adds it. A row that fails is
 * logged and skipped without stopping the rest.
 */
#include "game/ui/NodeTable.h"

#include "engine/base/Log.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"

#include <string>

namespace
{
// Interpolates between two edges: 0.25 between 40 and 440 gives 140. The ends are returned as they
// are because the float arithmetic could round 1 to something slightly off `high`. Fractions
// outside 0 to 1 are not clamped and land beyond the edges.
float place(float fraction, float low, float high)
{
    if (fraction == 0)
        return low;
    if (fraction == 1)
        return high;
    return low + fraction * (high - low);
}

// Sets only what is particular to a kind; `parent` matters just for label wrapping. Null means the
// node could not be made, and build() reports it.
engine::Node* make(const NodeTable::Row& row, engine::Size parent)
{
    switch (row.kind)
    {
    case NodeTable::Kind::Label:
    {
        auto* label = engine::Label::createWithTTF(row.text, row.font, row.size);
        if (!label)
            return nullptr;
        label->setTextColor(engine::Color4B(row.colour.r, row.colour.g, row.colour.b, 255));
        // A parent 300 wide with an inset of 20 wraps the text at 280.
        if (row.wrapInset > 0)
            label->setMaxLineWidth(parent.width - row.wrapInset);
        if (row.align != engine::TextHAlignment::LEFT)
            label->setHorizontalAlignment(row.align);
        return label;
    }
    case NodeTable::Kind::Sprite:
        return engine::Sprite::create(row.picture);
    case NodeTable::Kind::Button:
    {
        auto* button = engine::ui::Button::create(row.picture);
        if (!button)
            return nullptr;
        button->setTitleText(row.text);
        button->setTitleFontName(row.font);
        button->setTitleFontSize(row.size);
        return button;
    }
    case NodeTable::Kind::PictureButton:
        return engine::ui::Button::create(row.picture, row.picture, row.picture);
    case NodeTable::Kind::RadialFill:
    {
        auto* fill = engine::ProgressTimer::create(engine::Sprite::create(row.picture));
        if (fill)
            fill->setType(engine::ProgressTimer::Type::RADIAL);
        return fill;
    }
    }
    return nullptr;
}
} // namespace

namespace NodeTable
{
std::vector<engine::Node*> build(engine::Node& parent, const Row* rows, std::size_t count)
{
    const engine::Size size = parent.getContentSize();
    return build(parent, rows, count, Frame{0, 0, size.width, size.height});
}

std::vector<engine::Node*> build(engine::Node& parent, const Row* rows, std::size_t count, Frame frame)
{
    // Wrapping still goes by the parent's width when a narrower frame is given; the frame affects
    // positions only.
    const engine::Size size = parent.getContentSize();
    std::vector<engine::Node*> made;
    made.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Row& row = rows[i];
        engine::Node* node = make(row, size);
        // Pushed before the null check so that indexes match the rows: if the second of three
        // fails, the result is node, null, node.
        made.push_back(node);
        if (!node)
        {
            engine::log(
                "Layout: \"%s\" (%s) could not be made", row.name, *row.picture ? row.picture : row.font);
            continue;
        }
        // The row's strings are dereferenced, so an unused one must be "" and not null.
        if (*row.name)
            node->setName(row.name);
        node->setAnchorPoint(row.anchor);
        if (row.opacity != 255)
            node->setOpacity(row.opacity);
        if (row.scale != 1)
            node->setScale(row.scale);
        // With a frame from 20 to 300, a fraction of 0.5 and an offset of 5 give x = 160 + 5 =
        // 165.
        node->setPosition(place(row.at.x, frame.left, frame.right) + row.offset.x,
                          place(row.at.y, frame.bottom, frame.top) + row.offset.y);
        parent.addChild(node, row.z);
    }
    return made;
}
} // namespace NodeTable
