#include "game/store/GameState.h"

#include "StoreFixture.h"
#include "game/store/Quiz.h"

#include <climits>

using storetest::StoreTest;

namespace
{

class GameStateTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        launch("device-A");
    }

    // The stored row for (player, quiz): user_id, quiz_id and the eight values, joined by ','.
    std::string row(int userId, int quizId)
    {
        Statement rows = Database::query(
            "select user_id, quiz_id, score, questions_answered, last_question_id, advert_watched, complete, "
            "questions_answered_correctly, started, uploaded from game_states where user_id = " +
            std::to_string(userId) + " and quiz_id = " + std::to_string(quizId));
        std::string joined;
        while (rows.next())
            for (int column = 0; column < 10; ++column)
                joined += rows.textColumn(column) + (column < 9 ? "," : "");
        return joined;
    }
};

TEST_F(GameStateTest, FirstLoadInsertsOneFreshRowAndReadsBackItsId)
{
    const int player = User::getInstance().id;

    GameState state(3);

    EXPECT_EQ(number("select count(*) from game_states"), 1);
    EXPECT_EQ(state.id, number("select id from game_states"));
    EXPECT_GT(state.id, 0);
    EXPECT_EQ(state.user_id, player);
    EXPECT_EQ(state.quiz_id, 3);
    EXPECT_EQ(row(player, 3), std::to_string(player) + ",3,0,0,0,0,0,0,0,0");
    EXPECT_FALSE(state.started || state.complete || state.uploaded || state.advert_watched);
}

TEST_F(GameStateTest, LoadingTheQuizAgainFindsTheSameRow)
{
    const int firstId = Quiz(3, false).gameState->id;

    Quiz again(3, true);
    GameState direct(3);

    EXPECT_EQ(again.gameState->id, firstId);
    EXPECT_EQ(direct.id, firstId);
    EXPECT_EQ(number("select count(*) from game_states"), 1);
}

TEST_F(GameStateTest, UpdateWritesEveryFieldAndALaterLoadReadsThemBack)
{
    const int player = User::getInstance().id;
    GameState state(4);
    state.score = 123456;
    state.questions_answered = 3;
    state.questions_answered_correctly = 2;
    state.advert_watched = true;
    state.complete = true;
    state.started = true;
    state.uploaded = true;

    state.update();

    EXPECT_EQ(row(player, 4), std::to_string(player) + ",4,123456,3,0,1,1,2,1,1");
    GameState reloaded(4);
    EXPECT_EQ(reloaded.id, state.id);
    EXPECT_EQ(reloaded.score, 123456);
    EXPECT_EQ(reloaded.questions_answered, 3);
    EXPECT_EQ(reloaded.questions_answered_correctly, 2);
    EXPECT_TRUE(reloaded.advert_watched && reloaded.complete && reloaded.started && reloaded.uploaded);
}

TEST_F(GameStateTest, FlagsCountAsSetOnlyWhenTheyEqualOne)
{
    GameState state(2);
    sql("update game_states set advert_watched = 2, complete = -1, started = 1, uploaded = 'yes'");

    GameState reloaded(2);

    EXPECT_FALSE(reloaded.advert_watched);
    EXPECT_FALSE(reloaded.complete);
    EXPECT_TRUE(reloaded.started);
    EXPECT_FALSE(reloaded.uploaded);
}

TEST_F(GameStateTest, AnAnswerIsLoggedOnceAcrossEveryGameStateAndIdZeroIsNeverLogged)
{
    const int player = User::getInstance().id;
    GameState first(1);
    GameState second(2);

    first.saveAnswer(900, true, 4250, 51000);
    second.saveAnswer(900, false, 100, 0); // logged already, by another play-through
    first.saveAnswer(0, true, 100, 100);
    first.saveAnswer(-4, true, 100, 100);

    EXPECT_EQ(number("select count(*) from user_answers"), 1);
    Statement rows = Database::query(
        "select game_state_id, user_id, question_id, correct, time_answered, score from user_answers");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intColumn(0), first.id);
    EXPECT_EQ(rows.intColumn(1), player);
    EXPECT_EQ(rows.intColumn(2), 900);
    EXPECT_EQ(rows.intColumn(3), 1);
    EXPECT_EQ(rows.intColumn(4), 4250);
    EXPECT_EQ(rows.intColumn(5), 51000);
    EXPECT_TRUE(second.isDuplicate(900));
    EXPECT_FALSE(second.isDuplicate(901));
}

// A time past 32 bits was stored in full and read back through the 32-bit column read as a
// wrapped, unrelated number of milliseconds.
TEST_F(GameStateTest, AnAnswerTimeBeyondThirtyTwoBitsIsStoredAtTheLargestTimeReadBack)
{
    Quiz quiz(1, false);
    quiz.gameState->saveAnswer(910, false, 5'000'000'000L, 0);

    quiz.loadAnswers();

    ASSERT_EQ(quiz.answers.size(), 1u);
    EXPECT_EQ(quiz.answers.at(0).time_answered, INT_MAX);
}

TEST_F(GameStateTest, UpdateAfterTheDeviceIdentifierChangedMatchesNoRow)
{
    const int oldPlayer = User::getInstance().id;
    GameState state(5);
    quit();
    launch("device-B");

    state.score = 999;
    state.complete = true;
    state.update();

    EXPECT_EQ(row(oldPlayer, 5), std::to_string(oldPlayer) + ",5,0,0,0,0,0,0,0,0");
    EXPECT_EQ(number("select count(*) from game_states where score = 999"), 0);
}

TEST_F(GameStateTest, WithoutItsTableAGameStateKeepsIdZeroAndLogsTheErrors)
{
    sql("drop table game_states");
    log.clear();

    GameState state(3);
    state.update();

    EXPECT_EQ(state.id, 0);
    EXPECT_EQ(state.quiz_id, 3);
    EXPECT_GE(log.count("error: no such table: game_states"), 3u) << log.joined();
}

} // namespace
