/*
 * Checks that update() stores a question under its id, inserting it when new and rewriting its row
 * otherwise, with texts kept exactly and failures logged. The tests build a Question, call
 * update() and compare the row read back as one joined text. The parameterised suites run the same
 * path with awkward texts and with triggers that make the insert or the update fail.
 */
#include "game/store/Question.h"

#include "StoreFixture.h"

#include <ostream>

using storetest::StoreTest;

namespace
{

// The right answer is stored as text, here equal to the first answer, and not as a position.
Question sample(int id, int quizId)
{
    return Question(id, quizId, "Who won in 1966?", "England", "Germany", "Brazil", "Italy", "England", 2);
}

class QuestionTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Questions belong to no player, so an open database is enough and no launch is needed.
        ASSERT_TRUE(Database::open());
    }

    // The stored row of question `id`, fields in declaration order joined by '|'.
    std::string row(int id)
    {
        Statement rows =
            Database::query("select id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                            "correct_answer, difficulty from questions where id = " +
                            std::to_string(id));
        std::string joined;
        while (rows.next())
            for (int column = 0; column < 9; ++column)
                joined += rows.textColumn(column) + (column < 8 ? "|" : "");
        return joined;
    }
};

TEST_F(QuestionTest, ANewIdIsInsertedAndTheSameIdArrivingAgainRewritesItsRowInPlace)
{
    EXPECT_FALSE(Question::exists(sample(500, 1)));
    sample(500, 1).update();
    EXPECT_TRUE(Question::exists(sample(500, 1)));
    EXPECT_EQ(row(500), "500|1|Who won in 1966?|England|Germany|Brazil|Italy|England|2");

    // The server corrects an answer and moves the question to another quiz.
    Question changed(500, 2, "Who won in 1966?", "England", "West Germany", "Brazil", "Italy", "England", 3);
    // Id 500 is stored already, so this rewrites its row: the quiz, the second answer and the
    // difficulty differ from the sample.
    changed.update();

    EXPECT_EQ(number("select count(*) from questions where id = 500"), 1);
    EXPECT_EQ(row(500), "500|2|Who won in 1966?|England|West Germany|Brazil|Italy|England|3");
    EXPECT_EQ(log.count("ERROR"), 0u) << log.joined();
}

struct QuestionText
{
    const char* why;
    const char* text;
};

// Names the row in test listings (and so in CTest's test names).
void PrintTo(const QuestionText& row, std::ostream* out)
{
    *out << row.why;
}

// Each text passes through both the insert and the update, since the two statements handle their
// values separately.
class QuestionTextTest : public QuestionTest, public testing::WithParamInterface<QuestionText>
{
};

TEST_P(QuestionTextTest, TextsAreStoredByteForByteOnInsertAndUpdate)
{
    const std::string value = GetParam().text;
    Question inserted(600, 1, value + "?", value, "b", "c", "d", value, 1);
    inserted.update();
    // For the empty text the expected row is 600|1|?||b|c|d||1, so empty columns must come back
    // empty and not shift their neighbours.
    EXPECT_EQ(row(600), "600|1|" + value + "?|" + value + "|b|c|d|" + value + "|1");

    // The same id sends this one down the update path, with the text now in the second answer and
    // the right answer.
    Question updated(600, 1, "plain?", "a", value, "c", "d", value, 1);
    updated.update();
    EXPECT_EQ(row(600), "600|1|plain?|a|" + value + "|c|d|" + value + "|1");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, QuestionTextTest, testing::Values(
    QuestionText{"apostrophe",   "Who's the 'Kaiser'"},
    QuestionText{"double quote", "The \"Hand of God\""},
    QuestionText{"SQL-looking",  "x', 0); drop table questions; --"},
    QuestionText{"non-ASCII",    "São Paulo, Łódź, Ωmega, 東京"},
    QuestionText{"empty",        ""}));
// clang-format on

struct StoreFailure
{
    const char* trigger;  // makes the statement fail
    bool rowExists;       // so update() takes the update path
    const char* expected; // the fixed log text
};

// Names the row in test listings (and so in CTest's test names).
void PrintTo(const StoreFailure& row, std::ostream* out)
{
    *out << row.expected;
}

class QuestionFailureTest : public QuestionTest, public testing::WithParamInterface<StoreFailure>
{
};

TEST_P(QuestionFailureTest, AFailedWriteLogsItsFixedTextAndLeavesTheRowAsItWas)
{
    if (GetParam().rowExists)
        sample(700, 1).update();
    // Empty when the case has no row, so the final comparison also proves that a refused insert
    // left nothing behind.
    const std::string before = row(700);
    // Created after the sample row is stored, so the trigger meets only the write under test.
    sql(GetParam().trigger);
    log.clear();

    // Quiz and texts differ from the sample, so a write that got through would show in the row.
    Question(700, 9, "new?", "a", "b", "c", "d", "a", 1).update();

    EXPECT_EQ(log.count(GetParam().expected), 1u) << log.joined();
    EXPECT_EQ(row(700), before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Failures, QuestionFailureTest, testing::Values(
    StoreFailure{"create trigger refuse before insert on questions begin select raise(abort, 'refused'); end",
                 false, "ERROR INSERTING QUESTION!"},
    StoreFailure{"create trigger refuse before update on questions begin select raise(abort, 'refused'); end",
                 true,  "ERROR UPDATING QUESTION!"}));
// clang-format on

TEST_F(QuestionTest, WithoutAQuestionsTableTheInsertFailsWithItsLogLine)
{
    sql("drop table questions");
    log.clear();

    // With no table no existing row can be found, so update() takes the insert path and logs that
    // path's message.
    sample(800, 1).update();

    EXPECT_EQ(log.count("ERROR INSERTING QUESTION!"), 1u) << log.joined();
}

} // namespace
