/*
 * Checks that a question report is stored once for each player and question, is listed as unsent
 * until it is marked, and can be stored in a database that lacked the table. Reports are made and
 * queried through static calls that take the player's id, so the ids used need not be the launched
 * player's.
 */
#include "game/store/QuestionReport.h"

#include "StoreFixture.h"

namespace
{
class QuestionReportTest : public storetest::StoreTest
{
};

TEST_F(QuestionReportTest, AQuestionIsReportedOncePerPlayerAndStaysUnsentUntilMarked)
{
    launch();
    EXPECT_TRUE(QuestionReport::report(7, 1604, 16));
    EXPECT_FALSE(QuestionReport::report(7, 1604, 16)) << "reported before";
    EXPECT_TRUE(QuestionReport::report(8, 1604, 16)) << "another player on the device";
    EXPECT_TRUE(QuestionReport::report(7, 702, 7));

    std::vector<QuestionReport> unsent = QuestionReport::getAllUnsent(7);
    ASSERT_EQ(unsent.size(), 2u);
    EXPECT_EQ(unsent[0].question_id, 1604);
    EXPECT_EQ(unsent[0].quiz_id, 16);
    EXPECT_EQ(unsent[0].reported_at, storetest::kNow);
    EXPECT_EQ(unsent[1].question_id, 702);

    ASSERT_TRUE(QuestionReport::markSent({unsent[0].id}));
    // The earlier vector is a snapshot, so the list has to be fetched again to see the mark take
    // effect.
    unsent = QuestionReport::getAllUnsent(7);
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].question_id, 702);
    // Sending only takes a report off the unsent list; its row must stay, or the player could
    // report the question again.
    EXPECT_TRUE(QuestionReport::isReported(7, 1604)) << "a sent report still counts as made";
    EXPECT_FALSE(QuestionReport::isReported(9, 1604));
}

// An install from before reports has no table for them: it is made at open, and the player's
// progress stays as it was.
TEST_F(QuestionReportTest, ADatabaseFromBeforeGetsTheTableWithNothingLost)
{
    launch();
    sql("insert into game_states (user_id, quiz_id, score, questions_answered, complete) values (1, 3, 4200, "
        "10, 1)");
    sql("drop table question_reports");
    quit();
    // The table is made when the database is opened, so the open connection has to go before the
    // next launch can show it.
    Database::closeForTests();

    launch();
    EXPECT_TRUE(QuestionReport::report(1, 301, 3));
    EXPECT_EQ(QuestionReport::getAllUnsent(1).size(), 1u);
    Statement rows =
        Database::query("select score, questions_answered, complete from game_states where quiz_id = 3");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intColumn(0), 4200);
    EXPECT_EQ(rows.intColumn(1), 10);
    EXPECT_EQ(rows.intColumn(2), 1);
}
} // namespace
