// What a phone does to a game underneath it: the device's date set to something else mid-quiz, and
// a data folder that fills up and is emptied again. The result the card shows, the one the quiz
// server stores and the one the board lists must stay the one the player played.

#include "E2e.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
class ClockAndDisk : public e2e::Case
{
};

// The answer log of stage `quizId` in the game's database: question, correct, time, points.
e2e::Rows gameAnswers(const e2e::GameProcess& game, int quizId)
{
    return e2e::query(game.dbPath(),
                      "SELECT question_id, correct, time_answered, score FROM user_answers WHERE "
                      "game_state_id = (SELECT id FROM game_states WHERE quiz_id = " +
                          std::to_string(quizId) + ") ORDER BY id");
}

e2e::Rows serverAnswers(const e2e::QuizServerProcess& server, int quizId)
{
    return e2e::query(server.dbPath(),
                      "SELECT a.question_id, a.is_correct, a.time_ms, a.score FROM result_answers a "
                      "JOIN results r ON r.id = a.result_id WHERE r.quiz_id = " +
                          std::to_string(quizId) + " ORDER BY a.position");
}

// Answer times and the time away once came from the wall clock: a date set back a minute stored 0 ms
// (and the server refused the whole result), an hour forward stored 41 000 ms, and an hour forward
// during two seconds away closed the quiz.
TEST_F(ClockAndDisk, StepsOfTheDevicesDateChangeNoAnswerTimeAndCloseNoQuiz)
{
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess& game = startGame(server.baseUrl());
    e2e::openStageOne(game);
    const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);

    struct Step
    {
        long long dateShift; // seconds the date is moved from where it stands, mid-question
        bool away;           // while in the background for two seconds
    };
    // clang-format off
    const Step steps[] = {
        {-60,   false},  // set back a minute
        {3600,  false},  // an hour forward
        {3600,  true},   // an hour forward while away
        {-7200, true},   // two hours back while away
    };
    // clang-format on
    long long date = e2e::kNow + 100; // past the launch and the carousel: any date will do
    for (const Step& step : steps)
    {
        ASSERT_NE(e2e::questionOnScreen(game), nullptr);
        const quizcontent::QuestionText& question = *e2e::questionOnScreen(game);
        game.advance(1);
        date += step.dateShift;
        if (step.away)
            game.background();
        ASSERT_TRUE(game.run("clock-set " + std::to_string(date)));
        game.advance(1);
        if (step.away)
        {
            game.foreground();
            game.advance(0.1);
            ASSERT_EQ(e2e::questionOnScreen(game), &question) << "two seconds away keep the quiz open";
        }
        game.key(e2e::rightKey(question));
        game.advance(1.1);
    }
    while (e2e::questionOnScreen(game))
        ASSERT_TRUE(e2e::answer(game, true, 1));
    ASSERT_TRUE(game.waitForText("You passed!"));
    EXPECT_TRUE(game.waitForText("1st of 1"));
    game.shot("result-after-date-steps");

    const e2e::Rows answers = gameAnswers(game, 1);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(stage.no_of_questions));
    for (std::size_t i = 0; i < 4; ++i)
    {
        const long long ms = std::stoll(answers[i][2]);
        // Two seconds, the tenth of a second the question was up before them, and the tenth after
        // the return.
        EXPECT_NEAR(ms, i < 2 ? 2100 : 2200, 50) << "answer " << i + 1;
    }
    EXPECT_EQ(serverAnswers(server, 1), answers) << "the server took the result as played";
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT uploaded FROM game_states WHERE quiz_id = 1"), 1);
    EXPECT_EQ(game.quit(), 0);
}
} // namespace
