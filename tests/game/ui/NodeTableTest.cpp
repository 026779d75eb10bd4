#include "game/ui/NodeTable.h"

#include "engine/scene/Label.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>

namespace
{
using NodeTable::Kind;

// Rows placed from the corners and the middle of a 100 x 50 parent; one picture is missing.
// clang-format off
const NodeTable::Row kRows[] = {
//   kind          name        picture                                 text     font                     size colour       anchor      at           offset      z  align                           wrap inset
    {Kind::Label,  "topRight", "",                                     "0/3",   "fonts/Brandon_med.otf", 10,  {255, 0, 0}, {1, 1},     {1, 1},      {-10, -6},  1, engine::TextHAlignment::RIGHT},
    {Kind::Sprite, "missing",  "quizscreen/no_such_picture.png",       "",      "",                      0,   {},          {0.5f, 0.5f}, {0, 0},    {0, 0}},
    {Kind::Label,  "wrapped",  "",                                     "",      "fonts/Brandon_med.otf", 7,   {},          {0.5f, 1},  {0.5f, 1},   {0, -35},   0, engine::TextHAlignment::CENTER, 15},
    {Kind::Button, "button",   "shared/dialog/dialog_blue_button.png", "PLAY",  "fonts/Brandon_bld.otf", 5,   {},          {0.5f, 0.5f}, {0.5f, 0}, {0, 30},    2},
};
// clang-format on

TEST(NodeTableTest, BuildsEachRowInOrderPlacedFromTheParentsSizeEvenPastAMissingPicture)
{
    test::ScriptedGame game;
    game.launch(); // the picture folders for the screen
    auto* parent = engine::Node::create();
    parent->setContentSize({100, 50});

    const std::vector<engine::Node*> made = NodeTable::build(*parent, kRows);

    ASSERT_EQ(made.size(), 4u);
    // The engine stands in for a missing picture (and logs it); the rows after it are built.
    ASSERT_EQ(parent->getChildrenCount(), 4u);

    auto* topRight = dynamic_cast<engine::Label*>(made[0]);
    ASSERT_NE(topRight, nullptr);
    EXPECT_EQ(topRight->getName(), "topRight");
    EXPECT_EQ(topRight->getPosition().x, 90);
    EXPECT_EQ(topRight->getPosition().y, 44);
    EXPECT_EQ(topRight->getAnchorPoint().x, 1);
    EXPECT_EQ(topRight->getLocalZOrder(), 1);
    EXPECT_EQ(topRight->getTextColor().g, 0);
    EXPECT_EQ(topRight->getString(), "0/3");

    auto* wrapped = dynamic_cast<engine::Label*>(made[2]);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->getMaxLineWidth(), 85) << "the parent's width less the inset";
    EXPECT_EQ(wrapped->getPosition().x, 50);
    EXPECT_EQ(wrapped->getPosition().y, 15);

    auto* button = dynamic_cast<engine::ui::Button*>(made[3]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitleText(), "PLAY");
    EXPECT_EQ(button->getPosition().y, 30);
    EXPECT_EQ(button->getLocalZOrder(), 2);
}

// Off the corners of a frame the caller gives, as the question scene places its menu button and
// clock off the card's top corners.
// clang-format off
const NodeTable::Row kCornerRows[] = {
//   kind                 name    picture                       text font size colour anchor        at      offset     z  align                         wrap opacity scale
    {Kind::PictureButton, "menu", "quizscreen/menu_button.png", "",  "", 0,   {},    {0.5f, 0.5f}, {0, 1}, {-10, 20}, 0, engine::TextHAlignment::LEFT, 0,   255,    1.5f},
    {Kind::RadialFill,    "fill", "quizscreen/clock_fill.png",  "",  "", 0,   {},    {0.5f, 0.5f}, {1, 1}, {4, 18},   4, engine::TextHAlignment::LEFT, 0,   100,    1.5f},
};
// clang-format on

TEST(NodeTableTest, PlacesRowsOffTheEdgesOfTheFrameItIsGivenWithTheirScaleAndOpacity)
{
    test::ScriptedGame game;
    game.launch();
    auto* parent = engine::Node::create();
    parent->setContentSize({480, 320});

    const std::vector<engine::Node*> made =
        NodeTable::build(*parent, kCornerRows, NodeTable::Frame{100.3f, 250, 379.7f, 275.1f});

    ASSERT_EQ(made.size(), 2u);
    auto* menu = dynamic_cast<engine::ui::Button*>(made[0]);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getPosition().x, 100.3f - 10) << "the left edge itself, not a fraction of the width";
    EXPECT_EQ(menu->getPosition().y, 275.1f + 20);
    EXPECT_EQ(menu->getScaleX(), 1.5f);
    EXPECT_TRUE(menu->getTitleText().empty()) << "a picture button has no title";

    auto* fill = dynamic_cast<engine::ProgressTimer*>(made[1]);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->getType(), engine::ProgressTimer::Type::RADIAL);
    EXPECT_EQ(fill->getPosition().x, 379.7f + 4);
    EXPECT_EQ(fill->getPosition().y, 275.1f + 18);
    EXPECT_EQ(fill->getOpacity(), 100);
    EXPECT_EQ(fill->getLocalZOrder(), 4);
}
} // namespace
