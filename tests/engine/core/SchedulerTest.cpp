/*
 * Checks when scheduled callbacks fire, what elapsed time they receive, and how they behave when
 * they change the schedule from inside a tick. Most tests schedule on a node in a running scene
 * and move time through the headless host, whose default frame is 1/60 s, so expected counts are
 * counts of frames. The last test drives a scheduler of its own without a host.
 */
#include "engine/core/Scheduler.h"

#include "engine/core/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace engine;

namespace
{

class SchedulerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scene = Scene::create();
        host.runScene(scene);
        // The node must be in the running scene, because callbacks of a node off stage do not
        // fire.
        node = Node::create();
        scene->addChild(node);
    }

    test::HeadlessHost host;
    // Plain pointers that own nothing: the scene keeps the node alive, so removing the node leaves
    // `node` dangling.
    Scene* scene = nullptr;
    Node* node = nullptr;
};

TEST_F(SchedulerTest, IntervalCallbackFiresOnTheFrameEachIntervalEnds)
{
    std::vector<unsigned> frames;
    node->schedule(
        [&](float elapsed)
        {
            // The callback receives its interval, not the 1/60 s of the frame that set it off.
            EXPECT_FLOAT_EQ(elapsed, 1.f);
            frames.push_back(Director::getInstance()->getTotalFrames());
        },
        1.f,
        "countdown");
    const unsigned start = Director::getInstance()->getTotalFrames();
    host.advance(3.0);
    // The first tick runs while the counter still reads `start`, so the 60th tick, which completes
    // the first second, reads start + 59.
    EXPECT_EQ(frames, (std::vector<unsigned>{start + 59, start + 119, start + 179}));
}

TEST_F(SchedulerTest, EveryFrameCallbackGetsTheFrameTime)
{
    std::vector<float> elapsed;
    node->schedule([&](float dt) { elapsed.push_back(dt); }, 0.f, "tick");
    host.step(0.02f);
    host.step(0.05f);
    // Exact comparison works because the frame time reaches the callback unchanged.
    EXPECT_EQ(elapsed, (std::vector<float>{0.02f, 0.05f}));
}

// A frame that took three seconds (the app was frozen) must not swallow countdown seconds.
TEST_F(SchedulerTest, LongFrameFiresOncePerIntervalDue)
{
    int seconds = 0;
    node->schedule(
        [&](float elapsed)
        {
            // Each catch-up call reports one interval; the 3.2 s of the frame are never passed on
            // as a lump.
            EXPECT_FLOAT_EQ(elapsed, 1.f);
            ++seconds;
        },
        1.f,
        "countdown");
    // Three whole intervals fit into 3.2 s, so this single step makes three calls.
    host.step(3.2f);
    EXPECT_EQ(seconds, 3);
    host.advance(0.8); // the 0.2 s left over counts towards the next second
    EXPECT_EQ(seconds, 4);
}

TEST_F(SchedulerTest, RepeatAndDelayBoundTheCalls)
{
    int calls = 0;
    // First call after 0.5 s, then two more every 0.25 s.
    node->schedule([&](float) { ++calls; }, 0.25f, 2, 0.5f, "limited");
    host.advance(0.49);
    EXPECT_EQ(calls, 0);
    host.advance(0.02);
    EXPECT_EQ(calls, 1);
    host.advance(1.0);
    // The calls fall at 0.5, 0.75 and 1.0 s. The repeat count of 2 does not include the first
    // call, hence 3 in all.
    EXPECT_EQ(calls, 3);
    // The entry removes itself after its last call.
    EXPECT_FALSE(node->isScheduled("limited"));
}

TEST_F(SchedulerTest, ScheduleOnceRunsOnceAfterItsDelay)
{
    int calls = 0;
    node->scheduleOnce([&](float) { ++calls; }, 1.f, "later");
    // One frame short of the delay; the step below supplies the 60th.
    host.advance(59 / 60.0);
    EXPECT_EQ(calls, 0);
    host.step();
    EXPECT_EQ(calls, 1);
    host.advance(2.0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(node->isScheduled("later"));
}

TEST_F(SchedulerTest, SchedulingTheSameKeyReplacesTheCallback)
{
    std::vector<std::string> calls;
    node->schedule([&](float) { calls.push_back("old"); }, 0.f, "key");
    node->schedule([&](float) { calls.push_back("new"); }, 0.f, "key");
    host.step();
    // Replacing happens at once, so the old callback does not get even one last call.
    EXPECT_EQ(calls, (std::vector<std::string>{"new"}));
}

// ---- Re-entrancy -------------------------------------------------------------------------------------

TEST_F(SchedulerTest, CallbackMayUnscheduleItselfAndOthersDuringTheTick)
{
    std::vector<std::string> calls;
    Node* other = Node::create();
    scene->addChild(other);
    node->schedule(
        [&](float)
        {
            calls.push_back("first");
            // Removes the entry whose function is running at this moment, so the scheduler must
            // keep the function alive until it returns.
            node->unschedule("first");
            other->unschedule("second"); // due in this same tick, must not run
        },
        0.f,
        "first");
    // Scheduled after "first", so it is still waiting in the tick when "first" cancels it.
    other->schedule([&](float) { calls.push_back("second"); }, 0.f, "second");
    host.advance(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_EQ(Director::getInstance()->getScheduler()->getCallbackCount(), 0u);
}

TEST_F(SchedulerTest, CallbackScheduledDuringATickStartsOnTheNextTick)
{
    std::vector<std::string> calls;
    node->scheduleOnce(
        [&](float)
        {
            calls.push_back("outer");
            node->schedule([&](float) { calls.push_back("inner"); }, 0.f, "inner");
            // The one-shot entry with this key is still running. Its removal afterwards must not
            // take the new entry of the same key with it.
            node->scheduleOnce([&](float) { calls.push_back("again"); }, 0.f, "outer"); // its own key
        },
        0.f,
        "outer");
    host.step();
    EXPECT_EQ(calls, (std::vector<std::string>{"outer"}));
    host.step();
    // Both new entries start one tick later, in the order they were scheduled.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "again"}));
}

TEST_F(SchedulerTest, CallbackMayRemoveItsOwnNode)
{
    int calls = 0;
    node->schedule(
        [&](float)
        {
            ++calls;
            node->removeFromParent(); // frees the node once the callback returns
        },
        0.f,
        "suicide");
    // Runs on for many frames after the removal, so a callback left behind would raise the count
    // or touch the freed node.
    host.advance(0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Director::getInstance()->getScheduler()->getCallbackCount(), 0u);
}

// ---- Pausing -----------------------------------------------------------------------------------------

TEST_F(SchedulerTest, StoppedAnimationStopsTicksUntilStartedAgain)
{
    int calls = 0;
    node->schedule([&](float) { ++calls; }, 0.f, "tick");
    Director::getInstance()->stopAnimation();
    host.advance(1.0);
    EXPECT_EQ(calls, 0);
    Director::getInstance()->startAnimation();
    host.advance(1.0);
    // The stopped second is not made up: 60 calls, not 120.
    EXPECT_EQ(calls, 60);
}

TEST_F(SchedulerTest, PausedNodeKeepsItsCallbacksForLater)
{
    int calls = 0;
    node->schedule([&](float) { ++calls; }, 0.5f, "half");
    node->pause();
    host.advance(1.0);
    EXPECT_EQ(calls, 0);
    node->resume();
    host.advance(1.0);
    // Time spent paused does not count towards the interval, so one second gives two calls rather
    // than a burst of four.
    EXPECT_EQ(calls, 2);
}

TEST(SchedulerTargets, TargetsAreIndependentAndUnscheduleAllHitsOneTarget)
{
    Scheduler scheduler;
    int a = 0, b = 0;
    // The scheduler only needs distinct addresses to tell targets apart; these integers are never
    // read.
    int targetA = 0, targetB = 0;
    scheduler.schedule([&](float) { ++a; }, &targetA, 0.f, false, "x");
    scheduler.schedule([&](float) { ++a; }, &targetA, 0.f, false, "y");
    scheduler.schedule([&](float) { ++b; }, &targetB, 0.f, false, "x");
    scheduler.update(0.1f);
    scheduler.unscheduleAllForTarget(&targetA);
    scheduler.update(0.1f);
    // "x" and "y" each ran once before the removal. The other target ran in both updates.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    // The same key under another target is a separate entry and survives.
    EXPECT_TRUE(scheduler.isScheduled("x", &targetB));
    EXPECT_FALSE(scheduler.isScheduled("x", &targetA));
}

} // namespace
