// Score uploads built by the game's own form builder: accepted, refused for each check, re-sent.

#include "ServerHarness.h"
#include "support/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using servertest::answerLog;
using servertest::Backend;
using servertest::RunningServer;
using RankAction = ServerApi::RankLabel::Action;

// Sends score forms over HTTP to a whole server in the test's process and judges the outcome as
// the game reads it, by the answer's message, and by counting rows in the store. The upload tests
// run on both storage backends, each starting from a fresh store; the file mode test at the end is
// for SQLite alone. Logs come mostly from answerLog, which gives the points of the game's rule, so
// a refusal case can start from a sound log and break one thing. A refused or failed upload must
// leave no rows, which is also what lets the same device send again.
ServerApi::ScoreUploadReply read(const ServerApi::Response& response)
{
    // Destroyed only after the return value has been made, so the capture spans the whole of the
    // game's parsing.
    test::LogCapture quiet;
    return ServerApi::readScoreUpload(response);
}

// Holds nothing: each test builds its own server from GetParam(), so no results pass from one test
// to the next.
class ScoreUpload : public testing::TestWithParam<Backend>
{
};

// Counts the rows of the whole store, whatever the device or quiz. A query that fails gives -1, so
// a check for 0 rows cannot pass by accident.
long long storedResults(const RunningServer& server)
{
    return server.count("select count(*) from results");
}

TEST_P(ScoreUpload, StoresTheResultAndAnswersTheRanksTheGameShows)
{
    const RunningServer server(GetParam());
    // Right at the fastest a person answers, right at difficulty 2 after 15 s, wrong, and the time-out a
    // second after the clock reads 0 after 7 s in the background, where the clock stands still but time goes
    // on.
    const auto log =
        answerLog(1, {{11, true, 300}, {12, true, 15000}, {13, false, 4000}, {14, false, 38016}});
    // The empty third argument is the Facebook token of a player who is not logged in.
    const ServerApi::Response response = server.upload(1, "device-a", "", log);
    EXPECT_EQ(response.status, 200);
    const ServerApi::ScoreUploadReply reply = read(response);
    ASSERT_TRUE(reply.accepted) << response.body;
    EXPECT_EQ(reply.overallRank.action, RankAction::SHOW);
    // The store is fresh, so this device is the only entrant: first, and one in all.
    EXPECT_EQ(reply.overallRank.text, "1st of 1");
    // Not logged in to Facebook: no friends standing, which the game shows as "n/a".
    EXPECT_EQ(reply.friendsRank.action, RankAction::SHOW);
    EXPECT_EQ(reply.friendsRank.text, "n/a");

    // Reads the result back through the leaderboard request, so the check covers what was stored
    // and not just what the upload answered.
    const ServerApi::LeaderboardReply board =
        server.board("device-a", "", ServerApi::LeaderboardType::QUIZ, 1);
    ASSERT_TRUE(board.accepted);
    ASSERT_TRUE(board.myGlobalScore.present);
    // Positions 0 and 1 are the two right answers; the wrong ones at 2 and 3 earn nothing.
    EXPECT_EQ(board.myGlobalScore.score, log.at(0).score + log.at(1).score);
    EXPECT_EQ(board.myGlobalScore.correctAnswers, 2);
    // Wrong answers are kept as well, so there are four rows although only two count as correct.
    EXPECT_EQ(server.count("select count(*) from result_answers"), 4);
}

TEST_P(ScoreUpload, AReSendIsAcceptedAgainAndStoredOnceButADifferentSecondResultIsRefused)
{
    const RunningServer server(GetParam());
    const auto first = answerLog(1, {{11, true, 1000}, {12, false, 2000}});
    ASSERT_TRUE(read(server.upload(1, "device-a", "", first)).accepted);
    // The background re-send and the end-of-quiz upload can carry the same form; so can a later
    // launch after the answer was lost, then with the Facebook token of a login since.
    const ServerApi::Response again = server.upload(1, "device-a", servertest::devToken("dev-1"), first);
    // The token was not in the first upload. Device, quiz and answers are the same, and that is
    // enough to make it the same result.
    EXPECT_TRUE(read(again).accepted);
    // The message tells a re-send from a first store, which answers "stored"; the game accepts
    // both.
    EXPECT_EQ(servertest::messageOf(again), "already stored");
    EXPECT_EQ(storedResults(server), 1);

    // Only answer 1 differs, now right instead of wrong. Device and quiz are the same, so this is
    // a second result and not a re-send.
    const auto second = answerLog(1, {{11, true, 1000}, {12, true, 2000}});
    const ServerApi::Response different = server.upload(1, "device-a", "", second);
    EXPECT_FALSE(read(different).accepted);
    EXPECT_EQ(servertest::messageOf(different),
              "a different result for quiz 1 is already stored for this device");
    // The same answers in another order are another result too.
    const std::map<int, QuestionAnswer> swapped{{0, first.at(1)}, {1, first.at(0)}};
    EXPECT_FALSE(read(server.upload(1, "device-a", "", swapped)).accepted);

    // The board over all quizzes belongs to no single quiz, so the quiz id is 0 here.
    const ServerApi::LeaderboardReply overall =
        server.board("device-a", "", ServerApi::LeaderboardType::ALL, 0);
    ASSERT_TRUE(overall.myGlobalScore.present);
    // Answer 1 of the first log is wrong and worth 0, so the total is answer 0's points alone.
    // Adding the re-send would double it, and taking the second log would add points for answer 1.
    EXPECT_EQ(overall.myGlobalScore.score, first.at(0).score); // the total counts the result once
    EXPECT_EQ(storedResults(server), 1);
}

// One row of the refusal table. To cover a new check, add a row with a form that breaks only that
// check, so that no earlier check answers in its place.
struct Refusal
{
    // A label for the test output only; the server never sees it.
    const char* check;
    // A function and not a finished string, so the form is built when the test runs rather than
    // while the table is set up. The '+' before each lambda turns it into this plain pointer,
    // which works only for lambdas that capture nothing.
    std::string (*form)();
    const char* message; // part of the answer's message
};
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.check;
}
// Combine pairs every backend with every refusal, so a row added to the table runs on both stores.
class ScoreUploadRefused : public testing::TestWithParam<std::tuple<Backend, Refusal>>
{
};
TEST_P(ScoreUploadRefused, WithAClearMessageAndNothingStored)
{
    const auto& [backend, refusal] = GetParam();
    const RunningServer server(backend);
    const ServerApi::Response response = server.uploadForm(refusal.form());
    // A refusal is still HTTP status 200; the game learns of it from the body. Only a failure of
    // the server itself, as in the storage test below, answers 500.
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(read(response).accepted);
    // Looks for a part of the message, so a row need not spell out the points the rule gives.
    EXPECT_NE(servertest::messageOf(response).find(refusal.message), std::string::npos)
        << refusal.check << ": " << response.body;
    EXPECT_EQ(storedResults(server), 0);
}

// Device and login stay fixed, so a case varies only the quiz id and the log. The two need not
// agree: the unknown quiz case sends a log made for quiz 1 under id 99.
std::string form(int quizId, const std::map<int, QuestionAnswer>& log)
{
    return ServerApi::scoreUploadForm(quizId, "device-a", "", log);
}
// Takes the log by value and changes the copy. at() throws for a position the log lacks, where
// operator[] would quietly add an answer.
std::map<int, QuestionAnswer> withScore(std::map<int, QuestionAnswer> log, int position, int score)
{
    log.at(position).score = score;
    return log;
}
// Start of the forms written by hand, for faults such as a missing or doubled field. It carries no
// '&' at its end because each piece added after it brings its own.
constexpr const char* kHead = "quiz[id]=1&device_token=d";
// A sound answer at position 0: question 11, wrong, after 100 ms, 0 points. The shortest time
// applies to right answers only, so whatever is refused is the fault the case adds.
constexpr const char* kAnswer0 = "&quiz[questions][0][question_id]=11&quiz[questions][0][is_correct]=0"
                                 "&quiz[questions][0][time_ms]=100&quiz[questions][0][score]=0";

// clang-format off
INSTANTIATE_TEST_SUITE_P(ScoreUpload, ScoreUploadRefused, testing::Combine(testing::ValuesIn(servertest::allBackends()), testing::Values(
    Refusal{"unknown quiz", +[] { return form(99, answerLog(1, {{11, true, 300}})); }, "there is no quiz 99"},
    Refusal{"a result without answers", +[] { return form(1, {}); }, "quiz 1: a result without answers"},
    Refusal{"a right answer faster than a person reads", +[] { return form(1, answerLog(1, {{12, false, 0}, {11, true, 299}})); },
            "answer 1 (question 11) is right after 299 ms"},
    Refusal{"question of another quiz", +[] { return form(1, answerLog(1, {{11, true, 300}, {21, false, 0}})); },
            "answer 1 (question 21) is not a question of quiz 1"},
    Refusal{"unknown question", +[] { return form(1, answerLog(1, {{999, false, 0}})); }, "is not a question of quiz 1"},
    Refusal{"question twice", +[] { return form(1, answerLog(1, {{11, false, 0}, {11, true, 300}})); },
            "answers that question a second time"},
    Refusal{"later than the clock and a background allow", +[] { return form(1, answerLog(1, {{11, false, 42000}})); },
            "time_ms is not a time from 0 to 41999 milliseconds"},
    Refusal{"negative time", +[] { return form(1, answerLog(1, {{11, false, -5}})); }, "time_ms is not a time"},
    Refusal{"points one too many", +[] { const auto log = answerLog(1, {{11, true, 5000}}); return form(1, withScore(log, 0, log.at(0).score + 1)); },
            "the rule gives"},
    Refusal{"points of the wrong difficulty", +[] { return form(1, withScore(answerLog(1, {{12, true, 300}}), 0, 105000)); },
            "claims 105000 points; the rule gives"},
    Refusal{"points for a wrong answer", +[] { return form(1, withScore(answerLog(1, {{11, false, 0}}), 0, 100)); },
            "the rule gives 0"},
    Refusal{"points for another quiz size", +[] { return form(2, withScore(answerLog(2, {{21, true, 300}}), 0, 105000)); },
            "claims 105000 points; the rule gives"},
    Refusal{"is_correct not a flag", +[] { return std::string(kHead) + "&quiz[questions][0][question_id]=11&quiz[questions][0][is_correct]=2&quiz[questions][0][time_ms]=0&quiz[questions][0][score]=0"; },
            "is_correct is neither 0 nor 1"},
    Refusal{"answer field missing", +[] { return std::string(kHead) + "&quiz[questions][0][question_id]=11&quiz[questions][0][is_correct]=0&quiz[questions][0][time_ms]=0"; },
            "answer 0 lacks one of"},
    Refusal{"gap in positions", +[] { return std::string(kHead) + kAnswer0 + "&quiz[questions][2][question_id]=12&quiz[questions][2][is_correct]=0&quiz[questions][2][time_ms]=0&quiz[questions][2][score]=0"; },
            "answer 1 is missing"},
    Refusal{"unknown field", +[] { return std::string(kHead) + kAnswer0 + "&quiz[total]=5"; }, "unknown field quiz[total]"},
    Refusal{"field twice", +[] { return std::string(kHead) + kAnswer0 + "&device_token=e"; }, "device_token is given twice"},
    Refusal{"no device token", +[] { return std::string("quiz[id]=1") + kAnswer0; }, "device_token is missing"},
    Refusal{"no quiz id", +[] { return std::string("device_token=d") + kAnswer0; }, "quiz[id] is missing"},
    Refusal{"broken escape", +[] { return std::string(kHead) + "%G1" + kAnswer0; }, "broken %-escape"})));
// clang-format on

TEST_P(ScoreUpload, CountsNoMoreAnswersThanTheQuizShows)
{
    // A corrections file can give a quiz more questions than it shows; a result still has at most
    // as many answers as the game asks.
    test::TempDir dir;
    // Gives quiz 2 a fourth question, 24, while the quiz still shows 3. The file must be complete
    // before the server below starts with it.
    std::ofstream(dir.file("corrections.json"))
        << R"({"quiz_collection": [{"questions": [{"id": 24, "quiz_id": 2, "question": "Extra?", "answer_1": "A",
              "answer_2": "B", "answer_3": "C", "answer_4": "D", "correct_answer_string": "A", "difficulty": 1}]}]})";
    RunningServer::Options options;
    options.correctionsPath = dir.file("corrections.json");
    options.backend = GetParam();
    const RunningServer server(options);
    // All four are questions of quiz 2, each sent once, wrong and with 0 points, so the number of
    // answers is all there is to refuse.
    const ServerApi::Response four = server.upload(
        2, "device-a", "", answerLog(2, {{21, false, 0}, {22, false, 0}, {23, false, 0}, {24, false, 0}}));
    EXPECT_FALSE(read(four).accepted);
    EXPECT_EQ(servertest::messageOf(four), "quiz 2: 4 answers, but quiz 2 shows only 3 questions");
    // The new question itself is a question of the quiz.
    EXPECT_TRUE(
        read(server.upload(2, "device-a", "", answerLog(2, {{24, false, 0}, {22, false, 0}}))).accepted);
}

TEST_P(ScoreUpload, AShootoutTakesSixteenAnswersAndResultsSurviveARestart)
{
    test::TempDir dir;
    std::vector<servertest::Answer> answers;
    // Even ids are right: 302, 304 and so on to 316, which makes 8 of 16. The times run from 1000
    // ms for question 301 to 16000 ms for 316.
    for (int q = 301; q <= 316; ++q)
        answers.push_back({q, q % 2 == 0, (q - 300) * 1000});
    RunningServer::Options options;
    options.backend = GetParam();
    // Named here and not left empty, since an empty name would give each server a fresh store and
    // the second would find nothing. The SQLite file lies in the test's own folder, which outlives
    // both servers.
    options.database =
        GetParam() == Backend::Sqlite ? dir.file("kept.db") : servertest::TestPostgres::get().newSchema();
    {
        // The inner block destroys the first server before the second one opens the same store, so
        // the result has to come from the disk or the database and not from memory.
        const RunningServer server(options);
        ASSERT_TRUE(read(server.upload(3, "device-a", "", answerLog(3, answers))).accepted);
    }
    const RunningServer restarted(options);
    const ServerApi::LeaderboardReply board =
        restarted.board("device-a", "", ServerApi::LeaderboardType::QUIZ, 3);
    ASSERT_TRUE(board.myGlobalScore.present);
    // The 8 even ids from 302 to 316.
    EXPECT_EQ(board.myGlobalScore.correctAnswers, 8);
    EXPECT_EQ(board.myGlobalScore.rankLabel, "1st of 1");
}
// A store that fails at the last step of keeping a result (the totals) must not keep the first
// steps: the game is told to send again, and the re-send is then stored whole, once.
TEST_P(ScoreUpload, AStorageFailureKeepsNothingHalfStoredAndTheReSendSucceeds)
{
    const RunningServer server(GetParam());
    const auto log = answerLog(1, {{11, true, 300}, {12, false, 0}});
    // With the table gone under its name, the write to the totals fails after the result and its
    // answers were written, which is the point where a half-stored result could stay behind.
    ASSERT_TRUE(server.execute("ALTER TABLE totals RENAME TO totals_away"));
    const ServerApi::Response failed = server.upload(1, "device-a", "", log);
    // Unlike a refusal, which answers 200, this tells the client that the form was fine and is
    // worth sending again.
    EXPECT_EQ(failed.status, 500);
    EXPECT_FALSE(read(failed).accepted);
    EXPECT_EQ(servertest::messageOf(failed), "the result could not be stored; send it again later");
    // Both tables must be empty: the steps before the failing one are undone with it.
    EXPECT_EQ(storedResults(server), 0);
    EXPECT_EQ(server.count("select count(*) from result_answers"), 0);
    // The player's message gives no cause, so the server's log has to carry the storage error for
    // the operator.
    bool logged = false;
    for (const std::string& line : server.logLines())
        logged = logged || line.find("storage: ") != std::string::npos;
    EXPECT_TRUE(logged);

    // The same server goes on without a restart, so the failed upload must not have left its
    // storage in a state that blocks the next one.
    ASSERT_TRUE(server.execute("ALTER TABLE totals_away RENAME TO totals"));
    const ServerApi::Response again = server.upload(1, "device-a", "", log);
    ASSERT_TRUE(read(again).accepted) << again.body;
    // "stored" and not "already stored": the server kept no trace of the failed attempt.
    EXPECT_EQ(servertest::messageOf(again), "stored");
    EXPECT_EQ(storedResults(server), 1);
    EXPECT_EQ(server.count("select count(*) from result_answers"), 2);
    EXPECT_EQ(server.count("select count(*) from totals"), 1);
}

// backendName ends the test names in "Sqlite" or "Postgres". The refusal tests above pass no name
// function, so GoogleTest numbers them.
INSTANTIATE_TEST_SUITE_P(Backends,
                         ScoreUpload,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);
} // namespace

namespace
{
// The permission bits without the file type. A file that cannot be read gives 0, which never
// equals the expected 0600, so a missing file fails the check too.
mode_t modeOf(const std::string& path)
{
    // The word struct is needed because a function named stat hides the type of that name.
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The results keep every device token, which is each player's credential: the database and the
// files SQLite keeps beside it are the owner's alone, also when an older server left them open.
TEST(ResultsFile, TheDatabaseAndItsJournalAreTheOwnersAlone)
{
    test::TempDir dir;
    RunningServer::Options options;
    // The backend stays at its default, SQLite. The path is fixed so that the second server opens
    // the same file.
    options.database = dir.file("results.db");
    {
        const RunningServer server(options);
        ASSERT_TRUE(read(server.upload(1, "device-a", "", answerLog(1, {{11, true, 1000}}))).accepted);
        // Checked while the server is still running, because SQLite normally removes the "-wal"
        // and "-shm" files when the last connection closes. The empty suffix is the database
        // itself.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(options.database + suffix), 0600u) << suffix;
    }
    // Opens the file to group and others, as an existing file might be; the next start has to
    // narrow it again and not only set the mode on files it creates.
    ASSERT_EQ(::chmod(options.database.c_str(), 0644), 0);
    const RunningServer again(options);
    EXPECT_EQ(modeOf(options.database), 0600u);
    // The result of the first run is still there, so the mode was changed on the existing file and
    // no new one took its place.
    EXPECT_EQ(again.board("device-a", "", ServerApi::LeaderboardType::QUIZ, 1).myGlobalScore.rankLabel,
              "1st of 1");
}
} // namespace
