#include "PlayFixture.h"
#include "engine/core/NodeInspector.h"
#include "platform/desktop/DesktopPlugins.h"
#include "platform/desktop/HouseAds.h"

// The half-time break as the desktop program plays it, with the house sponsor card standing in for
// the rewarded video.
namespace
{
class HouseAdsBreakTest : public play_test::PlayTest
{
protected:
    bool shown(const std::string& name) { return engine::isShownOnScreen(named(name)); }
};

TEST_F(HouseAdsBreakTest, TheSponsorCardPaysOutAndTheSecondHalfStarts)
{
    PluginChoice choice;
    choice.ads = PluginChoice::Ads::House;
    choice.facebook = PluginChoice::Facebook::None;
    DesktopPlugins desktop(choice, game.dir().path());

    addQuiz(50, QuizType::RIDIZORO, 16, 0);
    open(50);
    for (int q = 0; q < 8; ++q)
        tapAnswer(rightButton(q));
    game.host().advance(0.5);
    ASSERT_TRUE(shown("roundCompletePanel"));

    ASSERT_TRUE(game.host().tap(named("playAdButton")));
    game.host().step();
    ASSERT_NE(named(SponsorCard::kName), nullptr) << "the sponsor card covers the break";
    game.host().tap(named("playAdButton"));
    game.host().advance(SponsorCard::kCountdownSeconds - 0.1);
    EXPECT_TRUE(shown("roundCompletePanel")) << "the break waits for the reward";

    game.host().advance(0.1 + 0.5 + 0.3); // the reward, its half second, the card turning in
    EXPECT_FALSE(shown("roundCompletePanel"));
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 9");
    EXPECT_EQ(gameState("questions_answered", 50), "9");
}
} // namespace
