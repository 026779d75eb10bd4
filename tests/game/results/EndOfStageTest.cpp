/*
 * Checks the pass rule, the texts and the placing of the result card for a stage of ten questions.
 * One parameterised test plays a quiz with a given number of right answers, asks the static pass
 * rule about it and has the card show the matching result. Another reads the score panel before
 * the server's ranks are in, and the frame test starts its own game at several screen shapes to
 * measure the card.
 */
#include "game/results/EndOfStage.h"

#include "ResultsFixture.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "game/results/GameScoreLayer.h"
#include "support/ScreenShapes.h"

namespace
{
using resultstest::Played;

class EndOfStageTest : public resultstest::ResultsTest
{
protected:
    // A stage of 10 played with `correct` right answers first, then wrong ones.
    std::unique_ptr<Quiz> playStage(int correct)
    {
        // The right answers always come first: with correct = 6, positions 0 to 5 are right and 6
        // to 9 wrong.
        std::vector<Played> answers;
        for (int i = 0; i < 10; ++i)
            answers.push_back({i, i < correct});
        return play(kStageId, answers);
    }
};

struct Outcome
{
    int correct;
    bool passed;
};
class StageOutcomeTest : public EndOfStageTest, public testing::WithParamInterface<Outcome>
{
};

TEST_P(StageOutcomeTest, PassingNeedsTheRequiredCountAndShowsItInItsColour)
{
    auto quiz = playStage(GetParam().correct);
    EXPECT_EQ(EndOfStage::isPassed(*quiz), GetParam().passed);

    // The rule checked above also picks the setter here, so the label checks below cover the
    // setter's text and colour, not the decision.
    EndOfStage* card = show<EndOfStage>(quiz.get());
    if (EndOfStage::isPassed(*quiz))
        card->setStagePassed();
    else
        card->setStageFailed();
    const engine::Label* result = card->getResultLabel();
    if (GetParam().passed)
    {
        EXPECT_EQ(result->getString(), "You passed!");
        EXPECT_EQ(result->getTextColor(), engine::Color4B(40, 171, 52, 255));
    }
    else
    {
        EXPECT_EQ(result->getString(), "You failed");
        EXPECT_EQ(result->getTextColor(), engine::Color4B(255, 0, 0, 255));
    }
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Stage, StageOutcomeTest, testing::Values(
    Outcome{7,  true},    // exactly the 7 required
    Outcome{6,  false},   // one short
    Outcome{10, true},
    Outcome{0,  false}));
// clang-format on

TEST_F(EndOfStageTest, ThePanelShowsTheStoredCountAndScoreWhileTheRanksAreCalculated)
{
    auto quiz = playStage(6);
    EndOfStage* card = show<EndOfStage>(quiz.get());
    GameScoreLayer* panel = card->getScoreLayer();
    EXPECT_EQ(panel->getYouGotLabel()->getString(), "6/10");
    // Six right answers at 30000 points come to 180000, padded with zeros to eight digits.
    EXPECT_EQ(panel->getScoreLabel()->getString(), "00180000");
    // The test has not waited for a server reply yet, so both rank labels still hold their interim
    // text.
    EXPECT_EQ(panel->getOverallRankLabel()->getString(), "Calculating..");
    EXPECT_EQ(panel->getFriendsRankLabel()->getString(), "Calculating..");
    EXPECT_EQ(quiz->answers.size(), 10u) << "the answer log is loaded for the upload";
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("STAGE COMPLETE")));
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("CONTINUE WITHOUT PUBLISHING")));
}

// Plays no quiz and does not use the results fixture: the test body starts a game at the
// parameter's pixel size and measures a card without results.
class EndOfStageFrameTest : public testing::TestWithParam<test::ScreenShape>
{
};

// Found once: at 1.4 times its picture the card ran 97 points off the bottom of a 19.5:9 screen,
// taking the publish button and the continue item with it.
TEST_P(EndOfStageFrameTest, TheCardHangsFortyFiveBelowTheTopAndFitsTheScreen)
{
    test::ScriptedGame game(resultstest::framed(GetParam().pixels));
    game.facebook().setLoggedIn(true);
    game.launch();
    auto* scene = engine::Scene::create();
    EndOfStage* card = EndOfStage::create();
    scene->addChild(card);
    game.host().runScene(scene);

    auto* director = engine::Director::getInstance();
    const engine::Rect visible(director->getVisibleOrigin(), director->getVisibleSize());
    const engine::Rect box = card->getBackground()->getWorldBoundingBox();
    // The top edge is pinned exactly and the bottom merely bounded, so a card that grows too tall
    // fails the next check, not this one.
    EXPECT_NEAR(box.getMaxY(), visible.getMaxY() - 45, 0.01);
    EXPECT_GE(box.getMinY(), visible.getMinY() - 0.01);
    EXPECT_GE(box.getMinX(), visible.getMinX() - 0.01);
    EXPECT_LE(box.getMaxX(), visible.getMaxX() + 0.01);
    EXPECT_NEAR(box.getMidX(), visible.getMidX(), 0.01);
}
// clang-format off
// 4:3: the visible area is narrower than the design; 3:2: the design itself; 19.5:9: far less height.
INSTANTIATE_TEST_SUITE_P(Screens, EndOfStageFrameTest, testing::ValuesIn(test::kScreenShapes));
// clang-format on

} // namespace
