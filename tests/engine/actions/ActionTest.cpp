/*
 * Drives engine actions through a headless host that moves time on in frames of a sixtieth of a
 * second, or in one long frame on request, and checks what they did to their nodes. A table covers
 * the interval actions: each row builds an action, reads back one property and is checked a frame
 * early, on the last frame and half a second later. The tests after it cover callbacks inside
 * sequences, frames that cross several actions, stopping, cloning and tags. The last two do
 * without the scene fixture and check the factories' arguments and the bare easing functions.
 */
#include "engine/actions.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "support/HeadlessHost.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace engine;

namespace
{

// A node with a percentage, as the radial progress timer has.
class Gauge final : public Node, public ProgressTarget
{
public:
    static Gauge* create()
    {
        // The caller gets a pointer it does not own, so the test adds the gauge to the scene at
        // once and lets the tree keep it.
        auto* gauge = new Gauge();
        gauge->autorelease();
        return gauge;
    }
    [[nodiscard]] float getPercentage() const override { return m_percentage; }
    void setPercentage(float percentage) override { m_percentage = percentage; }

private:
    float m_percentage = 0.f;
};

// Gives each test an entered scene on a host of its own. The scene pointer is borrowed and goes
// with the host, so nothing here deletes it.
class ActionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        scene = Scene::create();
        host.runScene(scene);
    }
    Node* addNode()
    {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }

    test::HeadlessHost host;
    Scene* scene = nullptr;
};

// ---- Every interval action lands exactly on its end value at its duration --------------------------

struct EndValueCase
{
    const char* name;
    float duration;
    // A factory and not an action, because the rows are built when the tests are registered,
    // before a fixture has set up a host and a scene.
    std::function<Action*()> make;
    std::function<float(Node&)> read;
    // Compared without tolerance, so it has to be the very float the action arrives at. The Repeat
    // row therefore adds 1.1f to 20.f three times, rounding after each addition as three moves in
    // a row do.
    float end;
};

class EndValueTest : public ActionTest, public testing::WithParamInterface<EndValueCase>
{
};

TEST_P(EndValueTest, ReachesTheEndValueExactlyOnTheFrameTheDurationEnds)
{
    const EndValueCase& c = GetParam();
    Gauge* node = Gauge::create();
    // These starts differ from the rows' end values, so an action that did nothing fails. They
    // also tell a relative move from an absolute one: MoveBy of 0.1 from y = 20 has to end at
    // 20.1.
    node->setPosition(10, 20);
    node->setOpacity(100);
    node->setPercentage(25);
    scene->addChild(node);
    node->runAction(c.make());

    // Rounds to the nearest whole frame, because the float product may fall just under it: 0.7 s
    // is 42 frames. The test then runs 41, looks, and runs the 42nd.
    const auto frames = static_cast<int>(c.duration * 60.f + 0.5f);
    host.advance((frames - 1) / 60.0);
    EXPECT_NE(c.read(*node), c.end) << "finished a frame early";
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);

    host.step();
    EXPECT_EQ(c.read(*node), c.end);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

    host.advance(0.5);
    EXPECT_EQ(c.read(*node), c.end) << "moved after the end";
}

const auto x = [](Node& n) { return n.getPositionX(); };
const auto y = [](Node& n) { return n.getPositionY(); };
const auto scaleY = [](Node& n) { return n.getScaleY(); };
const auto rotation = [](Node& n) { return n.getRotation(); };
const auto opacity = [](Node& n) { return static_cast<float>(n.getOpacity()); };
// Read unwrapped: the OrbitCamera row starts at 270, turns by 90 and has to read 360, not 0.
const auto yaw = [](Node& n) { return n.getOrbitYaw(); };
const auto percent = [](Node& n) { return dynamic_cast<Gauge&>(n).getPercentage(); };

// clang-format off
INSTANTIATE_TEST_SUITE_P(IntervalActions, EndValueTest, testing::Values(
    EndValueCase{"MoveTo",        0.7f,  [] { return MoveTo::create(0.7f, {240.3f, 17.f}); },        x, 240.3f},
    EndValueCase{"MoveBy",        1.f,   [] { return MoveBy::create(1.f, {0, 0.1f}); },              y, 20.1f},
    EndValueCase{"ScaleTo",       0.2f,  [] { return ScaleTo::create(0.2f, 1.f, 0.3f); },            scaleY, 0.3f},
    EndValueCase{"RotateBy",      45.f,  [] { return RotateBy::create(45.f, 360.f); },               rotation, 360.f},
    EndValueCase{"FadeTo",        0.2f,  [] { return FadeTo::create(0.2f, 200); },                   opacity, 200},
    EndValueCase{"FadeOut",       1.f,   [] { return FadeOut::create(1.f); },                        opacity, 0},
    EndValueCase{"FadeIn",        0.5f,  [] { return FadeIn::create(0.5f); },                        opacity, 255},
    EndValueCase{"OrbitCamera",   0.25f, [] { return OrbitCamera::create(0.25f, 1, 0, 270, 90, 0, 0); }, yaw, 360},
    EndValueCase{"ProgressTo",    30.f,  [] { return ProgressTo::create(30.f, 100.f); },             percent, 100},
    EndValueCase{"ProgressFromTo", 0.5f, [] { return ProgressFromTo::create(0.5f, 80.f, 0.f); },     percent, 0},
    // the spring overshoots on the way but settles exactly on the end value
    EndValueCase{"EaseElasticOut", 0.2f, [] { return EaseElasticOut::create(ScaleTo::create(0.2f, 0.37f), 1.2f); }, scaleY, 0.37f},
    EndValueCase{"EaseElasticIn",  0.2f, [] { return EaseElasticIn::create(ScaleTo::create(0.2f, 0.f), 1.2f); },    scaleY, 0.f},
    EndValueCase{"SequenceOfMoves", 2.f, [] { return Sequence::create({MoveTo::create(0.7f, {50, 0}), MoveBy::create(1.3f, {7.7f, 0})}); }, x, 57.7f},
    EndValueCase{"Repeat",        1.5f,  [] { return Repeat::create(MoveBy::create(0.5f, {0, 1.1f}), 3); }, y, 20.f + 1.1f + 1.1f + 1.1f}),
    [](const testing::TestParamInfo<EndValueCase>& row) { return std::string(row.param.name); });
// clang-format on

// ---- Sequences ---------------------------------------------------------------------------------------

TEST_F(ActionTest, InstantActionsInASequenceRunInOrderOnTheSameFrame)
{
    Node* node = addNode();
    std::vector<std::string> calls;
    // The inner callback runs after mark has returned, so it copies the pointer; a reference to
    // the parameter would dangle by then.
    auto mark = [&](const char* what) { return CallFunc::create([&calls, what] { calls.push_back(what); }); };
    node->runAction(Sequence::create({mark("a"),
                                      Hide::create(),
                                      mark("b"),
                                      DelayTime::create(1.f),
                                      mark("c"),
                                      Show::create(),
                                      mark("d")}));

    // The delay starts within this frame and is credited with its time: 1 + 58 + 1 frames make the
    // 60 that end it.
    host.step();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(node->isVisible());

    host.advance(58 / 60.0);
    EXPECT_EQ(calls.size(), 2u);
    host.step(); // the 60th frame after the delay started: exactly one second
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(node->isVisible());
}

TEST_F(ActionTest, CallbackAfterAMoveSeesTheMoveFinished)
{
    Node* node = addNode();
    Vec2 seen{-1, -1};
    node->runAction(Sequence::create(
        {MoveTo::create(0.5f, {100, 50}), CallFuncN::create([&](Node* n) { seen = n->getPosition(); })}));
    host.advance(0.5);
    EXPECT_EQ(seen, (Vec2{100, 50}));
}

TEST_F(ActionTest, OneLongFrameRunsEverythingThatFellDueInOrder)
{
    Node* node = addNode();
    std::vector<float> seenX;
    node->runAction(Sequence::create({MoveTo::create(1.f, {10, 0}),
                                      CallFuncN::create([&](Node* n) { seenX.push_back(n->getPositionX()); }),
                                      MoveTo::create(1.f, {20, 0}),
                                      CallFuncN::create([&](Node* n) { seenX.push_back(n->getPositionX()); }),
                                      MoveTo::create(1.f, {30, 0})}));
    // The 2.5 s are shared out along the sequence: 1 s ends the first move at 10, 1 s the second
    // at 20, and the 0.5 s left takes the third to 25. Each callback has to see the end of its own
    // move, not the place where the frame ends.
    host.step(2.5f);
    EXPECT_EQ(seenX, (std::vector<float>{10, 20}));
    EXPECT_FLOAT_EQ(node->getPositionX(), 25.f); // half way through the last move
}

TEST_F(ActionTest, StoppingEverythingFromACallbackEndsTheSequenceThere)
{
    Node* node = addNode();
    bool after = false;
    node->runAction(Sequence::create({CallFuncN::create([](Node* n) { n->stopAllActions(); }),
                                      CallFunc::create([&] { after = true; }),
                                      MoveTo::create(1.f, {100, 0})}));
    // Started after the sequence and stopped by its callback in the first frame, before it has
    // moved, so y is still 0 at the end.
    auto* other = node->runAction(MoveTo::create(1.f, {0, 100}));
    ASSERT_NE(other, nullptr);
    host.advance(1.0);
    EXPECT_FALSE(after);
    EXPECT_EQ(node->getPosition(), (Vec2{0, 0}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// Found once: a node that removed itself in its own action callback was freed while still stepping.
TEST_F(ActionTest, CallbackMayRemoveItsOwnNodeFromTheTree)
{
    Node* node = addNode();
    bool reached = false;
    node->runAction(Sequence::create({CallFuncN::create([](Node* n) { n->removeFromParent(); }),
                                      CallFunc::create([&] { reached = true; })}));
    // This one has no end of its own, so the zero count below shows that leaving the tree dropped
    // it. The node may be gone by then, so the checks ask the scene and the action manager
    // instead.
    node->runAction(RepeatForever::create(RotateBy::create(1.f, 90.f)));
    host.advance(0.5);
    EXPECT_FALSE(reached);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SpawnRunsItsActionsSideBySideEachToItsOwnEnd)
{
    Node* node = addNode();
    node->runAction(Spawn::create({FadeOut::create(1.f), ScaleTo::create(0.5f, 0.f)}));
    // The scale is done at 0.5 s while the fade is half way, near 127, so the spawn still counts
    // as one running action until its longest member ends.
    host.advance(0.5);
    EXPECT_EQ(node->getScale(), 0.f);
    EXPECT_GT(node->getOpacity(), 100);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    host.advance(0.5);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RepeatForeverKeepsTheRhythmAcrossRuns)
{
    Node* node = addNode();
    node->runAction(RepeatForever::create(RotateBy::create(1.f, 360.f)));
    // Rotation adds up past a full turn: 2.5 runs of 360 make 900. The frame of 1.25 s then ends
    // the third run and puts the rest into the fourth, 3.75 * 360 = 1350; time lost at the
    // boundary would show as a smaller angle.
    host.advance(2.5);
    EXPECT_NEAR(node->getRotation(), 900.f, 0.01f);
    host.step(1.25f); // a long frame crosses a run boundary
    EXPECT_NEAR(node->getRotation(), 1350.f, 0.01f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
}

TEST_F(ActionTest, EachCloneRunsIndependently)
{
    Node* a = addNode();
    Node* b = addNode();
    b->setPosition(100, 0);
    // A pattern that is not run itself. Each clone takes its start from its own node, so the same
    // move ends at 0 + 10 and at 100 + 10.
    auto* move = MoveBy::create(1.f, {10, 0});
    a->runAction(move->clone());
    b->runAction(move->clone());
    host.advance(1.0);
    EXPECT_EQ(a->getPositionX(), 10.f);
    EXPECT_EQ(b->getPositionX(), 110.f);
}

TEST_F(ActionTest, ActionsAreFoundAndStoppedByTag)
{
    Node* node = addNode();
    Action* move = MoveTo::create(1.f, {100, 0});
    move->setTag(3);
    node->runAction(move);
    node->runAction(FadeOut::create(1.f));
    EXPECT_EQ(node->getActionByTag(3), move);
    host.advance(0.5);
    node->stopActionByTag(3);
    const float stoppedAt = node->getPositionX();
    host.advance(0.5);
    EXPECT_EQ(node->getPositionX(), stoppedAt);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_EQ(node->getActionByTag(3), nullptr);
}

TEST_F(ActionTest, OrbitCameraTurnsTheCardEdgeOnAtAQuarterTurn)
{
    Node* card = addNode();
    card->setContentSize({300, 200});
    card->runAction(Sequence::create({OrbitCamera::create(0.25f, 1, 0, 0, 90, 0, 0), Hide::create()}));
    // An eighth of a second is 7.5 frames, so the turn is at about 45 degrees, where a flat card
    // 300 wide measures about 300 * 0.707 = 212; the bounds leave room for the half frame.
    host.advance(0.125);
    const float halfWay = card->getWorldBoundingBox().size.width;
    EXPECT_GT(halfWay, 150.f);
    EXPECT_LT(halfWay, 300.f);
    host.advance(0.125);
    EXPECT_NEAR(card->getWorldBoundingBox().size.width, 0.f, 1e-3f);
    EXPECT_FALSE(card->isVisible());
}

TEST_F(ActionTest, ProgressActionsIgnoreNodesWithoutAPercentage)
{
    Node* node = addNode();
    // With no percentage to set, the action still runs out its 0.5 s and is removed.
    node->runAction(ProgressTo::create(0.5f, 100.f));
    host.advance(1.0);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST(ActionFactories, RejectInvalidArguments)
{
    test::HeadlessHost host;
    EXPECT_EQ(MoveTo::create(-1.f, {}), nullptr);
    // One null member turns the whole list down, and callers must be ready for a null result.
    EXPECT_EQ(Sequence::create({MoveTo::create(1.f, {}), nullptr}), nullptr);
    EXPECT_EQ(Spawn::create({nullptr}), nullptr);
    EXPECT_EQ(Repeat::create(nullptr, 2), nullptr);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(EaseElasticOut::create(nullptr), nullptr);
    EXPECT_EQ(CallFunc::create(nullptr), nullptr);
}

TEST(ElasticEasing, MeetsTheEndsAndOvershootsOnTheWay)
{
    for (float period : {0.3f, 1.2f})
    {
        // Exact at both ends for either period, since an ease that stopped near 1 would leave the
        // eased action short of its end value.
        EXPECT_EQ(easeElasticOut(0.f, period), 0.f);
        EXPECT_EQ(easeElasticOut(1.f, period), 1.f);
        EXPECT_EQ(easeElasticIn(0.f, period), 0.f);
        EXPECT_EQ(easeElasticIn(1.f, period), 1.f);
    }
    // Each extreme starts at the far end of 0..1 and the 99 samples leave both ends out, so the
    // checks pass only if a value outside that range turns up on the way.
    float highest = 0.f, lowest = 1.f;
    for (int i = 1; i < 100; ++i)
    {
        highest = std::max(highest, easeElasticOut(i / 100.f, 0.3f));
        lowest = std::min(lowest, easeElasticIn(i / 100.f, 0.3f));
    }
    EXPECT_GT(highest, 1.f);
    EXPECT_LT(lowest, 0.f);
}

} // namespace
