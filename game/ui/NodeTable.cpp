#include "game/ui/NodeTable.h"

#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"

#include <string>

namespace
{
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
    }
    return nullptr;
}
} // namespace

namespace NodeTable
{
std::vector<engine::Node*> build(engine::Node& parent, const Row* rows, std::size_t count)
{
    const engine::Size size = parent.getContentSize();
    std::vector<engine::Node*> made;
    made.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const Row& row = rows[i];
        engine::Node* node = make(row, size);
        made.push_back(node);
        if (!node)
        {
            engine::log(
                "Layout: \"%s\" (%s) could not be made", row.name, *row.picture ? row.picture : row.font);
            continue;
        }
        if (*row.name)
            node->setName(row.name);
        node->setAnchorPoint(row.anchor);
        if (row.opacity != 255)
            node->setOpacity(row.opacity);
        node->setPosition(row.at.x * size.width + row.offset.x, row.at.y * size.height + row.offset.y);
        parent.addChild(node, row.z);
    }
    return made;
}
} // namespace NodeTable
