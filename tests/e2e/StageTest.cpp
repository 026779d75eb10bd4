// A new player's first warm-up stage, from the sign-in prompt to the next stage's button, with the
// game's answer log checked against the result the quiz server stored.

#include "E2e.h"

#include <gtest/gtest.h>

namespace
{
class FirstStage : public e2e::Case
{
};

TEST_F(FirstStage, FromTheSignInPromptThroughAStageToTheNextStage)
{
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess& game = startGame(server.baseUrl());

    // The one-time prompt, the menu behind it hidden.
    game.advance(1);
    ASSERT_TRUE(game.shows("No thanks"));
    EXPECT_FALSE(game.shows("WARM UP STAGES"));
    game.shot("sign-in-prompt");
    game.tap("No thanks");
    game.advance(1);
    ASSERT_TRUE(game.shows("WARM UP STAGES"));
    game.shot("menu");

    // The first visit shows the help once, 1.5 s after the carousel opened.
    game.tap("WARM UP STAGES");
    game.advance(3.2);
    ASSERT_TRUE(game.shows("HOW TO PLAY"));
    game.shot("stages-help");
    game.tap("CONTINUE");
    game.advance(0.5);
    EXPECT_FALSE(game.shows("HOW TO PLAY"));
    EXPECT_NE(e2e::readFile(game.dataDir() + "settings.json").find("\"shown_stages_help\":true"),
              std::string::npos);
    {
        const e2e::Node scene = game.scene();
        const e2e::Node* first = scene.find("button", 1);
        const e2e::Node* second = scene.find("button", 2);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->textOf("actionLabel"), "PLAY");
        EXPECT_EQ(second->textOf("actionLabel"), "LOCKED");
    }
    e2e::waitForLeaderboard(game);
    game.shot("stages-first-visit");

    // Stage 1: ten questions, five needed. Right, wrong, timed out, then seven right: 8 of 10.
    game.tapName("button", 0);
    game.advance(1.6);
    const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);
    ASSERT_EQ(stage.no_of_questions, 10);
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[0]);
    EXPECT_EQ(game.textOf("questionNumberLabel"), "QUESTION 1");
    game.shot("question");
    e2e::answer(game, true, 2, "answer-right");

    const quizcontent::QuestionText& second = stage.questions[1];
    ASSERT_EQ(e2e::questionOnScreen(game), &second);
    game.advance(3);
    game.key(e2e::wrongKey(second));
    game.advance(0.6);
    game.shot("answer-wrong");
    {
        // The pressed button turns wrong and the right answer is shown on its own button.
        const e2e::Node scene = game.scene();
        int wrongPictures = 0, rightShown = 0;
        for (const e2e::Node* button : scene.named(""))
        {
            if (button->type != "AnswerButton")
                continue;
            wrongPictures += button->picture == "quizscreen/button_wrong.png";
            rightShown += button->picture == "quizscreen/button_correct_notick.png" &&
                          button->text == second.correct_answer;
        }
        EXPECT_EQ(wrongPictures, 1);
        EXPECT_EQ(rightShown, 1);
    }
    game.advance(0.5);

    // Nothing pressed: the clock runs out, the time-out is judged a second after it shows 0.
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[2]);
    game.advance(26.4);
    EXPECT_EQ(game.textOf("timerLabel"), "4");
    game.advance(5);
    game.shot("answer-timed-out");
    game.advance(0.6);
    ASSERT_EQ(e2e::questionOnScreen(game), &stage.questions[3]);

    for (int i = 3; i < 10; ++i)
        ASSERT_TRUE(e2e::answer(game, true, 1.5)) << "question " << i + 1;
    game.advance(1);

    // The result card: passed, 8 of 10, the ranks from the server.
    ASSERT_TRUE(game.waitForText("You passed!"));
    EXPECT_TRUE(game.shows("8/10"));
    EXPECT_TRUE(game.waitForText("1st of 1"));
    game.shot("result-stage-passed");
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT uploaded FROM game_states WHERE quiz_id = 1"), 1);

    // The game's answer log and the stored result agree answer for answer, and every answer has
    // the points of the scoring rule for its time.
    const e2e::Rows answers = e2e::gameAnswers(game, 1);
    ASSERT_EQ(answers.size(), 10u);
    EXPECT_EQ(e2e::serverAnswers(server, 1), answers);
    long long total = 0;
    for (std::size_t i = 0; i < answers.size(); ++i)
    {
        const int question = std::stoi(answers[i][0]);
        const bool correct = answers[i][1] == "1";
        const long long ms = std::stoll(answers[i][2]);
        EXPECT_EQ(question, stage.questions[i].id);
        EXPECT_EQ(correct, i != 1 && i != 2) << "answer " << i + 1;
        EXPECT_EQ(std::stoi(answers[i][3]), e2e::points(question, ms, correct)) << "answer " << i + 1;
        total += std::stoll(answers[i][3]);
    }
    EXPECT_GE(std::stoll(answers[2][2]), 30'000) << "the time-out's time";
    EXPECT_GT(std::stoll(answers[0][3]), 0);
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 1"), total);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT score FROM results WHERE quiz_id = 1"), total);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT correct_answers FROM results WHERE quiz_id = 1"), 8);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT count(*) FROM results"), 1);

    // On to the carousel: stage 1 done and passed, stage 2 open.
    game.tap("CONTINUE WITHOUT PUBLISHING");
    game.advance(2.5);
    {
        const e2e::Node scene = game.scene();
        const e2e::Node* first = scene.find("button", 1);
        const e2e::Node* secondStage = scene.find("button", 2);
        ASSERT_TRUE(first && secondStage);
        EXPECT_EQ(first->textOf("actionLabel"), "COMPLETED");
        EXPECT_EQ(first->find("banner")->picture, "quizselection/complete_banner.png");
        EXPECT_EQ(first->textOf("questionsRequiredLabel"), "8/10");
        EXPECT_EQ(secondStage->textOf("actionLabel"), "PLAY");
    }
    // The carousel centres stage 2 and shows its (empty) leaderboard.
    EXPECT_TRUE(game.waitForText("Unranked"));
    game.shot("stages-after-a-pass");
    EXPECT_EQ(game.quit(), 0);
}
} // namespace
