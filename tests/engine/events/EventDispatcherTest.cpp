/*
 * Drives the event dispatcher through a headless host and compares a shared string log with the
 * expected order of callbacks. Touch tests place pads in a running scene, each pad logging what
 * its listener hears, then tap through the host or dispatch phases by hand. Custom event tests
 * register callbacks under a name, by priority or bound to a node, and dispatch to them. Several
 * tests change listeners, nodes or scenes during or between dispatches, and step the host where a
 * removed node has to be destroyed first.
 */
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/events.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace engine;

namespace
{

// A touchable square and the journal of the touches it saw ("began", "moved", "ended", ...).
struct Pad
{
    // Both pointers are borrowed; a test that takes the node out of the scene and still needs it
    // must retain it.
    Node* node = nullptr;
    EventListenerTouchOneByOne* listener = nullptr;
};

class EventDispatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scene = Scene::create();
        host.runScene(scene);
    }

    EventDispatcher& dispatcher() { return *Director::getInstance()->getEventDispatcher(); }

    // A 100 x 100 node at (x, y) whose listener claims touches on it, like a button.
    Pad addPad(const std::string& name, float x, float y, int z, bool swallow, Node* parent = nullptr)
    {
        Pad pad;
        pad.node = Node::create();
        // The tap points rely on the position being the square's lower-left corner: a pad at (50,
        // 50) covers 50 to 150 on both axes, so it contains (75, 75) but not (25, 25).
        pad.node->setContentSize({100, 100});
        pad.node->setPosition(x, y);
        (parent ? parent : scene)->addChild(pad.node, z);
        pad.listener = EventListenerTouchOneByOne::create();
        pad.listener->setSwallowTouches(swallow);
        Node* node = pad.node;
        // The return value is the claim: true makes this listener receive the later phases of the
        // touch, false leaves it out of them. The name and node pointer are captured by value
        // because the callback outlives this call.
        pad.listener->onTouchBegan = [this, name, node](Touch* touch, Event*)
        {
            const bool hit = node->hitTest(touch->getLocation());
            log.push_back(name + (hit ? " began" : " passed"));
            return hit;
        };
        pad.listener->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + " moved"); };
        pad.listener->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + " ended"); };
        pad.listener->onTouchCancelled = [this, name](Touch*, Event*) { log.push_back(name + " cancelled"); };
        // Binding to the node gives the listener its place by drawing order and ties its
        // registration to the node's life.
        dispatcher().addEventListenerWithSceneGraphPriority(pad.listener, pad.node);
        return pad;
    }

    // Declared before the host so that it is destroyed after it; callbacks that are still
    // registered while the host goes down refer to this log.
    std::vector<std::string> log;
    test::HeadlessHost host;
    Scene* scene = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(EventDispatcherTest, TopmostNodeHearsFirstAndSwallowingStopsTheTouch)
{
    addPad("below", 0, 0, 1, true);
    addPad("above", 50, 50, 2, true);
    host.tapAt({75, 75}); // on both
    EXPECT_EQ(log, (Log{"above began", "above ended"}));

    log.clear();
    host.tapAt({25, 25}); // only on the lower one: the upper passes
    EXPECT_EQ(log, (Log{"above passed", "below began", "below ended"}));
}

TEST_F(EventDispatcherTest, DrawingOrderNotAdditionOrderDecides)
{
    Node* back = Node::create();
    scene->addChild(back, 5);
    Node* front = Node::create();
    scene->addChild(front, 10);
    // The pads' own z values do not settle this: inFront and atBack both have 0. Their parents do,
    // 10 against 5, so inFront is asked first although atBack was added later.
    addPad("inFront", 0, 0, 0, true, front); // registered first but drawn later
    addPad("atBack", 0, 0, 0, true, back);
    addPad("childOfBack", 0, 0, -1, true, back); // drawn before its parent's other children
    host.tapAt({10, 10});
    EXPECT_EQ(log, (Log{"inFront began", "inFront ended"}));

    // Hiding the parent is enough to take inFront out. Of the two left, atBack has z 0 and
    // childOfBack z -1, so atBack is the later drawn and swallows the tap.
    front->setVisible(false);
    log.clear();
    host.tapAt({10, 10});
    EXPECT_EQ(log, (Log{"atBack began", "atBack ended"}));
}

TEST_F(EventDispatcherTest, WithoutSwallowingEveryClaimerGetsTheWholeTouch)
{
    addPad("below", 0, 0, 1, false);
    addPad("above", 0, 0, 2, false);
    auto& d = dispatcher();
    // The touch id, 1 here, ties the three phases together. The log runs phase by phase, with the
    // upper pad ahead in all three.
    d.dispatchTouch(TouchPhase::Began, 1, {10, 10});
    d.dispatchTouch(TouchPhase::Moved, 1, {20, 20});
    d.dispatchTouch(TouchPhase::Ended, 1, {20, 20});
    EXPECT_EQ(
        log, (Log{"above began", "below began", "above moved", "below moved", "above ended", "below ended"}));
}

TEST_F(EventDispatcherTest, MovesAndTheEndGoOnlyToTheClaimer)
{
    addPad("left", 0, 0, 1, true);
    addPad("right", 200, 0, 1, true);
    auto& d = dispatcher();
    // Both pads have z 1, so the one added later counts as drawn on top: right is asked first,
    // misses, and left claims the touch.
    d.dispatchTouch(TouchPhase::Began, 4, {10, 10});
    d.dispatchTouch(TouchPhase::Moved, 4, {250, 10}); // slides onto the other pad
    d.dispatchTouch(TouchPhase::Ended, 4, {250, 10});
    d.dispatchTouch(TouchPhase::Ended, 4, {250, 10}); // a stray second end is ignored
    EXPECT_EQ(log, (Log{"right passed", "left began", "left moved", "left ended"}));
}

TEST_F(EventDispatcherTest, HiddenAncestorsAndNodesOffStageHearNothing)
{
    Node* panel = Node::create();
    scene->addChild(panel);
    addPad("inPanel", 0, 0, 1, true, panel);
    Pad loose = addPad("loose", 200, 0, 1, true);

    panel->setVisible(false);
    host.tapAt({10, 10});
    EXPECT_EQ(log, (Log{"loose passed"})); // the hidden pad is not even asked

    log.clear();
    // The extra reference keeps the node alive while it has no parent. It is given back once the
    // scene holds the node again.
    loose.node->retain();
    loose.node->removeFromParentAndCleanup(false);
    host.tapAt({210, 10});
    EXPECT_TRUE(log.empty());
    // The listener is not registered again: being back in the running scene is enough for the
    // node's pad to hear taps.
    scene->addChild(loose.node);
    loose.node->release();
    host.tapAt({210, 10});
    EXPECT_EQ(log, (Log{"loose began", "loose ended"}));
}

TEST_F(EventDispatcherTest, FixedPrioritiesSurroundTheSceneGraph)
{
    addPad("pad", 0, 0, 1, false);
    // These listeners return false, so they are logged once per tap and hear nothing of its end.
    auto fixed = [this](const std::string& name, int priority)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [this, name](Touch*, Event*)
        {
            log.push_back(name);
            return false;
        };
        dispatcher().addEventListenerWithFixedPriority(listener, priority);
    };
    fixed("plus2", 2);
    fixed("minus1", -1);
    fixed("plus1", 1);
    fixed("minus5", -5);
    host.tapAt({10, 10});
    // Priorities run in ascending order with the scene graph between the negative and the positive
    // ones. The pad must not swallow, or plus1 and plus2 would not be reached.
    EXPECT_EQ(log, (Log{"minus5", "minus1", "pad began", "plus1", "plus2", "pad ended"}));
}

TEST_F(EventDispatcherTest, RemovedNodeHearsNoMoreAndItsDestructionUnregisters)
{
    Pad pad = addPad("pad", 0, 0, 1, true);
    EXPECT_EQ(dispatcher().getListenerCount(), 1u);
    dispatcher().dispatchTouch(TouchPhase::Began, 1, {10, 10});
    pad.node->removeFromParent(); // mid-touch: the button must not act on the end
    dispatcher().dispatchTouch(TouchPhase::Ended, 1, {10, 10});
    EXPECT_EQ(log, (Log{"pad began"}));
    // Removing the node leaves its listener registered until the node is destroyed, so the count
    // is checked after a step and not before it.
    host.step(); // the frame ends, the pool lets go of the node
    EXPECT_EQ(dispatcher().getListenerCount(), 0u);
}

TEST_F(EventDispatcherTest, ListenerRemovingItselfAndOthersMidDispatchIsSafe)
{
    Pad above = addPad("above", 0, 0, 2, false);
    Pad below = addPad("below", 0, 0, 1, false);
    // Replaces the pad's own callback. Capturing the two pads by reference is fine because the tap
    // below runs while they are still in scope.
    above.listener->onTouchBegan = [&](Touch*, Event*)
    {
        log.push_back("above began");
        dispatcher().removeEventListener(above.listener);
        // The lower pad was registered when this touch began and comes next in order; its absence
        // from the log shows that a removal counts within the running dispatch.
        dispatcher().removeEventListener(below.listener);
        return false;
    };
    host.tapAt({10, 10});
    EXPECT_EQ(log, (Log{"above began"}));
    EXPECT_EQ(dispatcher().getListenerCount(), 0u);
}

TEST_F(EventDispatcherTest, TapHelperHitsTheNodesCentreInDesignCoordinates)
{
    Pad pad = addPad("pad", 300, 200, 1, true);
    pad.node->setScale(0.5f);
    EXPECT_TRUE(host.tap(pad.node));
    EXPECT_EQ(log, (Log{"pad began", "pad ended"}));
    // Without a node there is no centre to aim at, and the helper reports that as false.
    EXPECT_FALSE(host.tap(nullptr));
}

// ---- Custom events -----------------------------------------------------------------------------------

TEST_F(EventDispatcherTest, CustomEventsReachListenersOfTheirNameByPriority)
{
    auto& d = dispatcher();
    // A local can serve as the payload because the dispatch calls the listeners before it returns,
    // as the log check straight after it shows.
    int payload = 42;
    d.addCustomEventListener(
        "fb_login_successful", [&](EventCustom*) { log.push_back("second"); }, 2);
    // No priority is given here, and the expected order places this listener ahead of priority 1.
    // Registration order is second, first, also first, so the result can't come from that.
    d.addCustomEventListener(
        "fb_login_successful",
        [&](EventCustom* e)
        { log.push_back("first " + std::to_string(*static_cast<int*>(e->getUserData()))); });
    d.addCustomEventListener("other", [&](EventCustom*) { log.push_back("other"); });
    d.addCustomEventListener(
        "fb_login_successful", [&](EventCustom*) { log.push_back("also first"); }, 1);

    d.dispatchCustomEvent("fb_login_successful", &payload);
    EXPECT_EQ(log, (Log{"first 42", "also first", "second"}));

    log.clear();
    d.removeCustomEventListeners("fb_login_successful");
    d.dispatchCustomEvent("fb_login_successful");
    EXPECT_TRUE(log.empty());
}

TEST_F(EventDispatcherTest, NodeBoundCustomListenersHearOnlyWhileTheirSceneIsShownAndDieWithTheNode)
{
    auto& d = dispatcher();
    // Passes a node where other calls pass a priority, which binds the listener to that node's
    // scene, visibility and lifetime.
    const auto listenOn = [&](Node* node, const std::string& name)
    {
        d.addCustomEventListener(
            "key", [this, name](EventCustom*) { log.push_back(name); }, node);
    };
    Node* page = Node::create();
    scene->addChild(page);
    listenOn(page, "page");
    Scene* next = Scene::create();
    Node* pushed = Node::create();
    next->addChild(pushed);
    // Registered while its scene has not been shown yet, so the first dispatch must skip it.
    listenOn(pushed, "pushed");
    d.addCustomEventListener("key", [this](EventCustom*) { log.push_back("fixed"); });

    d.dispatchCustomEvent("key");
    EXPECT_EQ(log, (Log{"page", "fixed"}));

    // Both scenes run during the transition; neither is the one shown.
    Director::getInstance()->pushScene(TransitionFade::create(1.f, next));
    // Half of the one-second fade, which leaves the director in the middle of the transition.
    host.advance(0.5);
    // These three conditions give the next result its meaning: both nodes are running, so running
    // alone does not let a bound listener hear the event.
    ASSERT_TRUE(Director::getInstance()->isInTransition());
    ASSERT_TRUE(page->isRunning());
    ASSERT_TRUE(pushed->isRunning());
    log.clear();
    d.dispatchCustomEvent("key");
    EXPECT_EQ(log, (Log{"fixed"}));

    // Goes past the end of the fade, 1.5 s after the push, so the pushed scene is now the one
    // shown.
    host.advance(1.0);
    log.clear();
    d.dispatchCustomEvent("key");
    EXPECT_EQ(log, (Log{"pushed", "fixed"}));

    Director::getInstance()->popScene();
    // The popped scene and its node are destroyed by this step. Of the three listeners, page and
    // fixed remain.
    host.step();
    EXPECT_EQ(d.getListenerCount(), 2u) << "the pushed scene's node took its listener along";
    page->setVisible(false);
    log.clear();
    d.dispatchCustomEvent("key");
    EXPECT_EQ(log, (Log{"fixed"}));
    page->setVisible(true);
    log.clear();
    d.dispatchCustomEvent("key");
    EXPECT_EQ(log, (Log{"page", "fixed"}));

    // The second way a bound listener goes: its node leaves a scene that stays. After the step
    // just the fixed listener is left.
    page->removeFromParent();
    host.step();
    EXPECT_EQ(d.getListenerCount(), 1u);
    log.clear();
    d.dispatchCustomEvent("key");
    EXPECT_EQ(log, (Log{"fixed"}));
}

TEST_F(EventDispatcherTest, ListenersAddedDuringADispatchHearTheNextOne)
{
    auto& d = dispatcher();
    d.addCustomEventListener("ping",
                             [&](EventCustom*)
                             {
                                 log.push_back("old");
                                 // True in the first dispatch alone, when the log holds just this
                                 // "old". Without the test the second dispatch would register
                                 // another listener.
                                 if (log.size() == 1)
                                     d.addCustomEventListener("ping",
                                                              [&](EventCustom*) { log.push_back("new"); });
                             });
    d.dispatchCustomEvent("ping");
    EXPECT_EQ(log, (Log{"old"}));
    d.dispatchCustomEvent("ping");
    EXPECT_EQ(log, (Log{"old", "old", "new"}));
}

TEST_F(EventDispatcherTest, ListenerMayRemoveItselfAndDispatchAgainFromItsCallback)
{
    auto& d = dispatcher();
    // Captured by reference and filled in after the callback is made, since the listener does not
    // exist until the call returns.
    EventListenerCustom* once = nullptr;
    once = d.addCustomEventListener("ping",
                                    [&](EventCustom*)
                                    {
                                        log.push_back("once");
                                        d.removeEventListener(
                                            once); // releases the listener whose callback is running
                                        // Removal has to come first, or the nested dispatch would
                                        // call this callback again without end. Here the nested
                                        // one logs "always", then the outer one goes on and logs
                                        // it a second time. The captures are read after the
                                        // removal, so the running callback must outlive its own
                                        // registration.
                                        d.dispatchCustomEvent("ping");
                                    });
    d.addCustomEventListener(
        "ping", [&](EventCustom*) { log.push_back("always"); }, 5);
    d.dispatchCustomEvent("ping");
    EXPECT_EQ(log, (Log{"once", "always", "always"}));
}

TEST_F(EventDispatcherTest, StopPropagationKeepsLaterListenersOut)
{
    auto& d = dispatcher();
    d.addCustomEventListener(
        "e",
        [&](EventCustom* e)
        {
            log.push_back("first");
            // Takes effect after this callback returns: priority 1 runs, and priority 2 is dropped
            // for this event.
            e->stopPropagation();
        },
        1);
    d.addCustomEventListener(
        "e", [&](EventCustom*) { log.push_back("second"); }, 2);
    d.dispatchCustomEvent("e");
    EXPECT_EQ(log, (Log{"first"}));
}

} // namespace
