#include "PlayFixture.h"
#include "engine/core/NodeInspector.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "game/store/Quiz.h"

namespace
{
using play_test::PlayTest;

class QuestionSceneTest : public PlayTest
{
};

TEST_F(QuestionSceneTest, AStageOpensOnItsFirstQuestionWithTheStoredAnswersTopToBottom)
{
    addQuiz(3, QuizType::STAGE, 10, 7);
    QuestionScene* question = open(3);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(game.app().quizInProgress);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 1");
    EXPECT_EQ(text("questionLabel"), "Question 1 of quiz 3?");
    for (int tag = 1; tag <= 4; ++tag)
        EXPECT_EQ(button(tag)->getTitleText(), answer(0, tag));
    EXPECT_GT(button(1)->getWorldBoundingBox().getMinY(), button(2)->getWorldBoundingBox().getMaxY())
        << "answer 1 is on the top button";
    EXPECT_EQ(text("timerLabel"), "30");
    EXPECT_EQ(text("correctCountLabel"), "0/10");
    EXPECT_EQ(text("requiredLabel"), "7 required");
    EXPECT_EQ(text("scoreLabel"), "00000000");
    EXPECT_NE(game.host().findByText("STAGE 3"), nullptr);
    EXPECT_EQ(named("questionBackground")->getPictureName(), "quizscreen/question_background.png");
    EXPECT_EQ(gameState("questions_answered || started", 3), "11");
}
} // namespace
