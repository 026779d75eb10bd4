/*
 * Runs the desktop ad plug-ins in a headless engine and checks what one listener hears from
 * Chartboost and AdColony, and in which order. A show() request puts a sponsor card over the
 * running scene; it holds back touches and the back key, counts down five seconds, then reports
 * the reward and the end. Both services share one slot, so a second request fails while a card is
 * up. Tests move time with host.step() and host.advance(), and callbacks are checked after such a
 * move. Files and a scene must be in place before the plug-ins are built, and listeners are set
 * after that.
 */
#include "platform/desktop/HouseAds.h"

#include "TestPaths.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/Scene.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Plugins.h"
#include "platform/desktop/DesktopPlugins.h"
#include "support/HeadlessHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
// Hears both services and keeps the order of what it heard.
class AdListener final : public ChartboostListener, public AdColonyListener
{
public:
    void didCacheAd(const std::string& location) override { heard.push_back("cached " + location); }
    // The question is recorded before it is answered, so a refused ad still leaves one line.
    bool shouldDisplayAd(const std::string& location) override
    {
        heard.push_back("may display " + location);
        return allowDisplay;
    }
    void didDisplayAd(const std::string& location) override { heard.push_back("displayed " + location); }
    void didCloseAd(const std::string& location) override { heard.push_back("closed " + location); }
    void didCompleteRewardedVideo(const std::string& location, int amount) override
    {
        heard.push_back("video complete " + location + " " + std::to_string(amount));
    }
    void didFailToLoadAd(const std::string& location, int) override { heard.push_back("failed " + location); }
    void onAdColonyChange(const AdColonyAdInfo& info, bool available) override
    {
        heard.push_back("availability " + info.zoneId + (available ? " yes" : " no"));
    }
    void onAdColonyReward(const AdColonyAdInfo& info, const std::string&, int amount, bool success) override
    {
        heard.push_back("reward " + info.zoneId + " " + std::to_string(amount) +
                        (success ? " ok" : " failed"));
    }
    void onAdColonyStarted(const AdColonyAdInfo& info) override { heard.push_back("started " + info.zoneId); }
    void onAdColonyFinished(const AdColonyAdInfo& info) override
    {
        heard.push_back("finished " + info.zoneId);
    }

    std::vector<std::string> heard;
    // What shouldDisplayAd() answers; a test that wants a refusal clears it before calling show().
    bool allowDisplay = true;
};

class HouseAdsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because scene() below loads a button image through these files.
        auto& files =
            engine::installFiles(std::make_unique<engine::Files>(dir.path(), TARNCUP_TEST_ASSETS_DIR));
        files.setSearchPaths({"hd"});
        // The float operands matter: the quotient is about 4.27, where integer division would give
        // 4.
        engine::Director::getInstance()->setContentScaleFactor(2048.f / 480.f);
        host.runScene(scene());
        // The default PluginChoice gives house ads. The listeners are set afterwards because they
        // belong to the plug-ins built here; a rebuilt set needs them registered again.
        plugins = std::make_unique<DesktopPlugins>(PluginChoice{}, dir.path());
        ::plugins::chartboost().setListener(&listener);
        ::plugins::adColony().setListener(&listener);
    }
    // Undoes SetUp backwards: the listener is withdrawn while the plug-ins still exist, then they
    // go, and the services last.
    void TearDown() override
    {
        ::plugins::chartboost().forgetListener(&listener);
        ::plugins::adColony().forgetListener(&listener);
        plugins.reset();
        engine::resetServices();
    }

    // A scene with one button that counts its presses, to show the card takes every touch.
    engine::Scene* scene()
    {
        auto* s = engine::Scene::create();
        button = engine::ui::Button::create("landing/ridizoro_button.png");
        button->setTitleText("UNDER THE CARD");
        button->setPosition(240, 160);
        button->addTouchEventListener(
            [this](engine::Ref*, engine::ui::TouchEventType type)
            {
                // Counts only the end of a touch, so one tap adds one however many touch events it
                // raises.
                if (type == engine::ui::TouchEventType::ENDED)
                    ++presses;
            });
        s->addChild(button);
        engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            engine::kBackKeyEvent, [this](engine::EventCustom*) { ++backKeys; }, s);
        return s;
    }
    // Searches afresh at each call and gives nullptr once the card is gone, so no test holds a
    // pointer to a removed node.
    engine::Node* card() { return host.findByName(SponsorCard::kName); }

    test::TempDir dir;
    test::HeadlessHost host;
    std::unique_ptr<DesktopPlugins> plugins;
    // Declared after `plugins`, so it would be destroyed before them; TearDown has to withdraw it
    // and reset the plug-ins first.
    AdListener listener;
    // Points into the scene built last; another scene() call replaces it.
    engine::ui::Button* button = nullptr;
    int presses = 0;
    int backKeys = 0;
};

TEST_F(HouseAdsTest, AfterInitTheUnlockAdIsCachedAndTheVideoZoneIsReady)
{
    ::plugins::chartboost().init();
    ::plugins::adColony().init();
    EXPECT_TRUE(listener.heard.empty()) << "nothing arrives inside init";
    host.step();
    // One step delivers both services' answers, Chartboost's before AdColony's.
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"cached unlock", "availability v4vc yes"}));
    EXPECT_EQ(::plugins::adColony().getStatus("v4vc"), AdColonyPlugin::kStatusActive);
    EXPECT_NE(::plugins::adColony().getStatus("another-zone"), AdColonyPlugin::kStatusActive);
}

TEST_F(HouseAdsTest, AnAdColonyVideoIsACardThatTakesTouchesForFiveSecondsThenPaysTheReward)
{
    ::plugins::adColony().show("v4vc");
    host.step();
    ASSERT_NE(card(), nullptr);
    EXPECT_NE(host.findByText("RIDIZORO QUIZ"), nullptr);
    EXPECT_NE(host.findByText("Your reward in 5 seconds"), nullptr);
    // The zone stops being active while its card is up, so a caller that checks the status first
    // does not ask for a second video.
    EXPECT_NE(::plugins::adColony().getStatus("v4vc"), AdColonyPlugin::kStatusActive)
        << "one video at a time";

    host.tap(button);
    EXPECT_EQ(presses, 0) << "the card is modal";
    // Once the back key passed through and left the screen under the card, which went with it.
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(engine::kBackKeyEvent);
    EXPECT_EQ(backKeys, 0) << "keys too";

    host.advance(4.9);
    // About 0.1 of the 5 seconds is left, and the label rounds up to 1, in the singular. It does
    // not reach 0 while the card is still showing.
    EXPECT_NE(host.findByText("Your reward in 1 second"), nullptr);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"started v4vc"});

    // 4.9 + 0.2 = 5.1 seconds, just past the end of the countdown.
    host.advance(0.2);
    EXPECT_EQ(card(), nullptr);
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{"started v4vc", "reward v4vc 1 ok", "finished v4vc"}));
    EXPECT_EQ(::plugins::adColony().getStatus("v4vc"), AdColonyPlugin::kStatusActive);
    // The same tap and key now get through, which shows that the zeros above came from the card
    // and not from a tap that missed the button.
    host.tap(button);
    EXPECT_EQ(presses, 1);
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(engine::kBackKeyEvent);
    EXPECT_EQ(backKeys, 1);
}

TEST_F(HouseAdsTest, AChartboostAdClosesAfterItsCountdownAndTheNextOneIsCached)
{
    ::plugins::chartboost().show("unlock");
    host.advance(5.1);
    // The reward comes before the close, and the next ad is cached without another request.
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{"may display unlock",
                                        "displayed unlock",
                                        "video complete unlock 1",
                                        "closed unlock",
                                        "cached unlock"}));
    EXPECT_EQ(card(), nullptr);
}

TEST_F(HouseAdsTest, AnAdTheListenerRefusesIsNotShown)
{
    listener.allowDisplay = false;
    ::plugins::chartboost().show("unlock");
    // Longer than the five-second countdown, so a card shown by mistake would have left its whole
    // trail in `heard`.
    host.advance(6);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"may display unlock"});
    EXPECT_EQ(card(), nullptr);
}

TEST_F(HouseAdsTest, ASecondRequestWhileACardShowsFailsToLoadInsteadOfStacking)
{
    ::plugins::adColony().show("v4vc");
    ::plugins::chartboost().show("unlock");
    host.step();
    // AdColony holds the slot although its start is heard last: the order of these lines is not
    // the order of the requests.
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{"may display unlock", "failed unlock", "started v4vc"}));
}

TEST_F(HouseAdsTest, ACardCutOffWithItsScenePaysNothingAndFreesTheSlot)
{
    ::plugins::adColony().show("v4vc");
    host.advance(2);
    host.runScene(scene()); // the scene under the card goes away
    // 2 + 5 = 7 seconds since show(), so a countdown that survived its scene would have paid by
    // now.
    host.advance(5);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"started v4vc"});
    // Active again without a "finished" callback; otherwise one scene change would block every
    // later ad.
    EXPECT_EQ(::plugins::adColony().getStatus("v4vc"), AdColonyPlugin::kStatusActive);
}

TEST_F(HouseAdsTest, WithAdsNoneNothingIsEverReadyOrHeard)
{
    // Destroys the old set before the new one is built; assignment alone would construct the new
    // plug-ins while the old ones still existed.
    plugins.reset();
    PluginChoice choice;
    choice.ads = PluginChoice::Ads::None;
    plugins = std::make_unique<DesktopPlugins>(choice, dir.path());
    ::plugins::chartboost().setListener(&listener);
    ::plugins::adColony().setListener(&listener);
    ::plugins::chartboost().init();
    ::plugins::adColony().init();
    ::plugins::adColony().show("v4vc");
    ::plugins::chartboost().show("unlock");
    host.advance(6);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_NE(::plugins::adColony().getStatus("v4vc"), AdColonyPlugin::kStatusActive);
    EXPECT_EQ(card(), nullptr);
}

TEST(PluginChoiceTest, NamesOnTheCommandLine)
{
    EXPECT_EQ(PluginChoice::parseAds("none"), PluginChoice::Ads::None);
    EXPECT_EQ(PluginChoice::parseAds("house"), PluginChoice::Ads::House);
    EXPECT_FALSE(PluginChoice::parseAds("chartboost"));
    EXPECT_EQ(PluginChoice::parseFacebook("none"), PluginChoice::Facebook::None);
    EXPECT_EQ(PluginChoice::parseFacebook("dev"), PluginChoice::Facebook::Dev);
    // Names are matched with their case, so "Dev" is no choice although "dev" is.
    EXPECT_FALSE(PluginChoice::parseFacebook("Dev"));
}
} // namespace
