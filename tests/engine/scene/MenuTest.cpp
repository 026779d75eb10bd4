/*
 * Drives a one-item menu with touches, a radial progress timer with actions and fixed percentages,
 * and a picture texture that loads late. The menu fixture builds label, item, menu and scene in
 * that order and runs the scene; its tests then send touch phases or taps and read the call
 * counter. The timer outline is checked against a table of exact polygons.
 */
#include "engine/scene/Menu.h"

#include "engine/actions/ActionProgress.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "support/WidgetFixture.h"

#include <gtest/gtest.h>

using engine::TouchPhase;
using engine::Vec2;

namespace
{

// Puts a single item at (240, 100) in a running scene. The item's callback captures the fixture
// and counts into m_calls, so a test reads the counter after each gesture.
class MenuTest : public WidgetTest
{
protected:
    MenuTest()
    {
        m_scene = engine::Scene::create();
        m_item = engine::MenuItemLabel::create(engine::Label::createWithTTF("No thanks", kTestFont, 9),
                                               [this](engine::Ref* sender)
                                               {
                                                   EXPECT_EQ(sender, m_item);
                                                   ++m_calls;
                                               });
        m_menu = engine::Menu::createWithItem(m_item);
        m_menu->setPosition(240, 100);
        m_scene->addChild(m_menu);
        m_host.runScene(m_scene);
    }
    void touch(TouchPhase phase, Vec2 at)
    {
        // The same touch id, 7, is used for each phase, so Began, Moved and Ended belong to one
        // gesture.
        engine::Director::getInstance()->getEventDispatcher()->dispatchTouch(phase, 7, at);
    }

    engine::Scene* m_scene = nullptr;
    engine::MenuItemLabel* m_item = nullptr;
    engine::Menu* m_menu = nullptr;
    int m_calls = 0;
};

} // namespace

TEST_F(MenuTest, ItemIsCentredOnTheMenuAndSizedByItsLabel)
{
    EXPECT_EQ(m_item->getContentSize(), m_item->getLabel()->getContentSize());
    const engine::Rect box = m_item->getWorldBoundingBox();
    EXPECT_NEAR(box.getMidX(), 240.f, 0.01f);
    EXPECT_NEAR(box.getMidY(), 100.f, 0.01f);
    EXPECT_EQ(m_item->getDescriptionText(), "No thanks");
}

TEST_F(MenuTest, CallsBackOnlyWhenTheTouchEndsOnTheItem)
{
    touch(TouchPhase::Began, {240, 100});
    touch(TouchPhase::Ended, {240, 100});
    EXPECT_EQ(m_calls, 1);

    // The touch starts on the item but is let go 60 units above it, so the counter must stay at 1.
    touch(TouchPhase::Began, {240, 100});
    touch(TouchPhase::Moved, {240, 160});
    touch(TouchPhase::Ended, {240, 160});
    EXPECT_EQ(m_calls, 1);

    touch(TouchPhase::Began, {240, 160}); // began off the item: passes on
    touch(TouchPhase::Moved, {240, 100});
    touch(TouchPhase::Ended, {240, 100});
    EXPECT_EQ(m_calls, 1);
}

TEST_F(MenuTest, DisabledItemOrMenuCallsNothing)
{
    // Item and menu are switched off one at a time, so each flag has to block the tap alone. The
    // last tap shows that both can be undone.
    m_item->setEnabled(false);
    m_host.tapAt({240, 100});
    EXPECT_EQ(m_calls, 0);
    m_item->setEnabled(true);
    m_menu->setEnabled(false);
    m_host.tapAt({240, 100});
    EXPECT_EQ(m_calls, 0);
    m_menu->setEnabled(true);
    m_host.tapAt({240, 100});
    EXPECT_EQ(m_calls, 1);
}

TEST_F(MenuTest, ProgressActionsDriveTheRadialTimer)
{
    auto* timer = engine::ProgressTimer::create(engine::Sprite::create(writePicture("fill.png", 10, 10, {})));
    m_scene->addChild(timer);
    timer->runAction(engine::ProgressFromTo::create(1.f, 100.f, 0.f));
    m_host.advance(0.5);
    // Half of the one-second run from 100 to 0 gives 50. The tolerance of 2 covers a step of 1/60
    // s, which moves the value by about 1.7.
    EXPECT_NEAR(timer->getPercentage(), 50.f, 2.f);
    // The total is now 1.1 s, past the end of the action, so the value must be exactly 0 and not
    // overshoot below it.
    m_host.advance(0.6);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 0.f);
    // Values above the range are clamped: 140 reads back as 100.
    timer->setPercentage(140.f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 100.f);
}

struct OutlineCase
{
    float percentage;
    std::vector<Vec2> outline; // for a 10 x 10 timer: centre, then the rim clockwise from twelve
};

class RadialOutlineTest : public WidgetTest, public ::testing::WithParamInterface<OutlineCase>
{
};

TEST_P(RadialOutlineTest, WedgeRunsClockwiseFromTwelveAlongTheEdge)
{
    const OutlineCase c = GetParam();
    auto* timer = engine::ProgressTimer::create(engine::Sprite::create(writePicture("fill.png", 10, 10, {})));
    // The percentage is a clockwise angle: 12.5 is 45 degrees, and that ray from (5, 5) meets the
    // rim at the corner (10, 10). The corner must appear once, not as both a corner and an end
    // point. Zero gives no points at all.
    timer->setPercentage(c.percentage);
    const std::vector<Vec2> outline = timer->radialOutline();
    // Stops the test on a length mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(outline.size(), c.outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i)
    {
        EXPECT_NEAR(outline[i].x, c.outline[i].x, 1e-3f) << i;
        EXPECT_NEAR(outline[i].y, c.outline[i].y, 1e-3f) << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Percentages, RadialOutlineTest, ::testing::Values(
    OutlineCase{0,    {}},
    OutlineCase{12.5, {{5, 5}, {5, 10}, {10, 10}}},                   // up to the top-right corner
    OutlineCase{25,   {{5, 5}, {5, 10}, {10, 10}, {10, 5}}},          // the top-right quarter
    OutlineCase{62.5, {{5, 5}, {5, 10}, {10, 10}, {10, 0}, {0, 0}}},  // past the bottom-left corner
    OutlineCase{100,  {{5, 5}, {5, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}, {5, 10}}}));
// clang-format on

TEST_F(MenuTest, PicturesAreMeasuredWithoutBeingDecodedUntilDrawn)
{
    auto* sprite = engine::Sprite::create(writePicture("big.png", 300, 200, engine::Color4B(1, 2, 3, 255)));
    ASSERT_NE(sprite->getTexture(), nullptr);
    EXPECT_EQ(sprite->getContentSize(), (engine::Size{300, 200}));
    EXPECT_FALSE(sprite->getTexture()->hasLoadedPixels());
    // Asking for the pixels is what triggers the load; the size above was known without it.
    ASSERT_NE(sprite->getTexture()->pixels(), nullptr);
    EXPECT_TRUE(sprite->getTexture()->hasLoadedPixels());
}
