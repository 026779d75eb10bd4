/*
 * Checks how a player's progress in a quiz is kept in game_states and how each answer is logged in
 * user_answers. Most tests construct a GameState, which finds or inserts the row for the current
 * player and quiz, then change its public fields, save, and read the result back through a second
 * GameState or a direct query. The current player comes from User::getInstance(), so quit()
 * followed by launch() with another device identifier changes whose rows are matched. The rebuild
 * tests store counts that may contradict the answer log and check when the log wins.
 */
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
        // The expected strings in the tests depend on this column order, so a column added or
        // moved here changes them all.
        Statement rows = Database::query(
            "select user_id, quiz_id, score, questions_answered, last_question_id, advert_watched, complete, "
            "questions_answered_correctly, started, uploaded from game_states where user_id = " +
            std::to_string(userId) + " and quiz_id = " + std::to_string(quizId));
        std::string joined;
        // Rows are joined with nothing between them, so a duplicate row lengthens the text and
        // fails the comparison, while a missing row gives an empty string.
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
    // The temporary Quiz is gone after this statement, so the later loads can only find the row
    // through the database.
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

    // After the player and quiz come score 123456, 3 questions shown, last question 0, advert and
    // complete 1, 2 correct, then started and uploaded 1.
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
    // No where clause is needed because the state above made the only row. The values 2, -1 and
    // 'yes' would pass a test for "not zero", which is what tells the two readings apart.
    sql("update game_states set advert_watched = 2, complete = -1, started = 1, uploaded = 'yes'");

    GameState reloaded(2);

    EXPECT_FALSE(reloaded.advert_watched);
    EXPECT_FALSE(reloaded.complete);
    EXPECT_TRUE(reloaded.started);
    EXPECT_FALSE(reloaded.uploaded);
}

// A question is logged once per play-through. The check once ran across every game state and
// player, so a second player (or the same one under a new device identifier) playing a quiz had
// none of its answers logged, and the server got an empty result.
TEST_F(GameStateTest, AnAnswerIsLoggedOncePerGameStateAndIdZeroIsNeverLogged)
{
    const int player = User::getInstance().id;
    GameState first(1);
    GameState second(2);

    first.saveAnswer(900, true, 4250, 51000);
    first.saveAnswer(900, false, 100, 0);  // this play-through has it already
    second.saveAnswer(900, false, 100, 0); // another play-through logs its own
    // Ids of zero and below are both refused, so only two of the five calls leave a row.
    first.saveAnswer(0, true, 100, 100);
    first.saveAnswer(-4, true, 100, 100);

    EXPECT_EQ(number("select count(*) from user_answers"), 2);
    {
        // The inner scope destroys this statement before quit() is called further down.
        Statement rows =
            Database::query("select game_state_id, user_id, question_id, correct, time_answered, "
                            "score from user_answers order by id");
        // An assertion rather than an expectation, so the column reads never run without a row.
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.intColumn(0), first.id);
        EXPECT_EQ(rows.intColumn(1), player);
        EXPECT_EQ(rows.intColumn(2), 900);
        EXPECT_EQ(rows.intColumn(3), 1);
        EXPECT_EQ(rows.intColumn(4), 4250);
        EXPECT_EQ(rows.intColumn(5), 51000);
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.intColumn(0), second.id);
        EXPECT_EQ(rows.intColumn(3), 0);
    }
    EXPECT_TRUE(second.isDuplicate(900));
    EXPECT_FALSE(second.isDuplicate(901));

    quit();
    launch("device-B"); // a new player row
    // Same quiz as the first state but a new player, so it gets its own game state, in which
    // question 900 is still unanswered.
    GameState other(1);
    ASSERT_NE(User::getInstance().id, player);
    EXPECT_FALSE(other.isDuplicate(900));
    other.saveAnswer(900, true, 300, 42000);
    EXPECT_EQ(number("select count(*) from user_answers where game_state_id = " + std::to_string(other.id)),
              1);
}

TEST_F(GameStateTest, AJudgedAnswerStoresTheCountsAndTheLogRowTogether)
{
    GameState state(1);
    // The caller raises the counts first; saveJudgedAnswer() then stores them with the log row,
    // without a separate update().
    state.questions_answered = 1;
    state.questions_answered_correctly = 1;
    state.score = 42000;
    EXPECT_TRUE(state.saveJudgedAnswer(901, true, 1200, 42000));

    GameState reloaded(1);
    EXPECT_EQ(reloaded.questions_answered_correctly, 1);
    EXPECT_EQ(reloaded.score, 42000);
    EXPECT_EQ(number("select count(*) from user_answers where question_id = 901 and score = 42000"), 1);
    EXPECT_FALSE(reloaded.rebuildFromAnswerLog()) << "they agree";
}

// A write that fails leaves neither half: the counts must never hold an answer the log lacks, on
// disk or in memory (the next question's update() once stored the raised counts without the row).
TEST_F(GameStateTest, WhenTheLogRowCannotBeWrittenTheCountsStayAsTheyWere)
{
    GameState state(1);
    state.questions_answered = 1;
    state.questions_answered_correctly = 2;
    state.score = 50000;
    // Stores the baseline of 2 correct and 50000 that the failed save has to return to.
    ASSERT_TRUE(state.update());
    // The trigger aborts inserts into user_answers only. game_states stays writable, so the counts
    // could be saved alone if the two writes were not tied together.
    sql("create trigger no_answers before insert on user_answers begin select raise(abort, 'full'); end");
    log.clear();
    state.questions_answered_correctly = 3;
    state.score = 92000;
    EXPECT_FALSE(state.saveJudgedAnswer(901, true, 1200, 42000));

    EXPECT_TRUE(log.contains("Answer to question 901 not stored")) << log.joined();
    EXPECT_EQ(state.questions_answered_correctly, 2);
    EXPECT_EQ(state.score, 50000);
    // update() writes every field, so raised counts left in memory would reach the disk here.
    state.questions_answered = 2; // the next question is shown
    EXPECT_TRUE(state.update());
    GameState reloaded(1);
    EXPECT_EQ(reloaded.questions_answered_correctly, 2);
    EXPECT_EQ(reloaded.score, 50000);
    EXPECT_EQ(number("select count(*) from user_answers"), 0);

    sql("drop trigger no_answers");
    // The failed call put the old values back, so both have to be raised again before retrying:
    // 50000 + 42000 = 92000.
    state.questions_answered_correctly = 3;
    state.score = 92000;
    EXPECT_TRUE(state.saveJudgedAnswer(901, true, 1200, 42000)) << "stored once it can be";
    EXPECT_EQ(GameState(1).score, 92000);
}

// One case: the stored values are written before the load, and the later fields are what the
// rebuild must return and leave behind. The name becomes part of the test's name, so it must be
// unique and free of spaces.
struct Disagreement
{
    const char* name;
    int storedCorrect;
    int storedScore;
    int storedShown;
    bool rebuilt;
    int correct; // after the load
    int score;
    int shown;
};
// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RebuildTest : public GameStateTest, public testing::WithParamInterface<Disagreement>
{
};
// The log holds three answers: right for 40000, wrong, right for 35000.
TEST_P(RebuildTest, TheCountsAndTheScoreFollowTheAnswerLog)
{
    const Disagreement& c = GetParam();
    GameState state(1);
    state.saveAnswer(101, true, 1000, 40000);
    state.saveAnswer(102, false, 1000, 0);
    state.saveAnswer(103, true, 1000, 35000);
    state.questions_answered_correctly = c.storedCorrect;
    state.score = c.storedScore;
    state.questions_answered = c.storedShown;
    // Overwrites the stored counts while the log keeps its own totals of 2 correct and 40000 +
    // 35000 = 75000.
    state.update();

    GameState loaded(1);
    // Only the correct count and the score decide whether to rebuild; a shown count of 1 against
    // three logged answers is left alone. Once a rebuild happens, the shown count is raised to at
    // least the log's size: 1 becomes 3, but 4 stays 4.
    EXPECT_EQ(loaded.rebuildFromAnswerLog(), c.rebuilt);
    EXPECT_EQ(loaded.questions_answered_correctly, c.correct);
    EXPECT_EQ(loaded.score, c.score);
    EXPECT_EQ(loaded.questions_answered, c.shown);
    // A fresh load without an update() in between proves that the rebuild itself saved its result.
    GameState stored(1);
    EXPECT_EQ(stored.questions_answered_correctly, c.correct);
    EXPECT_EQ(stored.score, c.score);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Log, RebuildTest, testing::Values(
    Disagreement{"Agree",                  2, 75000,  4, false, 2, 75000,  4},   // the fourth is on screen
    Disagreement{"CountsAnAnswerTheLogLacks", 3, 117000, 4, true, 2, 75000,  4},  // killed between the writes
    Disagreement{"ScoreOnly",              2, 90000,  3, true,  2, 75000,  3},
    Disagreement{"FewerShownThanLogged",   2, 75000,  1, false, 2, 75000,  1},   // counts agree: untouched
    Disagreement{"ShownRaisedToTheLog",    0, 0,      1, true,  2, 75000,  3}),
    [](const testing::TestParamInfo<Disagreement>& row) { return row.param.name; });
// clang-format on

// A time past 32 bits was stored in full and read back through the 32-bit column read as a
// wrapped, unrelated number of milliseconds.
TEST_F(GameStateTest, AnAnswerTimeBeyondThirtyTwoBitsIsStoredAtTheLargestTimeReadBack)
{
    Quiz quiz(1, false);
    quiz.gameState->saveAnswer(910, false, 5'000'000'000L, 0);

    quiz.loadAnswers();

    ASSERT_EQ(quiz.answers.size(), 1u);
    // 5000000000 is above INT_MAX (2147483647); cut to 32 bits it would read as 705032704 instead.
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

    // The state object still belongs to the old player, whose row must stay fresh. The next check
    // shows that the update did not land in, or create, a row elsewhere.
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
    // Construction and update() together must log at least three errors; the log was cleared after
    // the drop so that earlier messages don't count.
    EXPECT_GE(log.count("error: no such table: game_states"), 3u) << log.joined();
}

} // namespace
