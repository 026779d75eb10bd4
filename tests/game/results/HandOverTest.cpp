#include "ResultsFixture.h"
#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuestionScene.h"
#include "game/results/EndOfRidizoro.h"
#include "game/results/EndOfStage.h"
#include "game/results/GameScoreLayer.h"
#include "game/store/User.h"

// The end of play as the player meets it: the last answer in the question scene, the card turning
// away, the result card turning in with the upload already sent.
namespace
{
using HandOverTest = resultstest::ResultsTest;

struct StageEnd
{
    int correctBefore;
    bool lastRight;
    const char* result;
};
class StageEndTest : public HandOverTest, public testing::WithParamInterface<StageEnd>
{
};

TEST_P(StageEndTest, TheLastAnswerTurnsTheCardIntoTheStageResultWithTheUploadSent)
{
    server.reply(
        "POST", kScoreSave, {200, R"({"success":true,"my_global_score":{"quiz_rank_label":"3rd"}})"});
    resumeWithOneLeft(kStageId, 9, GetParam().correctBefore);
    QuestionScene* scene = playLastQuestion(kStageId, GetParam().lastRight);
    ASSERT_NE(scene, nullptr);

    EndOfStage* card = cardOf<EndOfStage>(scene);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(engine::isShownOnScreen(card->getPublishButton()));
    EXPECT_FALSE(engine::isShownOnScreen(game.host().findByName("questionBackground")));
    EXPECT_EQ(card->getResultLabel()->getString(), GetParam().result);
    EXPECT_NE(game.host().findByText("STAGE OVER"), nullptr);
    EXPECT_EQ(card->getScoreLayer()->getYouGotLabel()->getString(),
              patch::to_string(GetParam().correctBefore + (GetParam().lastRight ? 1 : 0)) + "/10");

    ASSERT_TRUE(waitForAnswers());
    const auto sent = server.requestsTo(kScoreSave);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("quiz[questions][9][question_id]"), patch::to_string(questionId(kStageId, 9)));
    EXPECT_EQ(sent[0].param("quiz[questions][9][is_correct]"), GetParam().lastRight ? "1" : "0");
    EXPECT_EQ(card->getScoreLayer()->getOverallRankLabel()->getString(), "3rd");
    EXPECT_EQ(game.sqlValue("select complete || uploaded from game_states where quiz_id = 3"), "11");
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Stage, StageEndTest, testing::Values(
    StageEnd{6, true,  "You passed!"},   // the 7th of 7 required with the last answer
    StageEnd{6, false, "You failed"},
    StageEnd{9, false, "You passed!"}));
// clang-format on

// A quiz killed in the last second of its feedback is complete only once it is opened again. Its
// end title once lost to "STAGE n", set after it; the result must also go out then.
TEST_F(HandOverTest, AQuizKilledInItsLastFeedbackEndsWithItsTitleAndItsUploadWhenOpenedAgain)
{
    server.reply(
        "POST", kScoreSave, {200, R"({"success":true,"my_global_score":{"quiz_rank_label":"3rd"}})"});
    resumeWithOneLeft(kStageId, 10, 7); // all ten shown and logged
    engine::Director::getInstance()->pushScene(
        engine::TransitionFade::create(1.5f, QuestionScene::createScene(kStageId)));
    game.host().advance(2.0);
    ASSERT_FALSE(engine::Director::getInstance()->isInTransition());

    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("STAGE OVER")));
    EXPECT_EQ(game.host().findByText("STAGE 3"), nullptr);
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("You passed!"))) << "7 of 7 required";
    ASSERT_TRUE(waitForAnswers());
    const auto sent = server.requestsTo(kScoreSave);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("quiz[questions][9][question_id]"), patch::to_string(questionId(kStageId, 9)));
    EXPECT_EQ(sent[0].param("quiz[questions][10][question_id]"), "") << "ten answers, no more";
    EXPECT_EQ(game.sqlValue("select complete || uploaded from game_states where quiz_id = 3"), "11");
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("3rd")));
}

TEST_F(HandOverTest, TheLastShootoutAnswerShowsFullTimeAndTheWrongAnswers)
{
    resumeWithOneLeft(kShootoutId, 15, 13); // positions 13 and 14 were wrong
    QuestionScene* scene = playLastQuestion(kShootoutId, false);
    ASSERT_NE(scene, nullptr);
    EndOfRidizoro* card = cardOf<EndOfRidizoro>(scene);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(engine::isShownOnScreen(card->getScoreLayer()));
    EXPECT_NE(game.host().findByText("FULL TIME"), nullptr);
    EXPECT_EQ(card->getScoreLayer()->getYouGotLabel()->getString(), "13/16");
    EXPECT_EQ(card->getWrongAnswersList()->getItems().size(), 3u);
    EXPECT_FALSE(engine::isShownOnScreen(game.host().findByText("STAGE COMPLETE")))
        << "the stage card stays hidden";
}

} // namespace
