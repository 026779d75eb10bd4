/*
 * Exercises the scene graph's node: draw order, ownership, transforms, hit tests, opacity and
 * colour cascades, enter and exit, and the JSON dump. Probe nodes write their events to a shared
 * journal, which tests filter by event and compare as ordered lists, while drawing goes to a
 * recording renderer. The headless host runs frames on demand. Created nodes belong to a pool that
 * is drained when a frame ends, so a node needed after a step must have a parent or an extra
 * retain.
 */
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Layer.h"
#include "engine/scene/LayerColor.h"
#include "support/HeadlessHost.h"
#include "support/LogCapture.h"
#include "support/Probe.h"
#include "support/RecordingRenderer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

using namespace engine;
using probe::Journal;
using probe::ProbeNode;

namespace
{

constexpr float kTolerance = 1e-4f;

// Compares each component on its own. A failure is reported at these lines, not at the caller's.
void expectNear(Vec2 actual, Vec2 expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
}

class NodeTest : public testing::Test
{
protected:
    Journal journal; // outlives the host: nodes write to it while the host tears down
    test::HeadlessHost host;
};

} // namespace

// Children with negative z draw before their parent, those at zero or above after it. The three
// nodes at z 1 are added with others in between, so only a stable order gives a, b, c.
TEST_F(NodeTest, ChildrenDrawInZOrderAndEqualZKeepsOrderOfArrival)
{
    auto* parent = ProbeNode::create("parent", &journal);
    parent->addChild(ProbeNode::create("a", &journal), 1);
    parent->addChild(ProbeNode::create("back", &journal), -1);
    parent->addChild(ProbeNode::create("b", &journal), 1);
    parent->addChild(ProbeNode::create("front", &journal), 5);
    parent->addChild(ProbeNode::create("c", &journal), 1);
    auto* zero = ProbeNode::create("zero", &journal);
    parent->addChild(zero);

    test::RecordingRenderer renderer;
    parent->visit(renderer, Mat3::identity());
    EXPECT_EQ(probe::only(journal, "draw"),
              (std::vector<std::string>{"back", "parent", "zero", "a", "b", "c", "front"}));

    // A reorder is a new arrival in its z group.
    journal.clear();
    // Index 2 is "a" because the children are sorted by now: back, zero, a. In order of arrival it
    // would be "b".
    parent->reorderChild(parent->getChildren()[2], 1); // "a"
    // Setting z directly also counts as a new arrival, so "zero" lands behind "front" in the list
    // for z 5 and draws after it.
    zero->setLocalZOrder(5);
    parent->visit(renderer, Mat3::identity());
    EXPECT_EQ(probe::only(journal, "draw"),
              (std::vector<std::string>{"back", "parent", "b", "c", "a", "front", "zero"}));
}

TEST_F(NodeTest, InvisibleNodeSkipsItsWholeSubtree)
{
    auto* root = ProbeNode::create("root", &journal);
    auto* hidden = ProbeNode::create("hidden", &journal);
    hidden->addChild(ProbeNode::create("grandchild", &journal));
    root->addChild(hidden);
    root->addChild(ProbeNode::create("shown", &journal));
    // Only this node's own flag changes; the grandchild is still marked visible and is left out
    // because the visit never descends to it.
    hidden->setVisible(false);

    test::RecordingRenderer renderer;
    root->visit(renderer, Mat3::identity());
    EXPECT_EQ(probe::only(journal, "draw"), (std::vector<std::string>{"root", "shown"}));
}

TEST_F(NodeTest, LookupByNameAndTagFindsDirectChildren)
{
    auto* parent = Node::create();
    auto* first = Node::create();
    auto* second = Node::create();
    parent->addChild(first, 0, "title");
    parent->addChild(second, 0, 7);
    EXPECT_EQ(parent->getChildByName("title"), first);
    EXPECT_EQ(parent->getChildByTag(7), second);
    EXPECT_EQ(parent->getChildByName("missing"), nullptr);
    EXPECT_EQ(parent->getChildByTag(8), nullptr);

    parent->removeChildByTag(7);
    EXPECT_EQ(parent->getChildByTag(7), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
}

TEST_F(NodeTest, AddChildRetainsAndRemovalReleases)
{
    auto* parent = Node::create();
    // The parent has no parent of its own, so without this the pool would free it in the step
    // below. The release at the end balances it.
    parent->retain();
    auto* child = ProbeNode::create("child", &journal);
    parent->addChild(child);
    host.step(); // drains the pool: only the parent's reference is left
    EXPECT_EQ(child->getReferenceCount(), 1u);
    EXPECT_EQ(child->getParent(), parent);

    child->removeFromParent();
    // The parent held the last reference, so the child is freed during the removal itself, with no
    // further frame.
    EXPECT_EQ(probe::only(journal, "released"), (std::vector<std::string>{"child"}));
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    parent->release();
}

TEST_F(NodeTest, UnattachedCreatedNodeIsFreedAtTheEndOfTheFrame)
{
    // Nothing retains the node, so the pool's reference is its only one and the next step ends its
    // life.
    ProbeNode::create("orphan", &journal);
    EXPECT_TRUE(probe::only(journal, "released").empty());
    host.step();
    EXPECT_EQ(probe::only(journal, "released"), (std::vector<std::string>{"orphan"}));
}

TEST_F(NodeTest, AnchorPositionAndIgnoreAnchorPlaceTheContent)
{
    auto* node = Node::create();
    node->setContentSize({100, 50});
    node->setAnchorPoint({0.5f, 0.5f});
    node->setPosition(200, 100);
    // The anchor sits at the position: 200 - 0.5 * 100 = 150 and 100 - 0.5 * 50 = 75.
    EXPECT_EQ(node->getBoundingBox(), Rect(150, 75, 100, 50));
    expectNear(node->convertToWorldSpace({0, 0}), {150, 75});

    // With the anchor ignored, the position places the lower-left corner instead.
    node->setIgnoreAnchorPointForPosition(true);
    EXPECT_EQ(node->getBoundingBox(), Rect(200, 100, 100, 50));
}

TEST_F(NodeTest, ScaleAndRotationTurnAboutTheAnchorClockwise)
{
    auto* node = Node::create();
    node->setContentSize({10, 10});
    node->setAnchorPoint({0.5f, 0.5f});
    node->setPosition(100, 100);
    node->setScale(2.f);
    const Rect box = node->getBoundingBox();
    // The doubled width of 20 is centred on x = 100, so the left edge is at 90.
    EXPECT_NEAR(box.origin.x, 90, kTolerance);
    EXPECT_NEAR(box.size.width, 20, kTolerance);

    node->setScale(1.f);
    node->setRotation(90.f);
    // With y up, a clockwise quarter turn takes the point right of the anchor to below it.
    expectNear(node->convertToWorldSpace({10, 5}), {100, 95});
    // The point above the anchor goes to its right. Together with the check before, this rules out
    // a mirrored turn as well as a counter-clockwise one.
    expectNear(node->convertToWorldSpace({5, 10}), {105, 100});
}

TEST_F(NodeTest, WorldAndNodeSpaceConversionsAreInverse)
{
    auto* parent = Node::create();
    parent->setPosition(40, 30);
    // Uneven scale above a rotated child produces a skew, so the round trip only works with a full
    // matrix inverse, not by undoing scale and rotation separately.
    parent->setScale(1.5f, 0.5f);
    parent->setRotation(30.f);
    auto* child = Node::create();
    child->setContentSize({20, 20});
    child->setAnchorPoint({0.5f, 0.5f});
    child->setPosition(10, -5);
    child->setRotation(-75.f);
    parent->addChild(child);

    for (const Vec2 p : {Vec2{0, 0}, Vec2{20, 0}, Vec2{3.5f, 17.f}})
        expectNear(child->convertToNodeSpace(child->convertToWorldSpace(p)), p);
    // The child's anchor sits at its position in the parent's space.
    expectNear(child->convertToWorldSpace({10, 10}), parent->convertToWorldSpace({10, -5}));
}

TEST_F(NodeTest, OrbitTurnNarrowsTheNodeUntilEdgeOnAndWholeTurnsAreFlat)
{
    auto* card = Node::create();
    card->setContentSize({200, 100});
    card->setPosition(100, 100);

    // Without perspective the width would be 200 * cos 60 = 100. The loose bounds leave room for
    // perspective, which enlarges the near side and shrinks the far one.
    card->setOrbitRotation(60.f, 0.f);
    const Rect turned = card->getWorldBoundingBox();
    EXPECT_LT(turned.size.width, 200.f);
    EXPECT_GT(turned.size.width, 50.f);
    EXPECT_NEAR(turned.getMidX(), 200.f, 30.f); // turns about its centre

    card->setOrbitRotation(90.f, 0.f);
    EXPECT_NEAR(card->getWorldBoundingBox().size.width, 0.f, kTolerance);
    // The point is the centre of the flat card, so the miss is due to the turn alone. Edge-on, the
    // card has no area and its transform cannot be inverted.
    EXPECT_FALSE(card->hitTest({200, 150})); // edge-on: nothing to touch

    card->setOrbitRotation(360.f, 0.f);
    // Compared exactly: a whole turn must leave no rounding residue from sine and cosine.
    EXPECT_EQ(card->getWorldBoundingBox(), Rect(100, 100, 200, 100));
    EXPECT_TRUE(card->hitTest({200, 150}));
}

// Found once: a wide card scaled down swung through the eye near edge-on and came out mirrored.
TEST_F(NodeTest, OrbitTurnOfAWideScaledCardNeverMirrorsIt)
{
    auto* card = Node::create();
    card->setContentSize({800, 200});
    card->setScale(0.5f);
    // The angles close in on edge-on, where the projection is most fragile.
    for (float yaw : {30.f, 60.f, 80.f, 89.f})
    {
        card->setOrbitRotation(yaw, 0.f);
        const float left = card->convertToWorldSpace({0, 100}).x;
        const float right = card->convertToWorldSpace({800, 100}).x;
        // The left edge staying left of the right one means the card is not mirrored. The next
        // check caps its width at 600, one and a half times the scaled width of 400, so
        // perspective cannot blow it up.
        EXPECT_LT(left, right) << yaw;
        EXPECT_LT(right - left, 400.f * 1.5f) << yaw;
    }
}

TEST_F(NodeTest, HitTestUsesTheInverseWorldTransform)
{
    auto* parent = Node::create();
    parent->setPosition(100, 100);
    parent->setRotation(45.f);
    auto* button = Node::create();
    button->setContentSize({40, 10});
    parent->addChild(button);

    const Vec2 inside = button->convertToWorldSpace({35, 5});
    EXPECT_TRUE(button->hitTest(inside));
    // Inside the axis-aligned world box but off the turned button.
    const Rect box = button->getWorldBoundingBox();
    // This point is about (101, 106). Turned back into the button's space its x is about -3.6,
    // outside the range 0 to 40, although the box contains it.
    EXPECT_FALSE(button->hitTest({box.getMinX() + 1, box.getMaxY() - 1}));
}

TEST_F(NodeTest, OpacityCascadesOnlyWhereEnabled)
{
    auto* layer = Layer::create();
    auto* card = Node::create();
    auto* label = Node::create();
    label->setOpacity(200);
    card->addChild(label);
    layer->addChild(card);

    layer->setOpacity(128);
    EXPECT_EQ(card->getDisplayedOpacity(), 128);  // layers cascade
    EXPECT_EQ(label->getDisplayedOpacity(), 200); // a plain node does not

    // Turning the cascade on must update the children at once; no opacity is set again before the
    // check.
    card->setCascadeOpacityEnabled(true);
    EXPECT_EQ(label->getDisplayedOpacity(), 100); // 200 * 128 / 255

    layer->setOpacity(0);
    EXPECT_EQ(label->getDisplayedOpacity(), 0);

    // Leaving the tree restores the node's own value.
    card->removeFromParentAndCleanup(false);
    // The layer is at 0 here, so a card that kept the inherited value would still read 0.
    EXPECT_EQ(card->getDisplayedOpacity(), 255);
}

TEST_F(NodeTest, ColourCascadesMultiplying)
{
    auto* layer = Layer::create();
    auto* child = Node::create();
    child->setColor({255, 128, 0});
    layer->addChild(child);
    layer->setColor({128, 255, 255});
    // Each channel is multiplied and divided by 255: 255 * 128 / 255 = 128, 128 * 255 / 255 = 128,
    // and 0 stays 0.
    EXPECT_EQ(child->getDisplayedColor(), (Color3B{128, 128, 0}));
}

TEST_F(NodeTest, EnterAndExitReachTheSubtreeAndLateChildrenEnterAtOnce)
{
    auto* scene = probe::ProbeScene::create("scene", &journal);
    auto* panel = ProbeNode::create("panel", &journal);
    panel->addChild(ProbeNode::create("early", &journal));
    scene->addChild(panel);
    host.runScene(scene);
    // Parents enter before their children, so a child's enter code can rely on its parent already
    // being on stage.
    EXPECT_EQ(probe::only(journal, "enter"), (std::vector<std::string>{"scene", "panel", "early"}));
    EXPECT_TRUE(panel->isRunning());

    journal.clear();
    panel->addChild(ProbeNode::create("late", &journal));
    // The whole journal is compared, not just one event, so the panel and "early" must not be
    // entered a second time.
    EXPECT_EQ(journal, (Journal{"late enter", "late enterDone"}));

    journal.clear();
    panel->removeFromParent();
    // Exit also runs from the parent down, with children in the order they were added.
    EXPECT_EQ(probe::only(journal, "exit"), (std::vector<std::string>{"panel", "early", "late"}));
    host.step(); // "late" was created this frame: the pool holds it until the frame ends
    EXPECT_EQ(probe::only(journal, "released"), (std::vector<std::string>{"panel", "early", "late"}));
}

TEST_F(NodeTest, ActionsAndCallbacksWaitOffStageAndDieWithTheNode)
{
    auto* scene = Scene::create();
    host.runScene(scene);

    auto* node = ProbeNode::create("node", &journal);
    int calls = 0;
    node->runAction(MoveTo::create(1.f, {100, 0}));
    // An interval of 0 means a call on each frame.
    node->schedule([&](float) { ++calls; }, 0.f, "count");
    // The node is without a parent during the next frames, and this reference keeps it alive when
    // the pool is drained.
    node->retain();
    host.advance(0.5);
    EXPECT_EQ(node->getPosition(), (Vec2{0, 0})); // not running yet
    EXPECT_EQ(calls, 0);

    scene->addChild(node);
    host.advance(1.0);
    EXPECT_EQ(node->getPosition(), (Vec2{100, 0}));
    // One second is 60 frames, so 60 calls. The half second before the node joined the scene must
    // not be caught up.
    EXPECT_EQ(calls, 60);

    // Off stage without cleanup: paused, resumes when back.
    node->runAction(MoveTo::create(1.f, {0, 0}));
    // False skips the cleanup, so the action and the callback stay registered but paused. The
    // test's own reference keeps the node alive.
    node->removeFromParentAndCleanup(false);
    host.advance(0.5);
    EXPECT_EQ(node->getPosition(), (Vec2{100, 0}));
    EXPECT_EQ(calls, 60);
    scene->addChild(node);
    // The move made no progress off stage, so it needs its full second from here.
    host.advance(1.0);
    EXPECT_EQ(node->getPosition(), (Vec2{0, 0}));

    node->release(); // still in the scene
    node->removeFromParent();
    EXPECT_EQ(probe::only(journal, "released"), (std::vector<std::string>{"node"}));
    // Removal with cleanup must unregister both the callback and the actions; a leftover entry
    // would point at a freed node in the next frame.
    EXPECT_EQ(Director::getInstance()->getScheduler()->getCallbackCount(), 0u);
    EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActions(), 0u);
    host.advance(0.1); // nothing refers to the freed node any more
}

TEST_F(NodeTest, LayerColorDrawsTwoSolidTrianglesInItsDisplayedColour)
{
    auto* scene = Scene::create();
    auto* overlay = LayerColor::create(Color4B(10, 20, 30, 200), 100, 50);
    overlay->setPosition(5, 6);
    scene->addChild(overlay);
    scene->setOpacity(128); // scenes do not cascade; the overlay keeps its own opacity
    auto* layer = Layer::create();
    layer->setOpacity(128);
    auto* faded = LayerColor::create(Color4B(0, 0, 0, 255), 10, 10);
    layer->addChild(faded);
    scene->addChild(layer);

    test::RecordingRenderer renderer;
    scene->visit(renderer, Mat3::identity());
    // One batch per colour layer, in drawing order. The assertion also guards the indexing that
    // follows.
    ASSERT_EQ(renderer.batches.size(), 2u);
    const auto& quad = renderer.batches[0];
    EXPECT_EQ(quad.texture, nullptr);
    ASSERT_EQ(quad.triangles.size(), 6u);
    // The bounds start inverted, so the first vertex sets all four.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vertex& v : quad.triangles)
    {
        EXPECT_EQ(v.color, Color4B(10, 20, 30, 200));
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
    }
    EXPECT_EQ(Rect(minX, minY, maxX - minX, maxY - minY), Rect(5, 6, 100, 50));
    // The plain layer does cascade: 255 * 128 / 255 = 128.
    EXPECT_EQ(renderer.batches[1].triangles[0].color.a, 128);
}

// A colour layer's own opacity and colour describe its fill only. Children on it take what the
// layer received from its parent, as if the fill were not in the chain.
TEST_F(NodeTest, LayerColorFillNeitherTintsNorFadesWhatSitsOnItButPassesItsParentsOn)
{
    auto* card = Layer::create();
    card->setOpacity(128);
    card->setColor({255, 128, 255});
    auto* overlay = LayerColor::create(Color4B(0, 0, 0, 200), 100, 50);
    auto* early = Node::create(); // on the overlay before it joins the card
    overlay->addChild(early);
    card->addChild(overlay);
    auto* late = Node::create();
    overlay->addChild(late);
    auto* deep = Node::create();
    late->setCascadeOpacityEnabled(true);
    late->setCascadeColorEnabled(true);
    late->addChild(deep);

    // 200 * 128 / 255 = 100 after truncation.
    EXPECT_EQ(overlay->getDisplayedOpacity(), 100); // its fill still fades with the card
    EXPECT_EQ(overlay->getDisplayedColor(), (Color3B{0, 0, 0}));
    // Three routes to the same result: "early" was attached before the overlay had a parent,
    // "late" after, and "deep" gets the values through a cascading node in between.
    for (Node* node : {early, late, deep})
    {
        EXPECT_EQ(node->getDisplayedOpacity(), 128) << "the card's opacity, not the fill's";
        EXPECT_EQ(node->getDisplayedColor(), (Color3B{255, 128, 255})) << "the card's colour, not black";
    }

    // Fading or recolouring the fill leaves what is on it alone; the card's changes still reach it.
    overlay->setOpacity(0);
    overlay->setColor({255, 0, 0});
    EXPECT_EQ(late->getDisplayedOpacity(), 128);
    EXPECT_EQ(late->getDisplayedColor(), (Color3B{255, 128, 255}));
    card->setOpacity(255);
    card->setColor(Color3B::WHITE);
    EXPECT_EQ(deep->getDisplayedOpacity(), 255);
    EXPECT_EQ(deep->getDisplayedColor(), Color3B::WHITE);
    late->setOpacity(200);
    card->setOpacity(128);
    EXPECT_EQ(late->getDisplayedOpacity(), 100); // its own 200 times the card's 128
    // Its own opacity is 255, so it shows exactly what "late" passes down.
    EXPECT_EQ(deep->getDisplayedOpacity(), 100);

    // Switching cascading off still cuts the chain.
    overlay->setCascadeOpacityEnabled(false);
    // With the link cut, the card's 128 no longer arrives and only the node's own 200 counts.
    EXPECT_EQ(late->getDisplayedOpacity(), 200);
}

TEST_F(NodeTest, TreeDumpDescribesEveryNodeAsJson)
{
    auto* scene = Scene::create();
    auto* panel = Node::create();
    panel->setName("panel");
    panel->setTag(4);
    panel->setContentSize({100, 40});
    panel->setPosition(10, 20);
    panel->setVisible(false);
    scene->addChild(panel);
    host.runScene(scene);

    rapidjson::Document dump;
    dump.Parse(host.dumpTree().c_str());
    // Stops here on bad JSON, because looking up members in a document that is not an object trips
    // RapidJSON's own assertions.
    ASSERT_FALSE(dump.HasParseError());
    EXPECT_STREQ(dump["type"].GetString(), "Scene");
    const auto& node = dump["children"][0];
    EXPECT_STREQ(node["type"].GetString(), "Node");
    EXPECT_STREQ(node["name"].GetString(), "panel");
    EXPECT_EQ(node["tag"].GetInt(), 4);
    EXPECT_FALSE(node["visible"].GetBool());
    EXPECT_DOUBLE_EQ(node["rect"]["x"].GetDouble(), 10);
    EXPECT_DOUBLE_EQ(node["rect"]["y"].GetDouble(), 20);
    EXPECT_DOUBLE_EQ(node["rect"]["width"].GetDouble(), 100);
    EXPECT_DOUBLE_EQ(node["rect"]["height"].GetDouble(), 40);
    // A node without text or picture still has both fields, as empty strings, so readers can fetch
    // them without testing for their presence.
    EXPECT_STREQ(node["text"].GetString(), "");
    EXPECT_STREQ(node["picture"].GetString(), "");
    EXPECT_EQ(node["opacity"].GetInt(), 255);
    EXPECT_TRUE(node["children"].IsArray());

    EXPECT_EQ(host.findByName("panel"), panel);
    EXPECT_EQ(host.findByTag(4), panel);
    // The panel is found by name and tag although it is hidden; being in the tree and being shown
    // are separate questions.
    EXPECT_FALSE(isShownOnScreen(panel));
}

// The automation driver taps the last of these, so their order must be the drawing order.
TEST_F(NodeTest, ShownNodesComeInDrawingOrderWithoutHiddenSubtrees)
{
    auto* scene = Scene::create();
    auto named = [](const char* name)
    {
        Node* n = Node::create();
        n->setName(name);
        return n;
    };
    Node* front = named("front");
    Node* behind = named("behind");
    Node* hidden = named("hidden");
    scene->addChild(front, 2);
    scene->addChild(behind, -1); // drawn before its parent
    // Has the highest z, so if hidden nodes were not dropped, it and its child would end the list
    // and be taken for the topmost.
    scene->addChild(hidden, 5);
    front->addChild(named("front-child"));
    hidden->addChild(named("under-hidden"));
    hidden->setVisible(false);
    scene->setName("scene");
    host.runScene(scene);

    std::vector<std::string> order;
    for (const Node* n : shownNodesInDrawOrder(scene))
        order.push_back(n->getName());
    // A node's children follow it directly, and the scene itself comes after its child at z -1.
    EXPECT_EQ(order, (std::vector<std::string>{"behind", "scene", "front", "front-child"}));
    EXPECT_TRUE(shownNodesInDrawOrder(nullptr).empty());
}

// A missing picture makes its sprite's factory return null; the screen loses that element only.
TEST_F(NodeTest, NullNodesActionsAndScenesFromFailedFactoriesAreLoggedAndIgnored)
{
    test::LogCapture log;
    auto* scene = Scene::create();
    host.runScene(scene);
    // Both forms of addChild, with and without z and name, must reject null, hence the count of
    // two further down.
    scene->addChild(nullptr);
    scene->addChild(nullptr, 3, "missing");
    EXPECT_EQ(scene->runAction(nullptr), nullptr);
    Director::getInstance()->pushScene(nullptr);
    Director::getInstance()->replaceScene(nullptr);
    // Runs a frame before the checks, so a null scene that had been accepted for a later switch
    // would have its chance to take effect.
    host.step();
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), scene);
    EXPECT_EQ(log.count("addChild: no node to add"), 2u);
    EXPECT_TRUE(log.contains("runAction: no action to run"));
    EXPECT_TRUE(log.contains("pushScene: no scene"));
    EXPECT_TRUE(log.contains("replaceScene: no scene"));
}
