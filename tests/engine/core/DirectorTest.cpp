/*
 * Tests the director's main loop: scene changes, transitions, polling, how long a host may sleep
 * and whether a frame needs drawing. Probe scenes write their enter, exit, draw and release to a
 * journal, which is compared with the expected order. A scene change is queued until the next
 * frame, so tests ask for it, step the host and then look, often clearing the journal first to
 * leave out their setup. Tests that attach a local renderer or pollable detach it before they end,
 * since the director outlives it.
 */
#include "engine/core/Director.h"

#include "engine/actions/ActionInterval.h"
#include "engine/base/Pollable.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/LayerColor.h"
#include "support/HeadlessHost.h"
#include "support/Probe.h"
#include "support/RecordingRenderer.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace engine;
using probe::Journal;
using probe::ProbeScene;

namespace
{

class DirectorTest : public testing::Test
{
protected:
    ProbeScene* scene(const std::string& label) { return ProbeScene::create(label, &journal); }
    Director* director() { return Director::getInstance(); }

    Journal journal; // outlives the host, whose teardown releases the scenes
    test::HeadlessHost host;
};

TEST_F(DirectorTest, SceneChangesTakeEffectOnTheNextFrame)
{
    auto* menu = scene("menu");
    director()->runWithScene(menu);
    // The test goes through the director because host.runScene returns with the scene already
    // entered and would hide this state.
    EXPECT_EQ(director()->getRunningScene(), nullptr);
    host.step();
    EXPECT_EQ(director()->getRunningScene(), menu);
    EXPECT_EQ(journal, (Journal{"menu enter", "menu enterDone"}));
}

TEST_F(DirectorTest, PushKeepsTheSceneBelowAndPopBringsItBack)
{
    auto* menu = scene("menu");
    host.runScene(menu);
    journal.clear();

    director()->pushScene(scene("carousel"));
    host.step();
    // The lower scene exits but has no released entry, as the stack still holds it. On the way
    // back carousel is released last, once menu has entered.
    EXPECT_EQ(journal, (Journal{"menu exitStart", "menu exit", "carousel enter", "carousel enterDone"}));
    EXPECT_EQ(director()->getSceneCount(), 2u);

    journal.clear();
    director()->popScene();
    host.step();
    EXPECT_EQ(
        journal,
        (Journal{
            "carousel exitStart", "carousel exit", "menu enter", "menu enterDone", "carousel released"}));
    EXPECT_EQ(director()->getRunningScene(), menu);
}

TEST_F(DirectorTest, ReplaceReleasesTheOldSceneAfterTheNewOneEntered)
{
    host.runScene(scene("carousel"));
    journal.clear();
    director()->replaceScene(scene("question"));
    host.step();
    EXPECT_EQ(journal,
              (Journal{"carousel exitStart",
                       "carousel exit",
                       "question enter",
                       "question enterDone",
                       "carousel released"}));
    EXPECT_EQ(director()->getSceneCount(), 1u);
}

TEST_F(DirectorTest, PopToRootSceneReleasesEverythingAboveTheRoot)
{
    auto* menu = scene("menu");
    host.runScene(menu);
    director()->pushScene(scene("a"));
    host.step();
    director()->pushScene(scene("b"));
    host.step();
    journal.clear();

    director()->popToRootScene();
    host.step();
    EXPECT_EQ(director()->getRunningScene(), menu);
    EXPECT_EQ(director()->getSceneCount(), 1u);
    // Only b exits here: a had already exited when b was pushed, before the journal was cleared.
    // Both are released, in an order the test leaves open by sorting.
    EXPECT_EQ(probe::only(journal, "exit"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(probe::only(journal, "enter"), (std::vector<std::string>{"menu"}));
    auto released = probe::only(journal, "released");
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::string>{"a", "b"}));
}

TEST_F(DirectorTest, PoppingTheLastSceneEndsTheRun)
{
    host.runScene(scene("only"));
    director()->popScene();
    host.step();
    EXPECT_EQ(director()->getRunningScene(), nullptr);
    EXPECT_EQ(probe::only(journal, "released"), (std::vector<std::string>{"only"}));
}

// A back key that popped the last scene ended the game.
TEST_F(DirectorTest, GoingBackPopsOnceAndNeverTheLastScene)
{
    auto* menu = scene("menu");
    host.runScene(menu);
    director()->pushScene(scene("page"));
    host.step();

    // The first call queues the pop and returns true while page is still the running scene. The
    // second takes that pending pop into account, finds menu to be the last scene and refuses, so
    // two back keys in one frame cannot empty the stack.
    EXPECT_TRUE(director()->popSceneForBack());
    EXPECT_FALSE(director()->popSceneForBack()) << "the second back of the frame finds the menu";
    host.step();
    EXPECT_EQ(director()->getRunningScene(), menu);
    EXPECT_FALSE(director()->popSceneForBack());
    host.step();
    EXPECT_EQ(director()->getRunningScene(), menu);
    EXPECT_EQ(director()->getSceneCount(), 1u);
}

// ---- Transitions -------------------------------------------------------------------------------------

struct TransitionCase
{
    const char* name;
    // True puts the transition on top and keeps the old scene, false replaces it; this decides the
    // expected release and the final scene count.
    bool push;
    std::function<Scene*(float, Scene*)> make;
};

class TransitionOrderTest : public DirectorTest, public testing::WithParamInterface<TransitionCase>
{
};

TEST_P(TransitionOrderTest, ScenesEnterAndExitInOrderAndTheChangeTakesTheDuration)
{
    const TransitionCase& c = GetParam();
    auto* menu = scene("menu");
    host.runScene(menu);
    journal.clear();

    auto* next = scene("next");
    Scene* transition = c.make(1.5f, next);
    ASSERT_NE(transition, nullptr);
    if (c.push)
        director()->pushScene(transition);
    else
        director()->replaceScene(transition);
    // This frame starts the transition and does not count toward its 1.5 s, which are 90 frames:
    // after 89 more it still runs, and the 90th finishes it. In between both scenes are live: menu
    // has had its exitStart but not its exit, and next its enter but not its enterDone.
    host.step();
    EXPECT_TRUE(director()->isInTransition());
    EXPECT_EQ(journal, (Journal{"menu exitStart", "next enter"}));

    host.advance(1.5 - 1 / 60.0);
    EXPECT_TRUE(director()->isInTransition()) << "finished early";
    host.step();
    EXPECT_EQ(director()->getRunningScene(), next);
    EXPECT_FALSE(director()->isInTransition());

    Journal expected{"menu exitStart", "next enter", "menu exit", "next enterDone"};
    if (!c.push)
        expected.push_back("menu released");
    EXPECT_EQ(journal, expected);
    // The transition is a scene too, but once done it has given its place on the stack to next and
    // is not counted.
    EXPECT_EQ(director()->getSceneCount(), c.push ? 2u : 1u);

    if (c.push)
    {
        // The pushed-over scene is intact and comes back.
        director()->popScene();
        host.step();
        EXPECT_EQ(director()->getRunningScene(), menu);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Transitions, TransitionOrderTest, testing::Values(
    TransitionCase{"FadeReplace",  false, [](float seconds, Scene* s) { return TransitionFade::create(seconds, s, Color3B::WHITE); }},
    TransitionCase{"FadePush",     true,  [](float seconds, Scene* s) { return TransitionFade::create(seconds, s); }},
    TransitionCase{"TilesReplace", false, [](float seconds, Scene* s) { return TransitionFadeBL::create(seconds, s); }},
    TransitionCase{"TilesPush",    true,  [](float seconds, Scene* s) { return TransitionFadeBL::create(seconds, s); }}),
    [](const testing::TestParamInfo<TransitionCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(DirectorTest, TouchesAreIgnoredWhileATransitionRuns)
{
    host.runScene(scene("menu"));
    int touches = 0;
    // A listener of fixed priority belongs to no scene, so leaving menu does not silence it; the
    // running transition does. Returning true claims the touch.
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch*, Event*)
    {
        ++touches;
        return true;
    };
    director()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    director()->replaceScene(TransitionFade::create(1.f, scene("next")));
    host.step();
    host.tapAt({240, 160});
    EXPECT_EQ(touches, 0);
    host.advance(1.0);
    host.tapAt({240, 160});
    EXPECT_EQ(touches, 1);
}

TEST_F(DirectorTest, FadeDarkensToTheColourAtTheMidpointThenShowsTheNewScene)
{
    test::RecordingRenderer renderer;
    director()->setRenderer(&renderer);
    host.runScene(scene("menu"));
    auto* fade = TransitionFade::create(1.f, scene("next"), Color3B{0, 0, 255});
    director()->replaceScene(fade);
    host.step();

    // A fade of 1 s covers in its first half and uncovers in its second: at 0.25 s the overlay is
    // at half of 255, near 128, at 0.5 s at 255, and at 0.75 s near 128 again.
    host.advance(0.25);
    EXPECT_FALSE(fade->isShowingInScene());
    EXPECT_NEAR(fade->getOverlayOpacity(), 128, 2);
    journal.clear();
    renderer.clear();
    host.advance(0.25);
    EXPECT_TRUE(fade->isShowingInScene());
    EXPECT_EQ(fade->getOverlayOpacity(), 255);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "next draw"); // the frame at the midpoint shows the new scene
    ASSERT_FALSE(renderer.batches.empty());
    // The overlay is drawn over the scene, so it is the last batch, here in the full fade colour.
    EXPECT_EQ(renderer.batches.back().triangles[0].color, Color4B(0, 0, 255, 255));
    host.advance(0.25);
    EXPECT_NEAR(fade->getOverlayOpacity(), 128, 2);
    director()->setRenderer(nullptr);
}

TEST_F(DirectorTest, TiledFadeCoversFromTheBottomLeftThenUncoversInTheSameOrder)
{
    host.runScene(scene("menu"));
    auto* tiles = TransitionFadeBL::create(2.f, scene("next"));
    director()->replaceScene(tiles);
    host.step();
    const int right = TransitionFadeBL::kColumns - 1, top = TransitionFadeBL::kRows - 1;

    // Of the 2 s, the first covers and the second uncovers. At 0.4 s the sweep has begun at (0, 0)
    // and not reached the far corner; at 1.4 s it has begun to clear (0, 0) while the far corner
    // is still covered.
    host.advance(0.4);
    EXPECT_GT(tiles->getTileCoverage(0, 0), 0.f);
    EXPECT_EQ(tiles->getTileCoverage(right, top), 0.f);
    EXPECT_GE(tiles->getTileCoverage(0, 0), tiles->getTileCoverage(3, 2));
    EXPECT_FALSE(tiles->isShowingInScene());

    host.advance(0.6); // the midpoint: the outgoing scene is covered completely
    for (int row = 0; row <= top; ++row)
        for (int column = 0; column <= right; ++column)
            ASSERT_EQ(tiles->getTileCoverage(column, row), 1.f) << column << "," << row;
    EXPECT_TRUE(tiles->isShowingInScene());

    host.advance(0.4);
    EXPECT_LT(tiles->getTileCoverage(0, 0), 1.f);
    EXPECT_EQ(tiles->getTileCoverage(right, top), 1.f);

    // The overlay is drawn as tiles, over the scene being shown.
    test::RecordingRenderer renderer;
    director()->setRenderer(&renderer);
    journal.clear();
    director()->drawScene();
    EXPECT_EQ(probe::only(journal, "draw"), (std::vector<std::string>{"next"}));
    ASSERT_EQ(renderer.batches.size(), 1u);
    // A tile is two triangles with six corners, so the entries come in sixes, and more than six
    // means more than one tile.
    EXPECT_GT(renderer.batches[0].triangles.size(), 6u);
    EXPECT_EQ(renderer.batches[0].triangles.size() % 6, 0u);
    director()->setRenderer(nullptr);
}

// A scene change requested while a transition runs must not leave the incoming scene half-entered.
TEST_F(DirectorTest, SceneChangeDuringATransitionExitsBothScenesOfIt)
{
    host.runScene(scene("menu"));
    director()->replaceScene(TransitionFade::create(1.f, scene("next")));
    host.advance(0.3);
    journal.clear();
    auto* other = scene("other");
    director()->replaceScene(other);
    host.step();
    EXPECT_EQ(director()->getRunningScene(), other);
    auto exits = probe::only(journal, "exit");
    std::sort(exits.begin(), exits.end());
    // At 0.3 s menu has not had its exit and next has already entered, so both owe an exit when
    // other takes over.
    EXPECT_EQ(exits, (std::vector<std::string>{"menu", "next"}));
    auto released = probe::only(journal, "released");
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::string>{"menu", "next"}));
    // The transition turned touches off and, cut short, has to turn them on again, or other would
    // get none.
    EXPECT_TRUE(director()->getEventDispatcher()->isTouchDispatchEnabled());
}

// ---- Main loop and screen ----------------------------------------------------------------------------

class CountingPollable final : public Pollable
{
public:
    void poll() override
    {
        ++polls;
        // An empty std::function throws when called, so the hook is tested first. The count goes
        // up before it, so a poll that removes the object is counted too.
        if (onPoll)
            onPoll();
    }
    int polls = 0;
    std::function<void()> onPoll;
};

TEST_F(DirectorTest, PollablesArePolledOncePerFrameAndMayLeaveDuringAPoll)
{
    CountingPollable first, second;
    // Leaves the list while the director is going through it. Its neighbour must not be skipped
    // for that: second gets 3 polls in 3 frames, not 2, and not 6 for having been added twice.
    first.onPoll = [&] { director()->removePollable(&first); };
    director()->addPollable(&first);
    director()->addPollable(&second);
    director()->addPollable(&second); // registered once
    host.advance(3 / 60.0);
    EXPECT_EQ(first.polls, 1);
    EXPECT_EQ(second.polls, 3);
    director()->removePollable(&second);
    host.step();
    EXPECT_EQ(second.polls, 3);
}

// What a host that sleeps on a still screen may sleep for: nothing due is forever, a timer or a
// stepped action the time to it, anything that moves every frame (an action, a service with work
// in flight, a scene change) no time at all.
TEST_F(DirectorTest, AStillSceneAsksForNoFrameAndEachMotionForItsOwn)
{
    auto* menu = scene("menu");
    host.runScene(menu);
    EXPECT_EQ(director()->secondsUntilNextFrame(), std::numeric_limits<double>::infinity());

    menu->scheduleOnce([](float) {}, 2.f, "later");
    EXPECT_NEAR(director()->secondsUntilNextFrame(), 2.0, 1e-6);

    auto* glow = Node::create();
    menu->addChild(glow);
    auto* turning = RepeatForever::create(RotateBy::create(45, 360));
    turning->setStepInterval(0.5f);
    glow->runAction(turning);
    host.advance(0.2);
    // The nearest due time wins: after 0.2 s the timer has 1.8 s left, but the action has 0.5 -
    // 0.2 = 0.3 s to its next step.
    EXPECT_NEAR(director()->secondsUntilNextFrame(), 0.3, 1e-4);

    CountingPollable busy;
    director()->addPollable(&busy);
    // Being registered is enough here: the class overrides poll alone, and with it in the list the
    // director wants the next frame at once.
    EXPECT_EQ(director()->secondsUntilNextFrame(), 0.0);
    director()->removePollable(&busy);
    host.step();
    EXPECT_NEAR(director()->secondsUntilNextFrame(), 0.3 - 1.0 / 60, 1e-4);

    director()->replaceScene(scene("carousel"));
    EXPECT_EQ(director()->secondsUntilNextFrame(), 0.0);
    host.step();
    auto* card = Node::create();
    director()->getRunningScene()->addChild(card);
    // With no step interval set, the action moves on each frame and leaves no time to sleep.
    card->runAction(MoveBy::create(1.f, Vec2{10, 0}));
    EXPECT_EQ(director()->secondsUntilNextFrame(), 0.0);
}

TEST_F(DirectorTest, ASteppedActionKeepsItsPaceButMovesOnlyAtItsSteps)
{
    host.runScene(scene("menu"));
    auto* glow = Node::create();
    director()->getRunningScene()->addChild(glow);
    auto* turning = RepeatForever::create(RotateBy::create(45, 360));
    turning->setStepInterval(1.f / 15.f);
    glow->runAction(turning);
    int moves = 0;
    float last = glow->getRotation();
    for (int frame = 0; frame < 60; ++frame)
    {
        host.step();
        moves += glow->getRotation() != last ? 1 : 0;
        last = glow->getRotation();
    }
    // A step of 1/15 s is four frames, so 60 frames give 15 moves. The pace is that of the whole
    // turn: 360 degrees in 45 s is 8 a second, or about 0.53 a step.
    EXPECT_EQ(moves, 15);
    EXPECT_NEAR(glow->getRotation(), 8.f, 1e-3f);
}

// The look a sleeping host takes before drawing: a frame is new when anything drawn moved, changed
// or came or went, and the area names where, before and after.
TEST_F(DirectorTest, AFrameChangesOnlyWhenItWouldDrawSomethingElseAndSaysWhere)
{
    test::RecordingRenderer renderer;
    auto* menu = scene("menu");
    host.runScene(menu);
    auto* box = LayerColor::create(Color4B(200, 0, 0, 255), 20, 20);
    box->setPosition(10, 10);
    menu->addChild(box);
    EXPECT_FALSE(director()->frameChanged()) << "nothing to draw into";

    director()->setRenderer(&renderer);
    EXPECT_TRUE(director()->frameChanged());
    EXPECT_FALSE(director()->changedArea().has_value()) << "the first frame is drawn whole";
    // Drawing makes this frame the one that later looks are compared with, which is why the next
    // answer is false.
    director()->drawScene();
    EXPECT_FALSE(director()->frameChanged());

    box->setPosition(50, 10);
    ASSERT_TRUE(director()->frameChanged());
    ASSERT_TRUE(director()->changedArea().has_value());
    // The area joins the old and the new place: the box went from x 10..30 to 50..70, so the area
    // spans 10..70, 60 wide, and the height stays 20.
    EXPECT_EQ(*director()->changedArea(), Rect(10, 10, 60, 20));
    director()->drawScene();

    box->setOpacity(100);
    EXPECT_TRUE(director()->frameChanged());
    director()->drawScene();
    menu->addChild(LayerColor::create(Color4B(0, 0, 200, 255), 5, 5));
    EXPECT_TRUE(director()->frameChanged());
    EXPECT_FALSE(director()->changedArea().has_value()) << "a draw more: the frames do not line up";
    director()->drawScene();

    // A draw into another renderer (a screenshot) leaves the next look unsure of what is shown.
    test::RecordingRenderer screenshot;
    director()->setRenderer(&screenshot);
    director()->drawScene();
    director()->setRenderer(&renderer);
    EXPECT_TRUE(director()->frameChanged());
    director()->drawScene();
    director()->setNeedsRedraw();
    EXPECT_TRUE(director()->frameChanged());
    director()->setRenderer(nullptr);
}

TEST_F(DirectorTest, ScreenMetricsComeFromTheView)
{
    // The host's 1200 x 800 frame is 3:2, so all of 480 x 320 shows.
    EXPECT_EQ(director()->getWinSize(), (Size{480, 320}));
    EXPECT_EQ(director()->getVisibleSize(), (Size{480, 320}));
    EXPECT_EQ(director()->getVisibleOrigin(), (Vec2{0, 0}));
    director()->setContentScaleFactor(2048.f / 480.f);
    EXPECT_FLOAT_EQ(director()->getContentScaleFactor(), 2048.f / 480.f);
    director()->setContentScaleFactor(0.f); // ignored
    EXPECT_FLOAT_EQ(director()->getContentScaleFactor(), 2048.f / 480.f);
    EXPECT_EQ(Scene::create()->getContentSize(), (Size{480, 320}));
}

TEST(DirectorLifetime, DestroyingTheInstanceLeavesNothingForTheNext)
{
    Journal journal;
    {
        // The inner block ends the host's life inside the test, and the director's with it, while
        // the journal outside can still take the release entry.
        test::HeadlessHost host;
        host.runScene(ProbeScene::create("scene", &journal));
        auto* node = Node::create();
        node->schedule([](float) {}, 0.f, "tick");
        Director::getInstance()->getRunningScene()->addChild(node);
        // Neither this listener nor the timer above is removed by hand, so the zero counts below
        // depend on the teardown alone.
        Director::getInstance()->getEventDispatcher()->addCustomEventListener("e", [](EventCustom*) {});
    }
    EXPECT_EQ(probe::only(journal, "released"), (std::vector<std::string>{"scene"}));
    EXPECT_EQ(Director::peekInstance(), nullptr);
    test::HeadlessHost fresh;
    EXPECT_EQ(Director::getInstance()->getRunningScene(), nullptr);
    EXPECT_EQ(Director::getInstance()->getEventDispatcher()->getListenerCount(), 0u);
    EXPECT_EQ(Director::getInstance()->getScheduler()->getCallbackCount(), 0u);
}

} // namespace
