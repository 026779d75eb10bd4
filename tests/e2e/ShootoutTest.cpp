// A released shootout played through its half-time break and the sponsor card, its wrong answers
// read back on the result card, and the player on the overall leaderboard.

#include "E2e.h"

#include <gtest/gtest.h>

namespace
{
class Shootout : public e2e::Case
{
};

// Positions answered wrongly: one in three.
bool answeredRight(int position)
{
    return position % 3 != 2;
}

TEST_F(Shootout, BothHalvesTheWrongAnswersAndTheOverallLeaderboard)
{
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess& game = startGame(server.baseUrl());
    const quizcontent::QuizText& quiz = e2e::Content::shipped().quiz(101);
    ASSERT_TRUE(quiz.shootout);
    ASSERT_LT(quiz.released_at, e2e::kNow);
    ASSERT_EQ(quiz.questions.size(), 16u);

    game.advance(1);
    game.tap("No thanks");
    game.advance(1);
    game.tap("RIDIZORO QUIZ");
    game.advance(3.2);
    ASSERT_TRUE(game.shows("HOW TO PLAY"));
    game.shot("shootouts-help");
    game.tap("CONTINUE");
    game.advance(0.5);
    {
        // Quizzes 1 and 2 released, 3 and 4 counting down to their dates.
        const e2e::Node scene = game.scene();
        ASSERT_TRUE(scene.find("button", 101) && scene.find("button", 103));
        EXPECT_EQ(scene.find("button", 101)->textOf("releasedOnLabel"), "PLAY");
        EXPECT_EQ(scene.find("button", 103)->find("banner")->picture,
                  "quizselection/ridizoro_playin_banner.png");
    }
    e2e::waitForLeaderboard(game);
    game.shot("shootouts-carousel");

    game.tapName("button", 0);
    game.advance(1.6);
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_EQ(e2e::questionOnScreen(game), &quiz.questions[static_cast<std::size_t>(i)]) << i;
        ASSERT_TRUE(e2e::answer(game, answeredRight(i), 2, i == 0 ? "shootout-question-answered" : ""));
    }

    // Half time: the only way on is the sponsor card, which pays out after five seconds.
    game.advance(0.5);
    ASSERT_TRUE(game.shows("PLAY AD TO CONTINUE"));
    EXPECT_EQ(e2e::number(game.dbPath(), "SELECT questions_answered FROM game_states WHERE quiz_id = 101"),
              8);
    game.shot("shootout-half-time");
    game.tap("PLAY AD TO CONTINUE");
    game.advance(1);
    ASSERT_TRUE(game.shows("SPONSORED BY TARNCUP"));
    game.shot("shootout-sponsor-card");
    game.advance(5.5);
    EXPECT_FALSE(game.shows("SPONSORED BY TARNCUP"));
    for (int i = 8; i < 16; ++i)
    {
        ASSERT_EQ(e2e::questionOnScreen(game), &quiz.questions[static_cast<std::size_t>(i)]) << i;
        ASSERT_TRUE(e2e::answer(game, answeredRight(i), 2));
    }
    game.advance(1);

    // The result card: 11 of 16, the server's rank.
    ASSERT_TRUE(game.waitForText("Quiz Complete"));
    EXPECT_TRUE(game.shows("FULL TIME"));
    EXPECT_TRUE(game.shows("11/16"));
    EXPECT_TRUE(game.waitForText("1st of 1"));
    game.shot("result-shootout");
    const long long score = e2e::number(game.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 101");
    EXPECT_GT(score, 0);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT score FROM results WHERE quiz_id = 101"), score);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT correct_answers FROM results WHERE quiz_id = 101"), 11);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT score FROM totals"), score);

    // WRONG ANSWERS: one page per wrong answer, in the order answered, each question with its
    // right answer beneath and the way to report it.
    game.tap("WRONG ANSWERS");
    game.advance(1);
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i)
        if (!answeredRight(i))
        {
            expected.push_back(quiz.questions[static_cast<std::size_t>(i)].question);
            expected.push_back(quiz.questions[static_cast<std::size_t>(i)].correct_answer);
            expected.push_back("REPORT"); // the menu item and its label
            expected.push_back("REPORT");
        }
    {
        const e2e::Node scene = game.scene();
        const e2e::Node* list = scene.find("wrongAnswersList");
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->shown);
        EXPECT_EQ(list->shownTexts(), expected);
    }
    ASSERT_TRUE(game.shows(expected[0]));
    game.shot("result-shootout-wrong-answers");
    // A swipe to the left brings the second page into the middle.
    const rapidjson::Document listRect = game.ask("find " + expected[0]);
    ASSERT_TRUE(listRect["found"].GetBool());
    const double y = listRect["rect"]["y"].GetDouble();
    game.run("drag 330 " + e2e::GameProcess::number(y) + " 150 " + e2e::GameProcess::number(y) + " 0.3");
    game.advance(1.5);
    const rapidjson::Document second = game.ask("find " + expected[4]); // the second page's question
    ASSERT_TRUE(second["found"].GetBool());
    const double centre = second["rect"]["x"].GetDouble() + second["rect"]["width"].GetDouble() / 2;
    EXPECT_NEAR(centre, 240, 2) << "the second page is not in the middle";
    game.shot("result-shootout-wrong-answers-page-2");

    // Back to the shootouts (quiz 1 complete with its score), the menu, the overall leaderboard.
    game.tap("CONTINUE WITHOUT PUBLISHING");
    game.advance(2);
    {
        const e2e::Node scene = game.scene();
        ASSERT_TRUE(scene.find("button", 101));
        EXPECT_EQ(scene.find("button", 101)->textOf("releasedOnLabel"), "COMPLETE");
        EXPECT_EQ(scene.find("button", 101)->textOf("flagScore"), "11/16");
    }
    e2e::waitForLeaderboard(game);
    game.shot("shootouts-after-one");
    game.tapName("backButton");
    game.advance(2);
    game.tap("LEADERBOARD");
    game.advance(2);
    ASSERT_TRUE(game.shows("GLOBAL LEADERBOARD"));
    ASSERT_TRUE(game.waitForText("Me"));
    EXPECT_EQ(game.textOf("myPositionLabel"), "1st of 1");
    EXPECT_EQ(std::stoll("0" + game.textOf("myScoreLabel")), score);
    game.shot("leaderboard-overall");
    EXPECT_EQ(game.quit(), 0);
}
} // namespace
