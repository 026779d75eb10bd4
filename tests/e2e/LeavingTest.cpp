// Leaving a quiz in the middle, through its exit box and by staying in the background, and coming
// back to it: every shown question counts as asked, so a quiz resumes after the one on screen.

#include "E2e.h"

#include <gtest/gtest.h>

namespace
{
class LeavingAQuiz : public e2e::Case
{
protected:
    // A fresh game past the prompt, on stage 1's first question.
    e2e::GameProcess& startStageOne()
    {
        e2e::QuizServerProcess& server = startServer();
        e2e::GameProcess& game = startGame(server.baseUrl());
        e2e::openStageOne(game);
        return game;
    }

    // Opens stage 1 from its carousel button (RESUME once started).
    static void reopenStageOne(e2e::GameProcess& game)
    {
        EXPECT_EQ(game.scene().find("button", 1)->textOf("actionLabel"), "RESUME");
        game.tapName("button", 0);
        game.advance(1.6);
    }

    static long long stageOne(const e2e::GameProcess& game, const std::string& column)
    {
        return e2e::number(game.dbPath(), "SELECT " + column + " FROM game_states WHERE quiz_id = 1");
    }

    const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);
};

TEST_F(LeavingAQuiz, ThroughTheExitBoxAndThroughTheBackground)
{
    e2e::GameProcess& game = startStageOne();
    e2e::answer(game, true);
    e2e::answer(game, true);

    // The exit box over question 3: NO goes on with it, YES leaves for the stages.
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[2]);
    game.tapName("menuButton");
    game.advance(0.5);
    ASSERT_TRUE(game.shows("Are you sure you want to exit?"));
    game.shot("exit-box");
    game.tap("NO, CONTINUE PLAYING");
    game.advance(0.5);
    EXPECT_FALSE(game.shows("Are you sure you want to exit?"));
    EXPECT_EQ(e2e::questionOnScreen(game), &stage.questions[2]);
    game.tapName("menuButton");
    game.advance(0.5);
    game.tap("YES");
    game.advance(2);
    ASSERT_TRUE(game.shows("STAGES"));
    e2e::waitForLeaderboard(game);
    game.shot("stages-with-one-to-resume");
    EXPECT_EQ(stageOne(game, "questions_answered"), 3);
    EXPECT_EQ(stageOne(game, "questions_answered_correctly"), 2);
    EXPECT_EQ(stageOne(game, "complete"), 0);

    // Resumed after the question that was on screen when the player left, with the count kept.
    reopenStageOne(game);
    EXPECT_EQ(e2e::questionOnScreen(game), &stage.questions[3]);
    EXPECT_EQ(game.textOf("questionNumberLabel"), "QUESTION 4");
    EXPECT_EQ(game.textOf("correctCountLabel"), "2/10");
    game.shot("question-resumed");
    e2e::answer(game, true);

    // Ten seconds away keep the quiz open, eleven close it; the game goes back to the main menu.
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[4]);
    game.background();
    game.advance(10);
    game.foreground();
    game.advance(0.5);
    EXPECT_EQ(e2e::questionOnScreen(game), &stage.questions[4]);
    game.background();
    game.advance(11);
    game.foreground();
    game.advance(2);
    EXPECT_EQ(e2e::questionOnScreen(game), nullptr);
    ASSERT_TRUE(game.shows("WARM UP STAGES"));
    EXPECT_EQ(stageOne(game, "questions_answered"), 5);
    EXPECT_EQ(stageOne(game, "questions_answered_correctly"), 3);

    game.tap("WARM UP STAGES");
    game.advance(2.5);
    reopenStageOne(game);
    EXPECT_EQ(e2e::questionOnScreen(game), &stage.questions[5]);
    EXPECT_EQ(game.textOf("questionNumberLabel"), "QUESTION 6");
    // Questions 3 and 5 were asked and left without an answer: nothing is logged for them.
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT count(*) FROM user_answers"), 3);
    EXPECT_EQ(game.quit(), 0);
}

TEST_F(LeavingAQuiz, AnExitBoxLeftOpenHoldsTheQuizAfterATimeOut)
{
    e2e::GameProcess& game = startStageOne();
    game.tapName("menuButton");
    game.advance(0.5);
    ASSERT_TRUE(game.shows("Are you sure you want to exit?"));

    // Five minutes with the box open: the question on screen times out behind it, and that is all.
    game.advance(300);
    EXPECT_TRUE(game.shows("Are you sure you want to exit?"));
    EXPECT_EQ(stageOne(game, "questions_answered"), 1);
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT count(*) FROM user_answers"), 1);
    EXPECT_EQ(stageOne(game, "complete"), 0);

    // NO goes on with the next question, which is played as usual.
    game.tap("NO, CONTINUE PLAYING");
    game.advance(1.5);
    EXPECT_FALSE(game.shows("Are you sure you want to exit?"));
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[1]);
    e2e::answer(game, true);
    EXPECT_EQ(stageOne(game, "questions_answered_correctly"), 1);
    EXPECT_EQ(e2e::questionOnScreen(game), &stage.questions[2]);
    EXPECT_EQ(game.quit(), 0);
}
} // namespace
