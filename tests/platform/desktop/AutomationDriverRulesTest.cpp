// The driver's rules that the game's own screens do not all reach yet (overlapping texts, clipped
// and off-screen nodes, transitions, drag timing, the end of the game), on small hand-built scenes
// in the test process. What scripts see through the pipe is tested on the real program beside this.

#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/ManualRunner.h"
#include "engine/core/Transition.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/KeyEvents.h"
#include "engine/events/Touch.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Scene.h"
#include "platform/desktop/AutomationDriver.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <string>
#include <vector>

namespace
{

// A node that shows a text, as a label or a button title would.
class TextNode final : public engine::Node
{
public:
    static TextNode* create(const std::string& text, engine::Vec2 position)
    {
        auto* node = new TextNode();
        node->init();
        node->autorelease();
        node->m_text = text;
        // The position is the lower corner of this box, so a tap on the middle lands 20 right of
        // it and 10 above: a node at 300,100 is tapped at 320,110.
        node->setContentSize({40, 20});
        node->setPosition(position);
        return node;
    }
    [[nodiscard]] std::string getDescriptionText() const override { return m_text; }

private:
    std::string m_text;
};

class LifecycleRecorder final : public engine::Application
{
public:
    std::vector<std::string> heard;
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { heard.push_back("background"); }
    void applicationWillEnterForeground() override { heard.push_back("foreground"); }
};

class AutomationDriverRules : public ::testing::Test
{
protected:
    AutomationDriverRules()
    {
        auto* touches = engine::EventListenerTouchOneByOne::create();
        touches->onTouchBegan = [this](engine::Touch* t, engine::Event*)
        {
            record("began", t);
            // Claims the touch, so that its moves and its end are reported here as well.
            return true;
        };
        touches->onTouchMoved = [this](engine::Touch*, engine::Event*) { ++moves; };
        touches->onTouchEnded = [this](engine::Touch* t, engine::Event*) { record("ended", t); };
        // A fixed priority ties the listener to no node, so it hears touches whatever the scene
        // holds.
        engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(touches, -1);
        scene = engine::Scene::create();
        host.runScene(scene);
    }

    rapidjson::Document ask(const std::string& command)
    {
        rapidjson::Document answer;
        answer.Parse(driver.execute(command).c_str());
        EXPECT_FALSE(answer.HasParseError()) << command;
        return answer;
    }
    // Needs an answer with a boolean "ok"; RapidJSON asserts on a missing member or another type.
    static bool isOk(const rapidjson::Document& answer) { return answer["ok"].GetBool(); }
    static std::string errorOf(const rapidjson::Document& answer)
    {
        // Without an error this gives an empty string, so a search for the expected words fails
        // the test instead of reading a missing member.
        return answer.HasMember("error") ? answer["error"].GetString() : "";
    }

    void record(const char* phase, const engine::Touch* touch)
    {
        const engine::Vec2 p = touch->getLocation();
        // The casts drop fractions, so tests expect whole coordinates such as "began 320,110".
        touchesHeard.push_back(std::string(phase) + " " + std::to_string(int(p.x)) + "," +
                               std::to_string(int(p.y)));
    }

    // The order of these members matters: the runner is built from the host's clock, and the
    // driver from the runner and the app. Destruction goes the other way, so the driver is gone
    // before what it was given.
    test::HeadlessHost host{{480, 320}};
    engine::ManualRunner runner{host.clock()};
    LifecycleRecorder app;
    AutomationDriver driver{runner, app, nullptr};
    engine::Scene* scene = nullptr;
    std::vector<std::string> touchesHeard;
    // Moves are only counted, because one drag makes over a hundred of them; touchesHeard keeps
    // just the presses and releases.
    int moves = 0;
};

} // namespace

TEST_F(AutomationDriverRules, TapGoesToTheTopmostShownTouchableNodeWithTheText)
{
    // Of the four nodes, z 4 starts at x 600 on a screen 480 wide and z 3 is hidden, so the tap
    // falls to z 2.
    scene->addChild(TextNode::create("PLAY", {100, 100}), 1);
    scene->addChild(TextNode::create("PLAY", {300, 100}), 2); // drawn later: on top
    auto* hidden = TextNode::create("PLAY", {200, 200});
    scene->addChild(hidden, 3);
    hidden->setVisible(false);
    scene->addChild(TextNode::create("PLAY", {600, 100}), 4); // off the right edge of the screen

    EXPECT_TRUE(isOk(ask("tap PLAY")));
    EXPECT_EQ(touchesHeard, (std::vector<std::string>{"began 320,110", "ended 320,110"}));
    const rapidjson::Document where = ask("find PLAY");
    EXPECT_DOUBLE_EQ(where["rect"]["x"].GetDouble(), 600); // find reports what shows, on screen or not
}

TEST_F(AutomationDriverRules, NodesOffTheScreenOrClippedAwayAreNotTapped)
{
    scene->addChild(TextNode::create("LEFT", {-100, 100}));
    auto* clip = engine::ClippingRectangleNode::create(engine::Rect(0, 0, 100, 100));
    scene->addChild(clip);
    clip->addChild(TextNode::create("INSIDE", {10, 10}));
    // Spans x 150 to 190, which is on the screen but outside the clip's 0 to 100, so only the
    // clipping can make the tap fail.
    clip->addChild(TextNode::create("CLIPPED", {150, 10}));

    EXPECT_NE(errorOf(ask("tap LEFT")).find("off the screen or clipped"), std::string::npos);
    EXPECT_NE(errorOf(ask("tap CLIPPED")).find("off the screen or clipped"), std::string::npos);
    // A refused tap must send no touch at all, not even a press.
    EXPECT_TRUE(touchesHeard.empty());
    EXPECT_TRUE(isOk(ask("tap INSIDE")));
    EXPECT_EQ(touchesHeard.size(), 2u);
}

TEST_F(AutomationDriverRules, TapNameCountsShownNodesOfThatNameInDrawingOrder)
{
    for (int i = 0; i < 3; ++i)
    {
        auto* stage = TextNode::create("", {50.f + 100.f * float(i), 100});
        stage->setName("stage");
        scene->addChild(stage, 2 - i); // added left to right, drawn right to left
    }
    EXPECT_TRUE(isOk(ask("tap-name stage 2")));
    // Counting starts at 0 with the node drawn first. The z orders are 2, 1, 0 for x 50, 150, 250,
    // so number 2 is the node at x 50, whose middle is 70,110.
    EXPECT_EQ(touchesHeard.front(), "began 70,110"); // the leftmost is drawn last
    EXPECT_TRUE(isOk(ask("tap-name stage")));
    // Entries 0 and 1 are the press and release of the first tap. With no number given, the tap
    // takes number 0, the node at x 250.
    EXPECT_EQ(touchesHeard[2], "began 270,110");
    EXPECT_NE(errorOf(ask("tap-name stage 3")).find("(3 shown)"), std::string::npos);
}

TEST_F(AutomationDriverRules, TouchesWaitForTheTransitionButLookupsSeeTheIncomingScene)
{
    engine::Scene* next = engine::Scene::create();
    next->addChild(TextNode::create("NEXT", {100, 100}));
    // The fade lasts 1.5 s. The commands below are tried 0.5 s into it, and the further 1.1 s
    // brings the total to 1.6 s, past its end.
    engine::Director::getInstance()->pushScene(engine::TransitionFade::create(1.5f, next));
    EXPECT_TRUE(isOk(ask("advance 0.5")));

    EXPECT_TRUE(ask("find NEXT")["found"].GetBool());
    for (const char* command : {"tap NEXT", "tap-at 1 1", "drag 1 1 2 2 0.1"})
        EXPECT_NE(errorOf(ask(command)).find("transition"), std::string::npos) << command;
    EXPECT_TRUE(isOk(ask("advance 1.1")));
    EXPECT_TRUE(isOk(ask("tap NEXT")));
}

TEST_F(AutomationDriverRules, DragMovesTheTouchAcrossTheGameTimeItIsGiven)
{
    const std::time_t before = host.clock().now();
    // Advancing by 0 reads the game time without moving it.
    const double started = ask("advance 0")["time"].GetDouble();
    EXPECT_TRUE(isOk(ask("drag 10 10 110 60 2")));
    EXPECT_EQ(touchesHeard, (std::vector<std::string>{"began 10,10", "ended 110,60"}));
    // That makes 120 frames for the 2 s drag, or 1/60 s each.
    EXPECT_EQ(moves, 119); // one frame after the press, one after each move
    // The host's clock has to move along with game time, by the same two seconds.
    EXPECT_EQ(host.clock().now() - before, 2);
    EXPECT_NEAR(ask("advance 0")["time"].GetDouble() - started, 2.0, 0.001);
}

TEST_F(AutomationDriverRules, KeysAndLifecycleReachTheGameAsAHostWouldSendThem)
{
    std::vector<std::string> keys;
    // Listens for every known key, so an event for a wrong or extra key would show up in the list
    // too. Each callback keeps its own copy of k, while keys is shared by reference.
    for (const engine::KeyName& k : engine::kKeyNames)
        engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            k.event, [&keys, k](engine::EventCustom*) { keys.push_back(k.key); });
    // The keys come first because the driver refuses them while the game is in the background.
    for (const char* command : {"key escape", "key right", "key 2", "background", "foreground"})
        EXPECT_TRUE(isOk(ask(command))) << command;
    EXPECT_EQ(keys, (std::vector<std::string>{"escape", "right", "2"}));
    EXPECT_EQ(app.heard, (std::vector<std::string>{"background", "foreground"}));
}

TEST_F(AutomationDriverRules, AfterTheLastSceneIsPoppedOnlyQuitIsLeft)
{
    // The fixture runs a single scene, so popping it leaves none. Advancing is still answered with
    // ok, but the dump after it is refused.
    engine::Director::getInstance()->popScene();
    EXPECT_TRUE(isOk(ask("advance 1")));
    EXPECT_NE(errorOf(ask("dump")).find("the game has ended"), std::string::npos);
    EXPECT_TRUE(isOk(ask("quit")));
    // Quit is reported through this flag; the test process itself goes on.
    EXPECT_TRUE(driver.quitRequested());
}
