#include "ResultsFixture.h"
#include "engine/core/NodeInspector.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "game/results/EndOfRidizoro.h"
#include "game/results/EndOfStage.h"
#include "game/results/GameScoreLayer.h"
#include "support/ScreenShapes.h"
#include "support/TempDir.h"

#include <cstdlib>

// Both result cards at the end of real play, on the three shapes of screen the game must look
// finished on: 4:3, 3:2 and 19.5:9. Every state checks that what the player must reach lies inside
// the visible area, and is drawn to a PNG: into $TARNCUP_SCREENS_DIR when it is set (to look at
// them), else a scratch folder.
namespace
{
using Frame = test::ScreenShape;

class ResultScreensTest : public resultstest::ResultsTest, public testing::WithParamInterface<Frame>
{
protected:
    ResultScreensTest()
        : ResultsTest(GetParam().pixels)
    {
    }

    void SetUp() override
    {
        ResultsTest::SetUp();
        server.reply("POST",
                     kScoreSave,
                     {200,
                      R"({"success":true,"my_global_score":{"quiz_rank_label":"1,204th"},)"
                      R"("my_friends_score":{"quiz_rank_label":"2nd of 9"}})"});
        game.sql(
            "update questions set question = 'Which goalkeeper saved three penalties in the 1988 cup final "
            "shootout?', correct_answer = 'Hans van Breukelen' where id = 2013");
        game.sql(
            "update questions set question = 'Who scored the winning penalty?', correct_answer = 'Antonín "
            "Panenka' where id = 2014");
    }

    std::string screenPath(const std::string& state)
    {
        const std::string dir = test::screensDir();
        return (dir.empty() ? scratch.path() : dir) + "results-" + state + "-" + GetParam().name + ".png";
    }

    void render(const std::string& state) { EXPECT_TRUE(game.host().writePng(screenPath(state))) << state; }

    // Inside the visible area, with a hair of tolerance for float sums.
    void expectOnScreen(const engine::Node* node, const std::string& what)
    {
        ASSERT_NE(node, nullptr) << what;
        EXPECT_TRUE(engine::isShownOnScreen(node)) << what;
        test::expectInsideVisibleArea(node, what);
    }

    void expectCardOnScreen(ResultCard* card)
    {
        expectOnScreen(card->getBackground(), "card");
        expectOnScreen(card->getPublishButton(), "publish button");
        expectOnScreen(card->getContinueLabel(), "continue item");
        expectOnScreen(card->getScoreLayer()->getChildByName("scoreBox"), "score panel");
    }

    test::TempDir scratch;
};

TEST_P(ResultScreensTest, BothCardsFitTheScreenInEveryState)
{
    resumeWithOneLeft(kStageId, 9, 6);
    EndOfStage* stage = cardOf<EndOfStage>(playLastQuestion(kStageId, true));
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(waitForAnswers());
    game.host().advance(1.0); // the question scene's clock and buttons have faded
    expectCardOnScreen(stage);
    expectOnScreen(stage->getResultLabel(), "result");
    render("stage-passed");

    stage->setStageFailed(); // the same card on a failed stage
    render("stage-failed");

    engine::Director::getInstance()->popScene();
    game.host().step();
    resumeWithOneLeft(kShootoutId, 15, 13);
    EndOfRidizoro* shootout = cardOf<EndOfRidizoro>(playLastQuestion(kShootoutId, false));
    ASSERT_NE(shootout, nullptr);
    ASSERT_TRUE(waitForAnswers());
    game.host().advance(1.0);
    expectCardOnScreen(shootout);
    render("shootout-results");

    ASSERT_TRUE(game.host().tap(game.host().findByText("WRONG ANSWERS")));
    game.host().advance(0.9); // the hand is sliding
    expectOnScreen(shootout->getWrongAnswersList(), "wrong answers");
    expectOnScreen(shootout->getFinger(), "swipe hint");
    render("shootout-wrong-answers");

    engine::Director::getInstance()->popScene();
    game.host().step();
    game.sql("delete from user_answers where question_id between 2000 and 2099");
    game.sql("delete from game_states where quiz_id = 20");
    resumeWithOneLeft(kShootoutId, 15, 15);
    shootout = cardOf<EndOfRidizoro>(playLastQuestion(kShootoutId, true));
    ASSERT_NE(shootout, nullptr);
    ASSERT_TRUE(game.host().tap(game.host().findByText("WRONG ANSWERS")));
    game.host().advance(0.9);
    expectOnScreen(shootout->getNoIncorrectLabel(), "no incorrect answers");
    render("shootout-no-wrong-answers");
}

INSTANTIATE_TEST_SUITE_P(Frames,
                         ResultScreensTest,
                         testing::ValuesIn(test::kScreenShapes),
                         test::screenShapeName);
} // namespace
