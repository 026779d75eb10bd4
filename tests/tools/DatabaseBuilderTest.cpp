/*
 * Runs the real database builder as a separate program on small content files and checks its exit
 * code, its log and the database it leaves. The fixture writes files into a scratch folder and
 * builds the command line; quiz() and question() compose the content text. Accepted content is
 * read back through SQLite or judged by the exit code. Rejected content comes from two tables of
 * cases that share one test body: a good build first, then the broken one, which must give its
 * reason and leave the good database unchanged.
 */
#include "TestPaths.h"
#include "assets/AssetFiles.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace asset_test;

namespace
{
// A scratch folder with the real schema, where each test writes content files and runs the builder.
class DatabaseBuilder : public testing::Test
{
protected:
    // Binary mode keeps the bytes as given, so line ends and UTF-8 names reach the builder
    // untouched. A second write under the same name replaces the first.
    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs the builder and returns its exit code, 0 for success. The output path is the same for
    // every call in a test, so a second build works over the database of the first. An empty
    // `people` leaves the option out of the command altogether.
    int build(const std::vector<std::filesystem::path>& content,
              const std::filesystem::path& schema = sourceDir() / "assets/db/schema.sql",
              const std::filesystem::path& people = {})
    {
        // Single quotes keep the shell from splitting or expanding the paths.
        std::string command = std::string("'") + TARNCUP_DBBUILDER + "' --schema '" + schema.string() +
                              "' --output '" + output.string() + "'";
        if (!people.empty())
            command += " --people '" + people.string() + "'";
        for (const auto& file : content)
            command += " '" + file.string() + "'";
        // The order matters: standard output goes to the file first, and 2>&1 then sends errors to
        // the same place. The file is emptied at each run, so log() speaks of the latest build
        // only.
        command += " > '" + (dir / "log.txt").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        // A builder killed by a signal gives -1, which is also "not 0"; that is why the tests that
        // expect a failure look for the message in the log as well.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log() { return readText(dir / "log.txt"); }

    test::TempDir scratch;
    // These three are initialised in the order they are declared: `dir` needs `scratch`, and
    // `output` needs `dir`.
    const std::filesystem::path dir = scratch.path();
    const std::filesystem::path output = dir / "out.db";
};

// One quiz file: the header, a blank line, then the questions. The id serves as the stage number
// too. `count` is written as given and not worked out from `questions`, so quiz(2, kGoodQuestion,
// 2) declares two questions and holds one, which is just what a rejection case needs.
std::string quiz(int id, const std::string& questions, int count = 1, const std::string& released = "0")
{
    return "id: " + std::to_string(id) + "\nkind: stage\nstage: " + std::to_string(id) +
           "\nname: Stage\nreleased: " + released + "\nquestions: " + std::to_string(count) +
           "\nrequired: 1\n\n" + questions;
}

// A valid question with id 11, difficulty 2 and B as the right answer. Cases build on it so that
// the only thing wrong is what they add themselves; several expected messages name the id 11.
const char* const kGoodQuestion = "q 11 d2\nWho won?\n- A\n* B\n- C\n- D\n";
} // namespace

TEST_F(DatabaseBuilder, StoresQuizzesAndQuestionsAsWritten)
{
    // The text holds an apostrophe, double quotes and accented letters, which must all come back
    // from the database unchanged. The comment line ahead of the header must be skipped.
    const auto file = write("a.quiz",
                            "# comment\n" + quiz(1,
                                                 "q 7 d3\nWhich club's ground is São Paulo's \"Morumbi\"?\n"
                                                 "- Santos\n- Corinthians\n* São Paulo\n- Palmeiras\n",
                                                 1,
                                                 "2027-03-01"));
    ASSERT_EQ(build({file}), 0) << log();

    sqlite3* raw = nullptr;
    // Opened read-only, so a missing database is an error here and is not created empty.
    ASSERT_EQ(sqlite3_open_v2(output.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // A failing ASSERT returns from the test at once; the pointer closes the handle on the way
    // out.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  db.get(),
                  "select q.released_at, x.id, x.question, x.answer_3, x.correct_answer, x.difficulty "
                  "from quizzes q join questions x on x.quiz_id = q.id",
                  -1,
                  &s,
                  nullptr),
              SQLITE_OK);
    // An ASSERT, because the column reads below need a row to read from.
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(s, 0), 1803859200); // 2027-03-01 00:00:00 UTC
    EXPECT_EQ(sqlite3_column_int(s, 1), 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                 "Which club's ground is São Paulo's \"Morumbi\"?");
    // The right answer is stored twice: in its own place, third as in the file, and again as
    // correct_answer.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)), "São Paulo");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), "São Paulo");
    EXPECT_EQ(sqlite3_column_int(s, 5), 3);
    // No second row: one quiz with one question joins to exactly one.
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    // The statement must go before the handle, since sqlite3_close refuses to close while one is
    // still open.
    sqlite3_finalize(s);
}

// A replacement names the question it retires: both are stored, the replaced one marked, and the
// quiz's count is that of the questions still in play.
TEST_F(DatabaseBuilder, KeepsARetiredQuestionMarkedBesideItsReplacement)
{
    // Three questions are written but the header declares 2: question 13 retires 11, which leaves
    // 12 and 13 in play.
    const auto file =
        write("a.quiz",
              quiz(1,
                   std::string(kGoodQuestion) + "\nq 12 d1\nWho lost?\n* E\n- F\n- G\n- H\n"
                                                "\nq 13 d1\nWho drew?\n- I\n- J\n* K\n- L\nretires: 11\n",
                   2));
    ASSERT_EQ(build({file}), 0) << log();
    EXPECT_NE(log().find("2 questions in play (1 retired)"), std::string::npos) << log();

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(output.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "select id, retired from questions order by id", -1, &s, nullptr),
              SQLITE_OK);
    std::string rows;
    // Each row becomes "id:retired" and a space, so one string comparison covers the ids, the
    // marks, the order and the number of rows.
    while (sqlite3_step(s) == SQLITE_ROW)
        rows +=
            std::to_string(sqlite3_column_int(s, 0)) + ":" + std::to_string(sqlite3_column_int(s, 1)) + " ";
    sqlite3_finalize(s);
    EXPECT_EQ(rows, "11:1 12:0 13:0 ");
}

// The database is written under a temporary name and renamed into place, so a failure while
// writing (here an SQL error half-way through the schema) cannot leave a broken file behind.
TEST_F(DatabaseBuilder, FailureWhileWritingKeepsThePreviousDatabase)
{
    const auto content = write("good.quiz", quiz(1, kGoodQuestion));
    ASSERT_EQ(build({content}), 0) << log();
    // Read before the second build, which aims at the same output path.
    const std::string previous = readText(output);

    // The faulty statement comes after the whole real schema, so the content is good and the valid
    // statements stand ahead of the one that fails.
    const auto schema =
        write("schema.sql", readText(sourceDir() / "assets/db/schema.sql") + "\ncreate tabel broken;\n");
    EXPECT_NE(build({content}, schema), 0);
    // Shows that the build stopped at the SQL error and not for some other reason.
    EXPECT_NE(log().find("syntax error"), std::string::npos) << log();
    EXPECT_EQ(readText(output), previous);
}

// One rejected case. The tables fill the fields by position, so their order here must stay. An
// empty `second` means that a single content file is enough to show the fault; cases about clashes
// between quizzes need both.
struct BrokenContent
{
    // Printed when the case fails, and also turned into the test's name, so it must differ from
    // the others in the same table.
    const char* why;
    std::string first;
    std::string second;
    // Searched for as plain text anywhere in the log, so it has to follow the builder's wording
    // exactly.
    const char* message;  // part of the builder's explanation
    std::string people{}; // a people list for the give-away check, when the case needs one
};

// WithParamInterface adds only the parameter; the fixture already derives from testing::Test, and
// TestWithParam would bring in a second copy of it.
class DatabaseBuilderRejects : public DatabaseBuilder, public testing::WithParamInterface<BrokenContent>
{
};

// Broken content must fail the build with a reason and leave the database from the last good build
// in place, so a bad edit can never ship a half-written or inconsistent file.
TEST_P(DatabaseBuilderRejects, BrokenContentAndKeepsThePreviousDatabase)
{
    // A good build comes first, so that there is a database for the broken one to damage.
    ASSERT_EQ(build({write("good.quiz", quiz(1, kGoodQuestion))}), 0) << log();
    const std::string previous = readText(output);

    // good.quiz is not passed again, so a case may reuse its question id 11 without a clash; only
    // the faults inside the case itself count.
    std::vector<std::filesystem::path> files{write("first.quiz", GetParam().first)};
    if (!GetParam().second.empty())
        files.push_back(write("second.quiz", GetParam().second));
    // An empty path makes build() leave out --people, so only the cases that bring a list run with
    // one.
    const auto people =
        GetParam().people.empty() ? std::filesystem::path() : write("people.list", GetParam().people);
    // The schema is the default one, spelled out only because `people` comes after it.
    EXPECT_NE(build(files, sourceDir() / "assets/db/schema.sql", people), 0) << GetParam().why;
    EXPECT_NE(log().find(GetParam().message), std::string::npos) << log();
    EXPECT_EQ(readText(output), previous);
    // A failed build must also clear away its temporary file, not just leave the old database
    // alone.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind " << entry.path();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Content, DatabaseBuilderRejects, testing::Values(
    BrokenContent{"two right answers",       quiz(2, "q 21 d1\nQ?\n* A\n* B\n- C\n- D\n"), "", "marks 2 answers as right"},
    BrokenContent{"no right answer",         quiz(2, "q 21 d1\nQ?\n- A\n- B\n- C\n- D\n"), "", "marks 0 answers as right"},
    BrokenContent{"three answers",           quiz(2, "q 21 d1\nQ?\n* A\n- B\n- C\n"), "", "has 3 answers"},
    BrokenContent{"same answer twice",       quiz(2, "q 21 d1\nQ?\n* A\n- A\n- C\n- D\n"), "", "repeated answers"},
    BrokenContent{"difficulty out of range", quiz(2, "q 21 d4\nQ?\n* A\n- B\n- C\n- D\n"), "", "d<1-3>"},
    BrokenContent{"count does not match",    quiz(2, kGoodQuestion, 2), "", "declares 2 questions but has 1 in play"},
    BrokenContent{"bad release date",        quiz(2, kGoodQuestion, 1, "2027-13-01"), "", "bad header line"},
    BrokenContent{"question id reused",      quiz(2, kGoodQuestion), quiz(3, "q 11 d1\nOther?\n* A\n- B\n- C\n- D\n"),
                                             "question id 11 also used"},
    BrokenContent{"question asked twice",    quiz(2, kGoodQuestion), quiz(3, "q 12 d1\nWho won?\n* A\n- B\n- C\n- D\n"),
                                             "also asked in"},
    BrokenContent{"retires an unknown id",   quiz(2, std::string(kGoodQuestion) + "retires: 9\n"), "", "retires 9, which this quiz does not have"},
    BrokenContent{"retires a later id",      quiz(2, std::string(kGoodQuestion) + "retires: 12\n"), "", "ids of questions before 11"},
    BrokenContent{"retired twice",           quiz(2, std::string("q 5 d1\nOld?\n* A\n- B\n- C\n- D\n") + kGoodQuestion +
                                                     "retires: 5\nq 12 d1\nNew?\n* A\n- B\n- C\n- D\nretires: 5\n", 1),
                                             "", "retired by both 11 and 12"},
    BrokenContent{"retired counted in play", quiz(2, std::string("q 5 d1\nOld?\n* A\n- B\n- C\n- D\n") + kGoodQuestion +
                                                     "retires: 5\n", 2), "", "declares 2 questions but has 1 in play"},
    BrokenContent{"quiz id reused",          quiz(2, kGoodQuestion), quiz(2, "q 12 d1\nOther?\n* A\n- B\n- C\n- D\n"),
                                             "quiz id 2 also used"}),
    [](const testing::TestParamInfo<BrokenContent>& p) { return testName(p.param.why); });
// clang-format on

namespace
{
// One question of difficulty 2. `answers` comes without a final newline, which is added here, so a
// further line such as "year: 1966" or another question can be joined straight on.
std::string question(int id, const std::string& text, const std::string& answers)
{
    return "q " + std::to_string(id) + " d2\n" + text + "\n" + answers + "\n";
}

// Five questions that offer "Netherlands" about no year, which makes it a common option.
std::string netherlandsOffered()
{
    std::string questions;
    // The ids run from 91 to 95. Each question has its own right answer and its own "Far" and
    // "Away" options, so "Netherlands" is the one option they share. A quiz that adds these to a
    // question of its own declares 6, and one made of these alone declares 5.
    for (int i = 1; i <= 5; ++i)
        questions += question(90 + i,
                              "Which country is place " + std::to_string(i) + "?",
                              "* Place " + std::to_string(i) + "\n- Netherlands\n- Far " + std::to_string(i) +
                                  "\n- Away " + std::to_string(i));
    return questions;
}

// The cases depend on these entries. Luís Figo starts in 1989, so he cannot be an option for 1966,
// but as MF FW he passes for a striker, where the goalkeeper Dino Zoff does not. "2016-" has no
// last year and still rules out 1966. Bobby Moore must stay off the list, since one case expects
// him to be missing from it.
const std::string kPeople = "# name | positions | playing years\n"
                            "Eusébio | FW | 1957-1979\n"
                            "José Torres | FW | 1957-1980\n"
                            "Pelé | FW | 1956-1977\n"
                            "Luís Figo | MF FW | 1989-2009\n"
                            "Dino Zoff | GK | 1961-1983\n"
                            "Erling Haaland | FW | 2016-\n"
                            "Uwe Seeler | FW | 1953-1972\n";
} // namespace

// A question that hands a player another's answer, or an option a player rules out at sight, fails
// the build like any other broken content.
// clang-format off
INSTANTIATE_TEST_SUITE_P(GiveAways, DatabaseBuilderRejects, testing::Values(
    BrokenContent{"text names a nearby answer",
                  quiz(2, question(21, "Which country won in 1930?", "* Uruguay\n- Chile\n- Peru\n- Bolivia")),
                  quiz(3, question(31, "Where did Uruguay play its final?", "* Montevideo\n- Lima\n- Quito\n- Cusco")),
                  "question 31 (", {}},
    BrokenContent{"option names a nearby answer",
                  quiz(2, question(21, "Which country won in 1930?", "* Uruguay\n- Chile\n- Peru\n- Bolivia")),
                  quiz(3, question(31, "Which country won in 1950?", "* Brasil\n- Uruguay\n- Sweden\n- Spain")),
                  "option \"Uruguay\" of question 31", {}},
    BrokenContent{"common option about the same year",
                  quiz(2, question(21, "Which country lost the 1974 and 1978 finals?",
                                   "* Netherlands\n- Hungary\n- Sweden\n- Czechoslovakia")),
                  quiz(3, question(31, "Which country won the 1978 World Cup?",
                                   "* Argentina\n- Netherlands\n- Peru\n- Scotland") + netherlandsOffered(), 6),
                  "names \"Netherlands\", the answer of question 21", {}},
    BrokenContent{"same answer among shared options",
                  quiz(2, question(21, "Which country lost in 1974?", "* Netherlands\n- Hungary\n- Sweden\n- Italy")),
                  quiz(3, question(31, "Which country lost in 2010?", "* Netherlands\n- Hungary\n- Sweden\n- Spain") +
                              netherlandsOffered(), 6),
                  "have the same answer \"Netherlands\" among 2 more shared options", {}},
    BrokenContent{"measure answered twice",
                  quiz(2, question(21, "How far must a wall stand?", "* 9.15 metres\n- 5 metres\n- 7 metres\n- 11 metres")),
                  quiz(9, question(91, "How big is the circle's radius?", "* 9.15 metres\n- 6 metres\n- 8 metres\n- 10 metres")),
                  "both have \"9.15 metres\" for their answer", {}},
    BrokenContent{"option missing from the people list",
                  quiz(2, question(21, "Who scored nine goals in 1966?", "* Eusébio\n- José Torres\n- Pelé\n- Bobby Moore")),
                  "", "\"Bobby Moore\", an option of question 21", kPeople},
    BrokenContent{"option not playing in the year named",
                  quiz(2, question(21, "Who scored nine goals in 1966?", "* Eusébio\n- José Torres\n- Pelé\n- Luís Figo")),
                  "", "\"Luís Figo\", an option of question 21 (", kPeople},
    BrokenContent{"option not playing in the year given",
                  quiz(2, question(21, "Who scored in 1966 and 1970?", "* Pelé\n- Eusébio\n- José Torres\n- Erling Haaland") +
                              "year: 1966\n"),
                  "", "was not playing in 1966 (2016-)", kPeople},
    BrokenContent{"option in the wrong position",
                  quiz(2, question(21, "Which Portuguese striker scored nine?", "* Eusébio\n- José Torres\n- Luís Figo\n- Dino Zoff")),
                  "", "\"Dino Zoff\", an option of question 21 (", kPeople},
    BrokenContent{"year out of range",
                  quiz(2, std::string(kGoodQuestion) + "year: 1066\n"), "", "\"year:\" takes a year", {}},
    BrokenContent{"person with an unknown position",
                  quiz(2, kGoodQuestion), "", "position \"XX\"", "Pelé | XX | 1956-1977\n"},
    BrokenContent{"person with no years",
                  quiz(2, kGoodQuestion), "", "expected playing years", "Pelé | FW | from 1956\n"}),
    [](const testing::TestParamInfo<BrokenContent>& p) { return testName(p.param.why); });
// clang-format on

// What the rules let through: an answer named two stages away, a common option about another year
// or given again in other company, and people who fit the year and the position.
TEST_F(DatabaseBuilder, AcceptsQuestionsThatGiveNothingAway)
{
    // Each question comes close to a rule. Question 23 repeats the answer of 21 but shares no
    // other option with it. Question 31 offers "Netherlands" about 1986, not 1974 or 1978.
    // Question 41 names it outright, but in stage 4, two away from stage 2. The four options of 22
    // are all forwards whose years take in 1966: Uwe Seeler, for one, has 1953-1972. The clubs of
    // 32 are not on the people list and must pass all the same.
    const std::vector<std::filesystem::path> files{
        write(
            "a.quiz",
            quiz(2,
                 question(21,
                          "Which country lost the 1974 and 1978 finals?",
                          "* Netherlands\n- Hungary\n- Sweden\n- Czechoslovakia") +
                     question(22,
                              "Which Portuguese striker scored nine goals at the 1966 World Cup?",
                              "* Eusébio\n- José Torres\n- Pelé\n- Uwe Seeler") +
                     question(23, "Which country lost in 2010?", "* Netherlands\n- Spain\n- Ghana\n- Brazil"),
                 3)),
        write("b.quiz",
              quiz(3,
                   question(31,
                            "Which country won the 1986 World Cup?",
                            "* Argentina\n- Netherlands\n- Belgium\n- Scotland") +
                       question(32, "Which club won in 1987?", "* Porto\n- Benfica\n- Braga\n- Sporting CP"),
                   2)),
        write("c.quiz",
              quiz(4,
                   question(41,
                            "What did the Netherlands lose in 1974?",
                            "* The final\n- A semi-final\n- A group match\n- A replay"))),
        write("d.quiz", quiz(9, netherlandsOffered(), 5))};
    // The people list is passed too, so the checks on years and positions run and find nothing;
    // the log is printed if the build fails.
    EXPECT_EQ(build(files, sourceDir() / "assets/db/schema.sql", write("people.list", kPeople)), 0) << log();
}
