/*
 * Drives the login panel through a scripted game: a test shows a panel, taps its button, then
 * delivers the Facebook answer by hand and checks what followed. A tap only records a call such as
 * "login ..." or "logout" in the scripted plug-in; login and profile results come from the deliver
 * calls, so the state between request and answer can be checked. Results are read from the panel's
 * caption, the count of login events, the User singleton and the users table. Login state and
 * stored identity have to be set before a panel is created, because creation picks the look and
 * may clear the identity.
 */
#include "game/ui/FacebookLayer.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/services/Audio.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/store/User.h"
#include "support/LogCapture.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>

namespace
{
engine::Director& director()
{
    return *engine::Director::getInstance();
}

// A panel on a scene of its own, over a launched game whose menu is behind it.
class FacebookLayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        game.launch();
        // The callback captures the fixture and writes eventCount, so TearDown has to remove it
        // before the fixture is destroyed.
        loginEvents = director().getEventDispatcher()->addCustomEventListener(
            FacebookLayer::kLoginEvent, [this](engine::EventCustom*) { ++eventCount; }, 5);
    }
    void TearDown() override { director().getEventDispatcher()->removeEventListener(loginEvents); }

    // Each call runs a new scene in place of the current one, so a panel from an earlier call goes
    // away with its scene. The scene holds the returned panel; the test only borrows the pointer.
    FacebookLayer* showPanel()
    {
        auto* scene = engine::Scene::create();
        auto* panel = FacebookLayer::create();
        panel->setPosition(160, 140);
        scene->addChild(panel);
        game.host().runScene(scene);
        return panel;
    }
    // Looks at direct children only and returns the first button, or null if there is none.
    static engine::ui::Button* buttonOf(FacebookLayer* panel)
    {
        for (engine::Node* child : panel->getChildren())
            if (auto* button = dynamic_cast<engine::ui::Button*>(child))
                return button;
        return nullptr;
    }
    // The panel also has a label named "friendsLabel", so type alone does not identify the
    // caption; that name is passed over.
    static engine::Label* captionOf(FacebookLayer* panel)
    {
        for (engine::Node* child : panel->getChildren())
            if (auto* label = dynamic_cast<engine::Label*>(child);
                label && child->getName() != "friendsLabel")
                return label;
        return nullptr;
    }
    // Sets the identity in memory and saves it, so a test can tell whether both copies were kept
    // or cleared.
    void storeIdentity(const std::string& facebookId, const std::string& token)
    {
        User::getInstance().facebook_id = facebookId;
        User::getInstance().fb_access_token = token;
        User::save();
    }

    test::ScriptedGame game;
    engine::EventListenerCustom* loginEvents = nullptr;
    int eventCount = 0;
};

TEST_F(FacebookLayerTest, LoginAnnouncesItselfThenAsksForTheProfileWhichIsStoredOnlyWhenItArrives)
{
    FacebookLayer* panel = showPanel();
    EXPECT_EQ(captionOf(panel)->getString(), "LOGIN WITH FACEBOOK");
    EXPECT_TRUE(panel->getChildByName("friendsLabel")->isVisible());
    // Drops calls and sounds recorded while launching and building the panel, so the exact
    // comparisons below see the tap alone.
    game.facebook().clearCalls();
    game.audio().clear();

    ASSERT_TRUE(game.host().tap(buttonOf(panel)));
    EXPECT_EQ(game.facebook().calls(), std::vector<std::string>{"login user_friends,public_profile,email"});
    ASSERT_EQ(game.audio().effects().size(), 1u);
    EXPECT_EQ(game.audio().effects()[0].name, Globals::GENERAL_CLICK_1);

    game.facebook().deliverLogin(true, "", "token-abc");
    EXPECT_EQ(eventCount, 1);
    EXPECT_TRUE(panel->isLoggedIn());
    // A successful login leads straight to a profile request; the identity is still empty until
    // that second answer is delivered.
    EXPECT_EQ(game.facebook().calls().back(), "api me GET me");
    EXPECT_EQ(User::getInstance().facebook_id, "") << "the identity waits for the profile";

    game.facebook().deliverUserInfo({"fb-1001", "Alex"});
    EXPECT_EQ(User::getInstance().facebook_id, "fb-1001");
    EXPECT_EQ(User::getInstance().fb_access_token, "token-abc");
    // Read from the table as well as from memory, which shows that the profile's arrival also
    // saved the user.
    EXPECT_EQ(game.sqlValue("select facebook_id from users where device_id = 'device-1'"), "fb-1001");
    EXPECT_NE(game.sqlValue("select fb_access_token from users where device_id = 'device-1'"), "token-abc")
        << "the token is not stored in the clear";
}

TEST_F(FacebookLayerTest, AFailedLoginChangesNothingAndPostsNoEvent)
{
    FacebookLayer* panel = showPanel();
    game.host().tap(buttonOf(panel));
    // Cleared after the tap, so the empty list at the end means that no profile request followed
    // the failure.
    game.facebook().clearCalls();
    game.facebook().deliverLogin(false, "cancelled");
    EXPECT_EQ(eventCount, 0);
    EXPECT_FALSE(panel->isLoggedIn());
    EXPECT_EQ(captionOf(panel)->getString(), "LOGIN WITH FACEBOOK");
    EXPECT_TRUE(game.facebook().calls().empty());
}

TEST_F(FacebookLayerTest, LogoutLogsOutAtOnceAndForgetsTheStoredIdentity)
{
    // Has to come before showPanel: a panel created while logged out would erase the identity
    // stored on the next line.
    game.facebook().setLoggedIn(true, "token-1");
    storeIdentity("fb-7", "token-1");
    FacebookLayer* panel = showPanel();
    EXPECT_EQ(captionOf(panel)->getString(), "LOGOUT");
    EXPECT_FALSE(panel->getChildByName("friendsLabel")->isVisible());
    EXPECT_EQ(User::getInstance().facebook_id, "fb-7") << "a logged-in panel keeps the identity";

    game.facebook().clearCalls();
    ASSERT_TRUE(game.host().tap(buttonOf(panel)));
    // No answer is delivered after this tap, so the changes checked below come from the press
    // itself.
    EXPECT_EQ(game.facebook().calls(), std::vector<std::string>{"logout"});
    EXPECT_FALSE(panel->isLoggedIn());
    EXPECT_EQ(captionOf(panel)->getString(), "LOGIN WITH FACEBOOK");
    EXPECT_TRUE(panel->getChildByName("friendsLabel")->isVisible());
    EXPECT_EQ(User::getInstance().facebook_id, "");
    // Joining the columns checks both in one query: an id left beside an empty token would give
    // "fb-7".
    EXPECT_EQ(game.sqlValue("select facebook_id || fb_access_token from users where device_id = 'device-1'"),
              "");
}

TEST_F(FacebookLayerTest, APanelCreatedWhileLoggedOutClearsTheStoredIdentity)
{
    storeIdentity("fb-9", "stale-token");
    showPanel();
    EXPECT_EQ(User::getInstance().facebook_id, "");
    EXPECT_EQ(User::getInstance().fb_access_token, "");
}

TEST_F(FacebookLayerTest, TheLoggedInLookIsStableAndSitsFivePointsHigher)
{
    FacebookLayer* panel = showPanel();
    const float loggedOutY = captionOf(panel)->getPositionY();
    // Called twice to show that the raised position is not cumulative: a shift added on each call
    // would leave the caption 10 points up instead of 5.
    panel->setLogoutState();
    const float loggedInY = captionOf(panel)->getPositionY();
    panel->setLogoutState();
    EXPECT_FLOAT_EQ(captionOf(panel)->getPositionY(), loggedInY);
    EXPECT_FLOAT_EQ(loggedInY - loggedOutY, 5.f);
    EXPECT_EQ(captionOf(panel)->getString(), "LOGOUT");
    EXPECT_FALSE(panel->isLoggedIn()) << "the look alone does not log in";
}

TEST_F(FacebookLayerTest, TheNewestPanelHearsTheAnswersAndADestroyedOneHearsNothing)
{
    FacebookLayer* first = showPanel();
    FacebookLayer* second = showPanel(); // replaces the first scene
    EXPECT_EQ(plugins::facebook().getListener(), second);
    (void)first;

    game.host().runScene(engine::Scene::create()); // the second panel's scene goes too
    game.host().step();
    EXPECT_EQ(plugins::facebook().getListener(), nullptr) << "a destroyed panel detaches";
    game.facebook().deliverLogin(true); // reaches nobody, crashes nothing
    // The panel posts the login event, not the plug-in, so with no listener the count stays at 0.
    EXPECT_EQ(eventCount, 0);
}

TEST_F(FacebookLayerTest, InvitationAnswersAreLogged)
{
    showPanel();
    // Capturing starts once the panel is up, so the exact list below holds only the lines logged
    // for the answers.
    test::LogCapture log;
    game.facebook().deliverInvitableFriends({{"1", "Sam"}, {"2", "Priya"}});
    game.facebook().deliverInviteWithIdsResult(true, "sent");
    game.facebook().deliverInviteResult(false, "refused");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Invitable friend: Sam",
                                        "Invitable friend: Priya",
                                        "on invite friends with invite ids ok= 'sent'",
                                        "on invite friends error= 'refused'"}));
}
// Deviation, on purpose: the pressed panel makes itself the listener before it logs in. Found
// once: with the listener panel gone with its scene, a login from the menu was answered to nobody
// and the menu never changed.
TEST_F(FacebookLayerTest, ThePressedPanelHearsTheAnswerWhenTheListenerHasGone)
{
    // Both panels share one scene so that one can be removed while the other stays. The later one
    // took over as listener when created, and its removal leaves none rather than handing the role
    // back.
    auto* scene = engine::Scene::create();
    FacebookLayer* menuPanel = FacebookLayer::create();
    scene->addChild(menuPanel);
    FacebookLayer* laterPanel = FacebookLayer::create();
    scene->addChild(laterPanel);
    game.host().runScene(scene);
    laterPanel->removeFromParent();
    game.host().step();
    ASSERT_EQ(plugins::facebook().getListener(), nullptr);

    game.host().tap(buttonOf(menuPanel));
    game.facebook().deliverLogin(true);
    EXPECT_EQ(eventCount, 1);
    EXPECT_TRUE(menuPanel->isLoggedIn());
}

// Deviation, on purpose: a press reads the login state from the plug-in instead of the panel's own
// flag from its creation. Found once: a panel switched to "LOGOUT" by another panel's login logged
// in again when pressed.
TEST_F(FacebookLayerTest, APanelShowingLogoutAfterAnotherPanelsLoginLogsOut)
{
    auto* scene = engine::Scene::create();
    FacebookLayer* menuPanel = FacebookLayer::create();
    scene->addChild(menuPanel);
    FacebookLayer* promptPanel = FacebookLayer::create();
    // Moves this panel away from the other; at the same position their buttons would overlap and a
    // tap could land on the wrong one.
    promptPanel->setPositionY(100);
    scene->addChild(promptPanel);
    game.host().runScene(scene);

    game.host().tap(buttonOf(promptPanel));
    game.facebook().deliverLogin(true);
    menuPanel->setLogoutState(); // what the menu does on the login event
    // Forgets the login and profile calls of the other panel, so a single "logout" is expected
    // from the next press.
    game.facebook().clearCalls();

    game.host().tap(buttonOf(menuPanel));
    EXPECT_EQ(game.facebook().calls(), std::vector<std::string>{"logout"});
    EXPECT_EQ(captionOf(menuPanel)->getString(), "LOGIN WITH FACEBOOK");
}
} // namespace
