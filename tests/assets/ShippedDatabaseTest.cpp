/*
 * Checks the SQLite database shipped with the game: its tables and indexes, the consistency of its
 * quizzes and questions, and the spread of right answers. The fixture opens the file read-only for
 * each test, and the tests query it through rows(), which returns all cells as text, or number(),
 * which returns the first cell as an integer. Most rules are written as SQL that counts or lists
 * offenders, with the finer comparisons done in C++ on the returned rows. The one test that writes
 * works on a temporary copy.
 */
#include "AssetFiles.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

using namespace asset_test;

namespace
{
struct CloseDatabase
{
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;

// Statements have to be finalized before their connection is closed, as sqlite3_close refuses
// while any remain. rows() sees to this by ending its statement before it returns.
struct FinalizeStatement
{
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

using Row = std::vector<std::string>;

// SQLite usually hands back a handle even when opening fails, and that handle must be closed too,
// so it is wrapped whatever the result. A non-null pointer therefore doesn't prove that the file
// opened; the first query does.
DatabasePtr open(const std::filesystem::path& path, int flags)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
    return DatabasePtr(db);
}

std::vector<Row> rows(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    // ASSERT can't be used in a function that returns a value. After a failed prepare the
    // statement is null, the loop below is skipped and the caller gets no rows.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    StatementPtr statement(raw);
    std::vector<Row> result;
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW)
    {
        Row row;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i)
        {
            const auto* text = sqlite3_column_text(statement.get(), i);
            // The text belongs to SQLite and lasts until the next step, so it is copied here. A
            // NULL cell becomes an empty string and can't be told from one afterwards.
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        result.push_back(std::move(row));
    }
    return result;
}

// Returns -1 when the query yields no row, which a failed query also does, so a check for a count
// of 0 doesn't pass by accident. A first cell that isn't a number makes stoi throw.
int number(sqlite3* db, const std::string& sql)
{
    const auto r = rows(db, sql);
    return r.empty() || r[0].empty() ? -1 : std::stoi(r[0][0]);
}

class ShippedDatabase : public testing::Test
{
protected:
    void SetUp() override
    {
        db = open(assetsDir() / "tarncupdb.db", SQLITE_OPEN_READONLY);
        ASSERT_TRUE(db);
        // This is the real test that the database opened: a missing file or table gives -1 here,
        // and an empty table gives 0.
        ASSERT_GT(number(db.get(), "select count(*) from quizzes"), 0)
            << "no built database at " << assetsDir();
    }
    DatabasePtr db;
};
} // namespace

TEST_F(ShippedDatabase, HasTheFiveTablesWithTheGamesColumnsInOrder)
{
    // The columns are compared as ordered lists, so a column that is moved, added or renamed fails
    // just as a missing one does.
    const std::map<std::string, Row> expected = {
        {"users", {"id", "username", "facebook_id", "fb_access_token", "device_id"}},
        {"quizzes",
         {"id",
          "stage",
          "isRidizoroQuiz",
          "quiz_name",
          "released_at",
          "no_of_questions",
          "required_questions"}},
        {"questions",
         {"id",
          "quiz_id",
          "question",
          "answer_1",
          "answer_2",
          "answer_3",
          "answer_4",
          "correct_answer",
          "difficulty",
          "retired"}},
        {"game_states",
         {"id",
          "user_id",
          "quiz_id",
          "score",
          "questions_answered",
          "last_question_id",
          "advert_watched",
          "complete",
          "questions_answered_correctly",
          "started",
          "uploaded"}},
        {"user_answers",
         {"id", "game_state_id", "user_id", "question_id", "correct", "time_answered", "score"}},
    };
    for (const auto& [table, columns] : expected)
    {
        Row actual;
        // Each row of table_info describes one column, in table order, with its name in the second
        // cell.
        for (const Row& r : rows(db.get(), "pragma table_info(" + table + ")"))
            actual.push_back(r[1]);
        EXPECT_EQ(actual, columns) << table;
    }
    // The players' tables ship empty. The insert test further down relies on this when it expects
    // ids to start at 1.
    EXPECT_EQ(number(db.get(), "select count(*) from game_states"), 0);
    EXPECT_EQ(number(db.get(), "select count(*) from user_answers"), 0);
    EXPECT_EQ(number(db.get(), "select count(*) from users"), 0);
}

TEST_F(ShippedDatabase, IndexesCoverTheGamesLookups)
{
    // table -> the leading columns some index must start with
    const std::vector<std::pair<std::string, Row>> lookups = {
        {"questions", {"quiz_id"}},
        {"game_states", {"user_id", "quiz_id"}},
        {"user_answers", {"game_state_id"}},
        {"user_answers", {"question_id"}},
    };
    for (const auto& [table, columns] : lookups)
    {
        bool found = false;
        // The second cell of an index_list row is the index's name; the third cell of an
        // index_info row is a column's name, listed in index order.
        for (const Row& index : rows(db.get(), "pragma index_list(" + table + ")"))
        {
            Row indexed;
            for (const Row& c : rows(db.get(), "pragma index_info(" + index[1] + ")"))
                indexed.push_back(c[2]);
            // Compares just the leading columns: for user_id and quiz_id, an index on those two
            // and a third column counts, while one on quiz_id and user_id doesn't. The min keeps
            // the range inside an index with fewer columns than wanted.
            found = found || Row(indexed.begin(),
                                 indexed.begin() + std::min(indexed.size(), columns.size())) == columns;
        }
        EXPECT_TRUE(found) << table << " has no index on " << columns[0];
    }
}

// The game inserts player and progress rows without ids and compares release times numerically; run
// both on a copy so the shipped file stays untouched.
TEST_F(ShippedDatabase, AssignsIdsOnInsertAndComparesReleaseTimesAsNumbers)
{
    // The process id keeps test processes running at the same time from sharing a copy, and a file
    // left by an earlier run is overwritten.
    const auto copy =
        std::filesystem::temp_directory_path() / ("tarncup-assets-" + std::to_string(getpid()) + ".db");
    std::filesystem::copy_file(
        assetsDir() / "tarncupdb.db", copy, std::filesystem::copy_options::overwrite_existing);
    {
        // The block closes this connection before the copy is removed.
        DatabasePtr writable = open(copy, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(writable);
        ASSERT_EQ(sqlite3_exec(writable.get(),
                               "insert into users (device_id) values ('a'); insert into users "
                               "(device_id) values ('b'); insert into game_states (user_id, quiz_id) "
                               "values (1, 1)",
                               nullptr,
                               nullptr,
                               nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(writable.get());
        // The table was empty, so the two players get ids 1 and 2, and the first progress row gets
        // id 1. Without automatic ids these cells would be NULL.
        EXPECT_EQ(number(writable.get(), "select max(id) from users"), 2);
        EXPECT_EQ(number(writable.get(), "select id from game_states"), 1);
    }
    std::filesystem::remove(copy);

    // SQLite sorts any integer below any text. The comparison with a quoted time therefore works
    // by number just when the column's type makes SQLite convert the text first; otherwise it
    // would find 0 quizzes instead of 2.
    EXPECT_EQ(number(db.get(), "select count(*) from quizzes where typeof(released_at) <> 'integer'"), 0);
    // Compared with the current time as text, the way the game asks for the quizzes still to come.
    EXPECT_EQ(number(db.get(), "select count(*) from quizzes where released_at > '1800000000'"), 2);
}

TEST_F(ShippedDatabase, EveryQuizHasExactlyItsNumberOfQuestions)
{
    // The left join keeps a quiz that has no questions, with a count of 0. The retired condition
    // belongs to the join: in a where clause it would drop such a quiz from the result and hide
    // the mismatch.
    const auto mismatched = rows(db.get(),
                                 "select q.id, q.no_of_questions, count(x.id) from quizzes q left join "
                                 "questions x on x.quiz_id = q.id and x.retired = 0 group by q.id "
                                 "having count(x.id) <> q.no_of_questions");
    for (const Row& r : mismatched)
        ADD_FAILURE() << "quiz " << r[0] << " declares " << r[1] << " questions but has " << r[2]
                      << " in play";
    EXPECT_EQ(
        number(db.get(), "select count(*) from questions where quiz_id not in (select id from quizzes)"), 0);
}

TEST_F(ShippedDatabase, EveryRightAnswerIsExactlyOneOfItsFourAnswers)
{
    for (const Row& r :
         rows(db.get(), "select id, correct_answer, answer_1, answer_2, answer_3, answer_4 from questions"))
    {
        // Cells 2 to 5 are the four answers. A set drops duplicates, so a size below 4 means two
        // answers are the same text.
        const std::set<std::string> answers(r.begin() + 2, r.end());
        EXPECT_EQ(answers.size(), 4u) << "question " << r[0] << " repeats an answer";
        EXPECT_EQ(answers.count(""), 0u) << "question " << r[0] << " has an empty answer";
        // The right answer is stored as text, not as a position, so it must equal one of the four
        // exactly, down to case and spaces.
        EXPECT_EQ(std::count(r.begin() + 2, r.end(), r[1]), 1) << "question " << r[0];
    }
}

TEST_F(ShippedDatabase, RightAnswersMoveAroundAndNoQuestionIsAskedTwice)
{
    for (int position = 1; position <= 4; ++position)
    {
        const int count =
            number(db.get(),
                   "select count(*) from questions where retired = 0 and correct_answer = answer_" +
                       std::to_string(position));
        // An even spread would give each position a quarter; this asks for at least half of that.
        // With 400 questions in play, each position needs 50.
        EXPECT_GE(count, number(db.get(), "select count(*) from questions where retired = 0") / 8)
            << "position " << position;
    }
    // Retired questions are included here, so a replacement can't reuse the wording of the one it
    // retires.
    EXPECT_EQ(number(db.get(), "select count(*) - count(distinct question) from questions"), 0);
    EXPECT_EQ(number(db.get(), "select count(*) from questions where difficulty not in (1, 2, 3)"), 0);
}

// Once the right answers of odd and even stages followed two fixed ten-slot orders: a player who had
// learned the order cleared every stage without knowing a thing about football. The position of the
// right answer must tell nothing: not from one quiz to the next, not by slot, not within a quiz.
TEST_F(ShippedDatabase, RightAnswerPositionsFollowNoPattern)
{
    // Each quiz becomes a string of digits such as 3142, built by appending, so the query's order
    // by is what makes it the play order. The else branch also takes an answer that matches none
    // of the four; the test of right answers above rules that out.
    std::map<std::string, std::string> sequences; // quiz id -> right-answer positions in play order
    for (const Row& r : rows(db.get(),
                             "select quiz_id, case correct_answer when answer_1 then '1' when answer_2 "
                             "then '2' when answer_3 then '3' else '4' end from questions where retired = 0 "
                             "order by quiz_id, id"))
        sequences[r[0]] += r[1];
    // The 24 warm-up stages and 4 shootouts that the later tests ask for make 28.
    ASSERT_GE(sequences.size(), 28u);

    std::map<char, int> overall;
    std::size_t total = 0;
    for (const auto& [quiz, positions] : sequences)
    {
        std::map<char, int> used;
        for (char p : positions)
            ++used[p], ++overall[p], ++total;
        // Needs a question for each of the four positions, so a quiz with fewer than four in play
        // fails too.
        EXPECT_EQ(used.size(), 4u) << "quiz " << quiz << " never uses one position: " << positions;
        // No position may hold more than 40 percent of a quiz: at most 4 of 10 questions, or 6 of
        // 16. The products keep the comparison in whole numbers.
        for (const auto& [p, count] : used)
            EXPECT_LE(count * 10, static_cast<int>(positions.size()) * 4)
                << "quiz " << quiz << " puts too many right answers at " << p << ": " << positions;
    }
    // Over all quizzes together each position must hold between 20 and 30 percent.
    for (const auto& [p, count] : overall)
        EXPECT_NEAR(static_cast<double>(count) / total, 0.25, 0.05) << "position " << p;

    for (auto a = sequences.begin(); a != sequences.end(); ++a)
    {
        // Starting after the first quiz compares each pair once and no quiz with itself.
        for (auto b = std::next(a); b != sequences.end(); ++b)
        {
            // Quizzes of different lengths are compared over the shorter one: with 10 and 16
            // questions, the first 10 slots count and at most 5 may agree.
            const std::size_t slots = std::min(a->second.size(), b->second.size());
            std::size_t agree = 0;
            for (std::size_t i = 0; i < slots; ++i)
                agree += a->second[i] == b->second[i];
            EXPECT_LE(agree * 2, slots) << "quizzes " << a->first << " and " << b->first
                                        << " share an order: " << a->second << " / " << b->second;
        }
    }

    // Looks down the columns, at one slot across all quizzes. The number of quizzes reaching a
    // slot can't rise as the slot grows and is 0 past the longest quiz, so the loop ends at the
    // break.
    for (std::size_t slot = 0;; ++slot)
    {
        std::map<char, int> atSlot;
        int quizzes = 0;
        for (const auto& entry : sequences)
        {
            if (slot < entry.second.size())
                ++atSlot[entry.second[slot]], ++quizzes;
        }
        if (quizzes < 10) // too few quizzes reach this slot for a share to mean anything
            break;
        for (const auto& [p, count] : atSlot)
            EXPECT_LE(count * 10, quizzes * 4) << "slot " << slot << " predicts position " << p;
    }
}

TEST_F(ShippedDatabase, WarmUpStagesFillThreeColoursOfButtonsAndGetHarder)
{
    // Each row holds the stage, its number of questions, the right answers required and the
    // average difficulty of its questions in play. The inner join leaves out a stage without
    // questions.
    const auto stages = rows(db.get(),
                             "select q.stage, q.no_of_questions, q.required_questions, avg(x.difficulty) "
                             "from quizzes q join questions x on x.quiz_id = q.id and x.retired = 0 "
                             "where q.isRidizoroQuiz = 0 group by q.id order by q.id");
    ASSERT_GE(stages.size(), 24u); // green buttons at indexes 0-9, blue at 10-19, red from 20
    EXPECT_EQ(std::stoi(stages.front()[2]), 5);
    EXPECT_EQ(std::stoi(stages.back()[2]), 8);
    for (std::size_t i = 0; i < stages.size(); ++i)
    {
        EXPECT_EQ(std::stoi(stages[i][0]), static_cast<int>(i) + 1) << "stages are numbered 1.. in id order";
        EXPECT_EQ(std::stoi(stages[i][1]), 10);
        // Strictly less, so a player may always get at least one question wrong.
        EXPECT_LT(std::stoi(stages[i][2]), std::stoi(stages[i][1]));
        // The first stage has none before it to compare with.
        if (i > 0)
        {
            EXPECT_GE(std::stoi(stages[i][2]), std::stoi(stages[i - 1][2]))
                << "required answers fall at stage " << i + 1;
            // A player moves on stage by stage, so no stage may be easier than the one before it.
            EXPECT_GE(std::stod(stages[i][3]), std::stod(stages[i - 1][3]))
                << "stage " << i + 1 << " is easier than stage " << i;
        }
    }
    // Difficulty rises on average: each third of the stages is harder than the one before.
    const std::size_t third = stages.size() / 3;
    double previous = 0;
    // With 24 stages the parts are 0-7, 8-15 and 16-23; a remainder is left out, so a 25th stage
    // isn't counted. The rise must be strict here, because equal averages throughout would pass
    // the stage-by-stage check above.
    for (std::size_t part = 0; part < 3; ++part)
    {
        double sum = 0;
        for (std::size_t i = part * third; i < (part + 1) * third; ++i)
            sum += std::stod(stages[i][3]);
        EXPECT_GT(sum / third, previous) << "part " << part;
        previous = sum / third;
    }
}

TEST_F(ShippedDatabase, ShootoutsHaveSixteenQuestionsTwoReleasedAndTwoComingIn2027)
{
    const auto shootouts =
        rows(db.get(),
             "select stage, no_of_questions, released_at from quizzes where isRidizoroQuiz = 1 order by id");
    ASSERT_GE(shootouts.size(), 4u);
    const long long start2027 = 1798761600; // 2027-01-01 00:00:00 UTC
    // 365 days of 86400 seconds after the start of 2027.
    const long long start2028 = 1830297600;
    int released = 0, coming = 0;
    for (std::size_t i = 0; i < shootouts.size(); ++i)
    {
        // Shootouts are numbered from 1 on their own, apart from the warm-up stages, which also
        // start at 1.
        EXPECT_EQ(std::stoi(shootouts[i][0]), static_cast<int>(i) + 1);
        EXPECT_EQ(std::stoi(shootouts[i][1]), 16);
        const long long at = std::stoll(shootouts[i][2]);
        // Released means before 2027, not before now, so the result doesn't depend on the day the
        // test runs. A release time of 0 counts as neither released nor coming.
        released += at > 0 && at < start2027;
        coming += at >= start2027 && at < start2028;
    }
    EXPECT_GE(released, 2);
    EXPECT_GE(coming, 2);
}

TEST_F(ShippedDatabase, TextsKeepApostrophesAndAccentsByteForByte)
{
    // Inside an SQL string two apostrophes stand for one, so the pattern looks for a single
    // apostrophe anywhere in the text.
    EXPECT_GE(number(db.get(),
                     "select count(*) from questions where question like '%''%' or answer_1 like '%''%' "
                     "or answer_2 like '%''%' or answer_3 like '%''%' or answer_4 like '%''%'"),
              5);
    // An accent stored in another encoding, or as a separate combining mark, wouldn't equal this
    // text. The count is exact and includes retired questions, so adding or removing a question
    // with this answer means changing the number.
    EXPECT_EQ(number(db.get(), "select count(*) from questions where correct_answer = 'Gerd Müller'"), 2);
    EXPECT_GE(number(db.get(),
                     "select count(*) from questions where question like '%São Paulo%' or "
                     "answer_1 = 'São Paulo' or answer_2 = 'São Paulo' or answer_3 = 'São Paulo' or "
                     "answer_4 = 'São Paulo'"),
              1);
}
