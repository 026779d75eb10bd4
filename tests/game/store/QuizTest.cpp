#include "game/store/Quiz.h"

#include "StoreFixture.h"

#include <climits>
#include <ostream>

using storetest::kNow;
using storetest::StoreTest;

namespace
{

std::vector<int> idsOf(const std::vector<std::unique_ptr<Quiz>>& quizzes)
{
    std::vector<int> ids;
    for (const auto& quiz : quizzes)
        ids.push_back(quiz->id);
    return ids;
}

class QuizTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        launch("device-A");
    }

    void addQuestion(int id, int quizId, const std::string& question)
    {
        Question(id, quizId, question, "a", "b", "c", "d", "a", 1).update();
    }

    void finish(int quizId, bool uploaded)
    {
        Quiz quiz(quizId, false);
        quiz.gameState->complete = true;
        quiz.gameState->uploaded = uploaded;
        quiz.gameState->update();
    }

    [[nodiscard]] int changes() const { return sqlite3_total_changes(Database::getDatabase()); }

    // How many statements `work` runs on the database (comments, which SQLite also reports, aside).
    template <typename Work> static int statementsDuring(Work&& work)
    {
        int statements = 0;
        sqlite3_trace_v2(
            Database::getDatabase(),
            SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void*, void* sqlText)
            {
                if (std::string(static_cast<const char*>(sqlText)).rfind("--", 0) != 0)
                    ++*static_cast<int*>(counter);
                return 0;
            },
            &statements);
        work();
        sqlite3_trace_v2(Database::getDatabase(), 0, nullptr, nullptr);
        return statements;
    }
};

TEST_F(QuizTest, LoadsItsRowAndAlwaysHasAGameState)
{
    Quiz quiz(101, false);

    EXPECT_EQ(quiz.id, 101);
    EXPECT_EQ(quiz.stage, 1);
    EXPECT_TRUE(quiz.isRidizoroQuiz);
    EXPECT_EQ(quiz.type, QuizType::RIDIZORO);
    EXPECT_EQ(quiz.quiz_name, "Derby Night");
    EXPECT_EQ(quiz.released_at, kNow - 3600);
    EXPECT_EQ(quiz.no_of_questions, 16);
    EXPECT_EQ(quiz.required_questions, 0);
    ASSERT_NE(quiz.gameState, nullptr);
    EXPECT_EQ(quiz.gameState->quiz_id, 101);
    EXPECT_TRUE(quiz.questions.empty());
    EXPECT_EQ(quiz.currentQuestion, nullptr);

    Quiz stage(2, false);
    EXPECT_EQ(stage.type, QuizType::STAGE);
    EXPECT_EQ(stage.required_questions, 2);
}

TEST_F(QuizTest, AMissingQuizRowLeavesItsIdZerosAndAnEmptyName)
{
    Quiz quiz(999, true);

    EXPECT_EQ(quiz.id, 999);
    EXPECT_EQ(quiz.stage, 0);
    EXPECT_EQ(quiz.no_of_questions, 0);
    EXPECT_EQ(quiz.quiz_name, "");
    EXPECT_TRUE(quiz.questions.empty());
    ASSERT_NE(quiz.gameState, nullptr);
    EXPECT_EQ(quiz.gameState->quiz_id, 999);
}

struct ReleaseText
{
    const char* stored; // what the released_at column holds
    int expected;
};

// Names the row in test listings (and so in CTest's test names).
void PrintTo(const ReleaseText& row, std::ostream* out)
{
    *out << row.stored;
}

class ReleasedAtTest : public QuizTest, public testing::WithParamInterface<ReleaseText>
{
};

TEST_P(ReleasedAtTest, ReleaseTimeIsReadFromTheLeadingDigitsOfItsText)
{
    Statement update = Database::query("update quizzes set released_at = ? where id = 102");
    const std::string stored = GetParam().stored;
    update.bindText(1, stored);
    ASSERT_TRUE(update.run());

    EXPECT_EQ(Quiz(102, false).released_at, GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, ReleasedAtTest, testing::Values(
    ReleaseText{"1798765200",    1798765200},  // numeric text becomes an integer in the column
    ReleaseText{"  42 o'clock",  42},          // leading white space, trailing junk
    ReleaseText{"+7",            7},
    ReleaseText{"-15x",          -15},
    ReleaseText{"soon",          0},           // no digits
    ReleaseText{"99999999999x",  INT_MAX}));   // too large for 32 bits: clamped, not undefined
// clang-format on

TEST_F(QuizTest, QuestionsAreLoadedOnlyWhenAskedAndInStorageOrder)
{
    addQuestion(30, 1, "id 30, inserted first");
    addQuestion(10, 1, "id 10, inserted second");
    addQuestion(20, 2, "another quiz");

    Quiz without(1, false);
    Quiz with(1, true);

    EXPECT_TRUE(without.questions.empty());
    ASSERT_EQ(with.questions.size(), 2u);
    // The table's rowid is the question id, so storage order is id order.
    EXPECT_EQ(with.questions.at(0).id, 10);
    EXPECT_EQ(with.questions.at(1).id, 30);
    EXPECT_EQ(with.questions.at(1).question, "id 30, inserted first");
    EXPECT_EQ(with.questions.at(1).quiz_id, 1);
}

TEST_F(QuizTest, FirstFetchMarksTheGameStateStartedAndSavesItOnce)
{
    addQuestion(11, 1, "q1");
    addQuestion(12, 1, "q2");
    Quiz quiz(1, true);
    ASSERT_FALSE(quiz.gameState->started);

    const int before = changes();
    quiz.getQuestion(0);
    EXPECT_EQ(changes(), before + 1);
    EXPECT_TRUE(quiz.gameState->started);
    EXPECT_EQ(number("select started from game_states where quiz_id = 1"), 1);
    ASSERT_NE(quiz.currentQuestion, nullptr);
    EXPECT_EQ(quiz.currentQuestion->id, 11);

    quiz.getQuestion(1);
    EXPECT_EQ(changes(), before + 1);
    std::unique_ptr<Question> taken = quiz.takeCurrentQuestion();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, 12);
    EXPECT_EQ(quiz.currentQuestion, nullptr);
    // The handed-over copy is the quiz's own question's twin, not the question itself.
    EXPECT_NE(taken.get(), &quiz.questions.at(1));
}

TEST_F(QuizTest, FetchingPastTheLastQuestionGivesNullAndLeavesTheGameStateAlone)
{
    addQuestion(11, 1, "q1");
    Quiz quiz(1, true); // no_of_questions is 3, one question stored
    const int before = changes();

    quiz.getQuestion(quiz.no_of_questions);
    EXPECT_EQ(quiz.currentQuestion, nullptr);
    EXPECT_FALSE(quiz.gameState->started);
    EXPECT_EQ(changes(), before);

    quiz.getQuestion(2); // inside the count, but nothing stored there
    EXPECT_EQ(quiz.currentQuestion, nullptr);
}

struct Countdown
{
    std::int64_t secondsLeft;
    const char* text;
};

// Names the row in test listings (and so in CTest's test names).
void PrintTo(const Countdown& row, std::ostream* out)
{
    *out << row.secondsLeft << " s";
}

class CountdownTest : public testing::TestWithParam<Countdown>
{
};

TEST_P(CountdownTest, TimeLeftReadsInItsLargestUnit)
{
    EXPECT_EQ(releaseCountdownText(GetParam().secondsLeft), GetParam().text);
}

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, CountdownTest, testing::Values(
    Countdown{-30,                    "available"},  // released a while ago
    Countdown{0,                      "available"},  // released this second
    Countdown{1,                      "1 SECOND"},
    Countdown{59,                     "59 SECONDS"},
    Countdown{60,                     "1 MINUTE"},
    Countdown{119,                    "1 MINUTE"},   // left-over seconds are not shown
    Countdown{3599,                   "59 MINUTES"},
    Countdown{kHour,                  "1 HOUR"},
    Countdown{86399,                  "23 HOURS"},
    Countdown{kDay,                   "1 DAY"},
    Countdown{kDay + kHour,           "1 DAY 1 HOUR"},
    Countdown{kDay + 5 * kHour + 59,  "1 DAY 5 HOURS"},
    Countdown{2 * kDay + 5 * kHour,   "2 DAYS"},
    Countdown{3 * kDay - 1,           "2 DAYS"},     // 2 days 23 hours
    Countdown{400 * kDay,             "400 DAYS"}));
// clang-format on

// Deviation, on purpose: the release check compares with the engine clock bound as a number, not
// with SQLite's own idea of the current time, so the countdown, the list and the notifications
// agree on one clock (and the manual clock of tests and headless runs reaches the SQL too).
TEST_F(QuizTest, ReleaseBoundaryFollowsTheEngineClock)
{
    sql("update quizzes set released_at = " + std::to_string(kNow + 1) + " where id = 102");
    Quiz quiz(102, false);

    EXPECT_EQ(quiz.getReleasedOnString(), "1 SECOND");
    EXPECT_EQ(idsOf(Quiz::getAll(QuizType::RIDIZORO, true)), std::vector<int>{102});

    clock.advance(1.0); // released exactly now
    EXPECT_EQ(quiz.getReleasedOnString(), "available");
    EXPECT_TRUE(Quiz::getAll(QuizType::RIDIZORO, true).empty());
}

TEST_F(QuizTest, GetAllListsOneKindInStorageOrder)
{
    EXPECT_EQ(idsOf(Quiz::getAll(QuizType::STAGE, false)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(idsOf(Quiz::getAll(QuizType::RIDIZORO, false)), (std::vector<int>{101, 102}));
    EXPECT_EQ(idsOf(Quiz::getAll(QuizType::RIDIZORO, true)), std::vector<int>{102});
    EXPECT_TRUE(Quiz::getAll(QuizType::STAGE, true).empty());
    for (const auto& quiz : Quiz::getAll(QuizType::STAGE, false))
        EXPECT_TRUE(quiz->questions.empty());
}

// Opening the carousel once ran three statements and a separately committed insert per quiz; the
// list must cost the same two statements for 240 quizzes as for five, and read what a quiz loaded on
// its own reads.
TEST_F(QuizTest, GetAllReadsEveryQuizAndItsStateInOneQueryAndMakesTheMissingStatesInOneStatement)
{
    sql("begin");
    for (int id = 1000; id < 1240; ++id)
        sql("insert into quizzes (id, stage, isRidizoroQuiz, quiz_name, released_at, no_of_questions, "
            "required_questions) values (" +
            std::to_string(id) + ", " + std::to_string(id - 994) + ", 0, 'Stage', 0, 10, 5)");
    sql("commit");
    {
        Quiz played(2, false); // a state of this player's, changed
        played.gameState->score = 1234;
        played.gameState->questions_answered_correctly = 3;
        played.gameState->complete = true;
        played.gameState->update();
    }
    // Another player's state of quiz 3 is not this player's.
    sql("insert into game_states (user_id, quiz_id, score) values (" +
        std::to_string(User::getInstance().id + 1) + ", 3, 999)");

    std::vector<std::unique_ptr<Quiz>> all;
    EXPECT_EQ(statementsDuring([&] { all = Quiz::getAll(QuizType::STAGE, false); }),
              3); // whether any is missing, the insert, the list
    ASSERT_EQ(all.size(), 245u);

    const int rows =
        number("select count(*) from game_states where user_id = " + std::to_string(User::getInstance().id));
    EXPECT_EQ(rows, 245); // one each, the played one kept
    for (const auto& quiz : all)
    {
        const Quiz alone(quiz->id, false);
        SCOPED_TRACE(quiz->id);
        EXPECT_EQ(quiz->stage, alone.stage);
        EXPECT_EQ(quiz->type, alone.type);
        EXPECT_EQ(quiz->quiz_name, alone.quiz_name);
        EXPECT_EQ(quiz->no_of_questions, alone.no_of_questions);
        EXPECT_EQ(quiz->required_questions, alone.required_questions);
        EXPECT_EQ(quiz->gameState->id, alone.gameState->id);
        EXPECT_NE(quiz->gameState->id, 0);
        EXPECT_EQ(quiz->gameState->user_id, User::getInstance().id);
        EXPECT_EQ(quiz->gameState->score, alone.gameState->score);
        EXPECT_EQ(quiz->gameState->complete, alone.gameState->complete);
        EXPECT_EQ(quiz->gameState->questions_answered_correctly,
                  alone.gameState->questions_answered_correctly);
    }
    EXPECT_EQ(all[1]->gameState->score, 1234);
    EXPECT_EQ(all[2]->gameState->score, 0);
    // With every state there, a second list writes nothing (a write, even of no rows, syncs the
    // journal) and reads the list with one query and the check.
    const int changesBefore = changes();
    EXPECT_EQ(statementsDuring([] { EXPECT_EQ(Quiz::getAll(QuizType::STAGE, false).size(), 245u); }), 2);
    EXPECT_EQ(changes(), changesBefore);
    // Loading alone made no rows: getAll had made them all.
    EXPECT_EQ(
        number("select count(*) from game_states where user_id = " + std::to_string(User::getInstance().id)),
        rows);
}

TEST_F(QuizTest, ActiveQuizIsTheFirstOneNotComplete)
{
    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 1); // no game states yet
    finish(1, false);
    finish(2, true);
    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 3);

    for (int stage = 3; stage <= 5; ++stage)
        finish(stage, false);
    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 0);
    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::RIDIZORO), 101);
}

// A second player on the device (a changed device identifier) once had the first player's
// finished stages hide the stage this player has still to play.
TEST_F(QuizTest, ActiveQuizFollowsTheCurrentPlayersProgressOnly)
{
    finish(1, true);
    finish(2, true);
    ASSERT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 3);
    quit();
    launch("device-B");
    ASSERT_NE(User::getInstance().id, 0);

    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 1);
    finish(1, false);
    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 2);
    quit();
    launch("device-A");
    EXPECT_EQ(Quiz::getActiveQuizId(QuizType::STAGE), 3);
}

TEST_F(QuizTest, UnsubmittedAreTheCompleteResultsNotYetUploadedWithTheirAnswers)
{
    finish(1, false); // to send
    finish(2, true);  // sent already
    Quiz unfinished(3, false);
    Quiz quiz1(1, false);
    quiz1.gameState->saveAnswer(41, true, 3000, 60000);
    quiz1.gameState->saveAnswer(42, false, 30000, 0);

    std::vector<std::unique_ptr<Quiz>> unsent = Quiz::getAllUnsubmitted();

    ASSERT_EQ(idsOf(unsent), std::vector<int>{1});
    const Quiz& quiz = *unsent.front();
    ASSERT_EQ(quiz.answers.size(), 2u);
    EXPECT_EQ(quiz.answers.at(0).question_id, 41);
    EXPECT_TRUE(quiz.answers.at(0).correct);
    EXPECT_EQ(quiz.answers.at(0).time_answered, 3000);
    EXPECT_EQ(quiz.answers.at(0).score, 60000);
    EXPECT_EQ(quiz.answers.at(1).question_id, 42);
    EXPECT_FALSE(quiz.answers.at(1).correct);
    EXPECT_EQ(quiz.answers.at(1).game_state_id, quiz.gameState->id);
}

// A result of an earlier device identifier was re-sent on every launch with the current player's
// empty game state in its place.
TEST_F(QuizTest, UnsubmittedLeavesOutResultsOfAnotherPlayer)
{
    finish(4, false);
    quit();
    launch("device-B");

    EXPECT_TRUE(Quiz::getAllUnsubmitted().empty());
    EXPECT_EQ(number("select count(*) from game_states"), 1);
}

TEST_F(QuizTest, LoadingAnswersAgainAddsOnlyTheNewOnes)
{
    Quiz quiz(2, false);
    quiz.gameState->saveAnswer(51, true, 1000, 10);
    quiz.loadAnswers();
    ASSERT_EQ(quiz.answers.size(), 1u);
    quiz.answers.at(0).score = 777; // held positions are kept as they are

    quiz.gameState->saveAnswer(52, true, 2000, 20);
    quiz.loadAnswers();

    ASSERT_EQ(quiz.answers.size(), 2u);
    EXPECT_EQ(quiz.answers.at(0).score, 777);
    EXPECT_EQ(quiz.answers.at(1).question_id, 52);
}

} // namespace
