/*
 * Drives a button with synthetic touches and checks the events its listener receives, the picture
 * it shows, its size and its title. The fixture places one button in a running scene and appends
 * its events to m_events. Touches enter through the Director's event dispatcher rather than by
 * calling the button, so hit testing, drawing order and swallowing are exercised as well.
 * Comparing the whole recorded sequence makes an extra event fail as surely as a missing one.
 */
#include "engine/ui/Button.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "support/WidgetFixture.h"

#include <gtest/gtest.h>

using engine::TouchPhase;
using engine::Vec2;
using engine::ui::Button;
using engine::ui::TouchEventType;

namespace
{

// A 40 x 20 button centred at (100, 100): it spans x 80..120, y 90..110.
class ButtonTest : public WidgetTest
{
protected:
    ButtonTest()
    {
        writePicture("normal.png", 40, 20, engine::Color4B(0, 0, 255, 255));
        writePicture("pressed.png", 40, 20, engine::Color4B(255, 0, 0, 255));
        writePicture("disabled.png", 40, 20, engine::Color4B(80, 80, 80, 255));
        // Differs in size from the other three, for the tests that swap pictures or need a larger
        // button underneath.
        writePicture("big.png", 80, 60, engine::Color4B(0, 255, 0, 255));
        m_scene = engine::Scene::create();
        m_button = Button::create("normal.png", "pressed.png", "disabled.png");
        m_button->setPosition(100, 100);
        m_button->addTouchEventListener(
            [this](engine::Ref* sender, TouchEventType type)
            {
                EXPECT_EQ(sender, m_button);
                m_events.push_back(type);
            });
        m_scene->addChild(m_button);
        m_host.runScene(m_scene);
    }

    // The touch id is fixed at 1, so successive calls describe the same finger: a Began must come
    // first and an Ended should close it.
    void touch(TouchPhase phase, Vec2 at)
    {
        engine::Director::getInstance()->getEventDispatcher()->dispatchTouch(phase, 1, at);
    }
    void tap(Vec2 at)
    {
        touch(TouchPhase::Began, at);
        touch(TouchPhase::Ended, at);
    }

    engine::Scene* m_scene = nullptr;
    Button* m_button = nullptr;
    std::vector<TouchEventType> m_events;
};

// One case for the parameterised test below. In the case "released just out" the touch ends at x
// 121, one past the right edge at 120, and the button reports CANCELED without a MOVED before it.
struct TouchPath
{
    const char* name;
    // Must not be empty, because the test reads both front() and back().
    std::vector<Vec2> points; // began at the first, moved through the middle ones, ended at the last
    // Moves outside the button still count as MOVED once the touch began inside; a touch that
    // began outside expects nothing, even if it later enters.
    std::vector<TouchEventType> expected;
};

// Uses WithParamInterface because ButtonTest already brings in the gtest base class; TestWithParam
// would add a second one.
class ButtonTouchPathTest : public ButtonTest, public ::testing::WithParamInterface<TouchPath>
{
};

TEST_P(ButtonTouchPathTest, EndedOnlyWhenReleasedInside)
{
    const TouchPath& path = GetParam();
    touch(TouchPhase::Began, path.points.front());
    // Skips the first and last points. Three points give one Moved, at index 1; two points give
    // none. Writing i + 1 < size avoids the unsigned wrap that size - 1 would have at zero.
    for (std::size_t i = 1; i + 1 < path.points.size(); ++i)
        touch(TouchPhase::Moved, path.points[i]);
    touch(TouchPhase::Ended, path.points.back());
    EXPECT_EQ(m_events, path.expected) << path.name;
}

using T = TouchEventType;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, ButtonTouchPathTest, ::testing::Values(
    TouchPath{"tap",                 {{100, 100}, {100, 100}},                     {T::BEGAN, T::ENDED}},
    TouchPath{"tap on the border",   {{80, 90}, {80, 90}},                         {T::BEGAN, T::ENDED}},
    TouchPath{"slide off",           {{100, 100}, {150, 100}, {150, 100}},         {T::BEGAN, T::MOVED, T::CANCELED}},
    TouchPath{"slide off and back",  {{100, 100}, {150, 100}, {110, 95}, {110, 95}},
                                                                                   {T::BEGAN, T::MOVED, T::MOVED, T::ENDED}},
    TouchPath{"released just out",   {{100, 100}, {121, 100}},                     {T::BEGAN, T::CANCELED}},
    TouchPath{"began outside",       {{150, 150}, {100, 100}, {100, 100}},         {}}));
// clang-format on

TEST_F(ButtonTest, ShowsThePressedPictureOnlyWhileHeldInside)
{
    EXPECT_EQ(m_button->getPictureName(), "normal.png");
    touch(TouchPhase::Began, {100, 100});
    EXPECT_EQ(m_button->getPictureName(), "pressed.png");
    // 80 points beyond the right edge. The touch is still held, so coming back inside must bring
    // the pressed picture back.
    touch(TouchPhase::Moved, {200, 100});
    EXPECT_EQ(m_button->getPictureName(), "normal.png");
    touch(TouchPhase::Moved, {101, 101});
    EXPECT_EQ(m_button->getPictureName(), "pressed.png");
    touch(TouchPhase::Ended, {101, 101});
    EXPECT_EQ(m_button->getPictureName(), "normal.png");
}

TEST_F(ButtonTest, DisabledButtonShowsItsDisabledPictureAndIgnoresTouches)
{
    m_button->setEnabled(false);
    EXPECT_EQ(m_button->getPictureName(), "disabled.png");
    tap({100, 100});
    EXPECT_TRUE(m_events.empty());
    m_button->setEnabled(true);
    tap({100, 100});
    EXPECT_EQ(m_events, (std::vector<TouchEventType>{T::BEGAN, T::ENDED}));
}

TEST_F(ButtonTest, DisablingWhileHeldCancelsTheTouch)
{
    touch(TouchPhase::Began, {100, 100});
    // Falls between Began and Ended. The sequence is compared only at the end, so the test
    // requires one CANCELED and no ENDED, but not which of the two calls sends it.
    m_button->setEnabled(false);
    touch(TouchPhase::Ended, {100, 100});
    EXPECT_EQ(m_events, (std::vector<TouchEventType>{T::BEGAN, T::CANCELED}));
}

TEST_F(ButtonTest, DimmedButtonStillWorks)
{
    // Brightness is separate from being enabled: a dimmed button still reports the full tap.
    m_button->setBright(false);
    EXPECT_FALSE(m_button->isBright());
    tap({100, 100});
    EXPECT_EQ(m_events, (std::vector<TouchEventType>{T::BEGAN, T::ENDED}));
}

TEST_F(ButtonTest, TouchDisabledButtonLetsTheTouchThroughToWhatIsBelow)
{
    // A second button under the first, drawn first.
    Button* below = Button::create("big.png");
    // Same centre as the top button, and at 80 x 60 it spans x 60..140, y 70..130, so the tap
    // point lies in both.
    below->setPosition(100, 100);
    std::vector<TouchEventType> belowEvents;
    below->addTouchEventListener([&](engine::Ref*, TouchEventType type) { belowEvents.push_back(type); });
    // The order of -1 puts it beneath m_button although it is added later.
    m_scene->addChild(below, -1);

    tap({100, 100});
    EXPECT_EQ(m_events.size(), 2u);
    EXPECT_TRUE(belowEvents.empty()); // the top button swallowed it

    // Forgets the first tap, so the check after the second one sees only new events.
    m_events.clear();
    m_button->setTouchEnabled(false);
    tap({100, 100});
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(belowEvents, (std::vector<TouchEventType>{T::BEGAN, T::ENDED}));
}

TEST_F(ButtonTest, HiddenButtonGetsNoTouches)
{
    m_button->setVisible(false);
    tap({100, 100});
    EXPECT_TRUE(m_events.empty());
}

TEST_F(ButtonTest, ContentSizeFollowsThePictureUntilFixed)
{
    EXPECT_EQ(m_button->getContentSize(), (engine::Size{40, 20}));
    m_button->loadTextureNormal("big.png");
    EXPECT_EQ(m_button->getContentSize(), (engine::Size{80, 60}));

    m_button->ignoreContentAdaptWithSize(false);
    // Centred at (100, 100), this spans 32.5..167.5 on both axes. The tap at (160, 160) is
    // therefore inside, though it would miss the 40 x 20 picture, which ends at x 120, y 110.
    m_button->setContentSize(engine::Size{135, 135});
    m_button->loadTextureNormal("normal.png");
    EXPECT_EQ(m_button->getContentSize(), (engine::Size{135, 135}));
    // The fixed size is also the touch area.
    tap({100 + 60, 100 + 60});
    EXPECT_EQ(m_events, (std::vector<TouchEventType>{T::BEGAN, T::ENDED}));
}

TEST_F(ButtonTest, PictureSizeIsPixelsOverTheContentScaleFactor)
{
    // Set before the button is created, so the 80 x 60 pixels of big.png are measured as 40 x 30
    // points.
    engine::Director::getInstance()->setContentScaleFactor(2.f);
    Button* button = Button::create("big.png");
    EXPECT_EQ(button->getContentSize(), (engine::Size{40, 30}));
}

TEST_F(ButtonTest, TitleIsACentredLabelChild)
{
    m_button->setTitleFontName(kTestFont);
    m_button->setTitleFontSize(6);
    m_button->setTitleText("PLAY");
    engine::Label* title = m_button->getTitleRenderer();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getParent(), m_button);
    // Half of the 40 x 20 content size, in the button's own coordinates rather than the scene's.
    EXPECT_EQ(title->getPosition(), (Vec2{20, 10}));
    EXPECT_FLOAT_EQ(title->getFontSize(), 6.f);
    EXPECT_EQ(m_button->getTitleText(), "PLAY");
    EXPECT_EQ(m_button->getDescriptionText(), "PLAY");
    m_button->setTitleColor(engine::Color3B{255, 0, 0});
    EXPECT_EQ(m_button->getTitleColor(), (engine::Color3B{255, 0, 0}));
}

TEST_F(ButtonTest, MissingPressedPictureShowsTheNormalOne)
{
    Button* button = Button::create("normal.png");
    // Well clear of the fixture's button, which ends at x 120, so only the new one is hit.
    button->setPosition(300, 100);
    m_scene->addChild(button);
    touch(TouchPhase::Began, {300, 100});
    EXPECT_EQ(button->getPictureName(), "normal.png");
    // Closes the touch so that none is left held when the test ends.
    touch(TouchPhase::Ended, {300, 100});
}

TEST_F(ButtonTest, ListenerMayRemoveTheButtonWhileItIsCalled)
{
    // Takes the place of the fixture's listener; if both ran, each event would be recorded twice
    // and the comparison below would fail.
    m_button->addTouchEventListener(
        [this](engine::Ref*, TouchEventType type)
        {
            // Recorded before the removal, after which neither this listener nor the test uses
            // m_button again.
            m_events.push_back(type);
            if (type == T::ENDED)
                m_button->removeFromParent();
        });
    tap({100, 100});
    // Runs a frame with the button gone before the results are checked.
    m_host.step();
    EXPECT_EQ(m_events, (std::vector<TouchEventType>{T::BEGAN, T::ENDED}));
    EXPECT_EQ(m_scene->getChildrenCount(), 0u);
}

} // namespace
