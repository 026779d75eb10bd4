/*
 * Runs the launched game against a loopback HTTP server and checks what its background jobs send,
 * store and log. A scenario scripts the server's answers, launches the game, prepares rows through
 * SQL, triggers a launch, a return to the foreground or a direct send, and then waits for the
 * traffic to finish. The expected request totals are cumulative over the whole test, across
 * relaunches, so each step's number builds on the one before. Answers can be held back at the
 * server to show what happens when a screen, an application or the HTTP client goes away first.
 */
#include "TestPaths.h"
#include "engine/services/Http.h"
#include "engine/services/Services.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/store/Database.h"
#include "game/store/QuestionReport.h"
#include "game/store/Quiz.h"
#include "game/store/ReleaseClock.h"
#include "game/store/TokenVault.h"
#include "game/store/User.h"
#include "game/sync/ScoreUpload.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedGame.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

namespace
{
using test::RecordedRequest;
using test::ScriptedResponse;

// Request paths as the server sees them: the fixture gives the game kApi as its base address, and
// the endpoints are appended to it. kSave, for example, comes out as /api/v1/quiz/score/save.
const std::string kApi = "/api/v1/quiz/";
const std::string kDownload = kApi + "ridizoroQuizzes";
const std::string kSave = kApi + "score/save";
const std::string kEmptyCollection = R"({"success":true,"quiz_collection":[]})";

// Takes the response by value and returns it marked, so a scripted answer can be wrapped in place.
// The server counts the request as arrived but sends its answer after release(), which gives a
// test time to change something while the request is in flight.
ScriptedResponse held(ScriptedResponse response)
{
    response.hold = true;
    return response;
}

// The whole game on a real database, talking real HTTP to a loopback server that stands in for the
// quiz server. By default the server sends an empty collection and accepts every upload.
class BackgroundSyncTest : public testing::Test
{
protected:
    // The base address and the two default routes must be in place before a test calls launch(),
    // because launching sends the download straight away. A test that wants another answer scripts
    // the same method and path again, and the later script takes over.
    BackgroundSyncTest()
    {
        EXPECT_EQ(Globals::configureUrls({server.url(kApi), "", ""}), "");
        server.reply("GET", kDownload, {200, kEmptyCollection});
        server.reply("POST", kSave, {200, R"({"success":true})"});
    }

    // Polls until the server has seen `count` requests in all and every answer has been handled.
    void settle(std::size_t count)
    {
        // Both conditions are needed. The server counts a request when it arrives, before the game
        // has handled the answer, while an empty pending list alone would also hold before
        // anything was sent. `count` is the total since the server was created, so after a first
        // download and one upload it is 2. A surplus request does not fail here, so tests that
        // care check the exact number per path.
        ASSERT_TRUE(game.pollHttpUntil(
            [&] { return server.requestCount() >= count && engine::http().pendingCount() == 0; }))
            << server.requestCount() << " of " << count << " requests";
    }

    // One full trip away from the game and back. On return the download is requested again, and
    // whatever finished quizzes and question reports are pending are sent, so callers add those
    // requests to their next settle() total.
    void backgroundAndBack()
    {
        game.app().applicationDidEnterBackground();
        game.app().applicationWillEnterForeground();
    }

    // Asks the current application each time, because a relaunch replaces it. It needs a launched
    // game with a loaded player, and so does finishQuiz(), which uses it.
    int userId() { return game.app().getUser()->id; }

    // A finished, not yet accepted quiz of the player with `answers` logged answers (question ids
    // quizId * 100 + i, every other one right).
    void finishQuiz(int quizId, int answers)
    {
        // The state row written next has complete = 1 and uploaded = 0, the combination that the
        // upload job picks up. Without the first the quiz would count as unfinished, and without
        // the second as already accepted.
        game.addQuiz({quizId, QuizType::STAGE, "Stage " + std::to_string(quizId), 0});
        const std::string user = std::to_string(userId());
        game.sql("insert into game_states (user_id, quiz_id, score, questions_answered, last_question_id, "
                 "advert_watched, complete, questions_answered_correctly, started, uploaded) values (" +
                 user + ", " + std::to_string(quizId) + ", 900, " + std::to_string(answers) +
                 ", 0, 0, 1, 0, 1, 0)");
        // The database assigns the state's id, so it is read back by quiz and player: each answer
        // row has to point at it to be part of this quiz's upload.
        const std::string stateId =
            *game.sqlValue("select id from game_states where quiz_id = " + std::to_string(quizId) +
                           " and user_id = " + user);
        // finishQuiz(1, 3) writes questions 100, 101 and 102 with correct = 1, 0, 1, times 1000,
        // 1001, 1002 and scores 0, 5000, 10000. The comparison i % 2 == 0 promotes to an int, so
        // it is written as 1 or 0. With `answers` = 0 the loop does nothing and the quiz is
        // finished with an empty log.
        for (int i = 0; i < answers; ++i)
        {
            game.sql("insert into user_answers (game_state_id, user_id, question_id, correct, time_answered, "
                     "score) values (" +
                     stateId + ", " + user + ", " + std::to_string(quizId * 100 + i) + ", " +
                     std::to_string(i % 2 == 0) + ", " + std::to_string(1000 + i) + ", " +
                     std::to_string(5000 * i) + ")");
        }
    }

    // Reads the flag from the database and not from a Quiz object, so it shows what the next
    // launch would find. It looks by quiz alone, which is enough because the tests use one player
    // and one state per quiz.
    [[nodiscard]] bool uploaded(int quizId)
    {
        return game.sqlValue("select uploaded from game_states where quiz_id = " + std::to_string(quizId)) ==
               "1";
    }

    // Filters on the decoded form field and keeps the order of arrival, so index 0 is the first
    // attempt and index 1 the re-send. Uploads of several quizzes may arrive in either order, and
    // this keeps the checks independent of that.
    [[nodiscard]] std::vector<RecordedRequest> uploadsOf(int quizId) const
    {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest& request : server.requestsTo(kSave))
        {
            if (request.param("quiz[id]") == std::to_string(quizId))
                matching.push_back(request);
        }
        return matching;
    }

    // Members are destroyed in reverse order of declaration, so the game goes first while the
    // server it talks to is still there. Swapping the two lines would turn that round.
    test::LoopbackServer server; // outlives the game's HTTP client
    test::ScriptedGame game;
};

// ---- Both jobs, at launch and on every return ----

TEST_F(BackgroundSyncTest, LaunchAndEveryReturnToTheForegroundRunBothJobsWithRealRequests)
{
    game.launch();
    settle(1);
    ASSERT_EQ(server.requestsTo(kDownload).size(), 1u);
    const RecordedRequest download = server.requestsTo(kDownload)[0];
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.query, "");
    EXPECT_EQ(download.body, "");
    EXPECT_TRUE(server.requestsTo(kSave).empty()) << "nothing finished yet";

    // The relaunch adds two requests to the one so far, a download and the upload of quiz 1, which
    // makes 3. The return with quiz 2 pending makes 5, and the last return has nothing left to
    // upload, so it adds the download alone: 6.
    finishQuiz(1, 3);
    game.relaunch();
    settle(3);
    EXPECT_EQ(server.requestsTo(kDownload).size(), 2u);
    EXPECT_EQ(uploadsOf(1).size(), 1u) << "the launch re-sends what is pending";
    EXPECT_TRUE(uploaded(1));

    // A quiz with no logged answers must still go out and be accepted; an empty answer log is not
    // a reason to hold it back.
    finishQuiz(2, 0);
    backgroundAndBack();
    settle(5);
    EXPECT_EQ(server.requestsTo(kDownload).size(), 3u);
    EXPECT_EQ(uploadsOf(2).size(), 1u);
    EXPECT_TRUE(uploaded(2));

    backgroundAndBack();
    settle(6);
    EXPECT_EQ(server.requestsTo(kDownload).size(), 4u);
    EXPECT_EQ(server.requestsTo(kSave).size(), 2u) << "an accepted quiz is never sent again";
}

// ---- The upload form ----

TEST_F(BackgroundSyncTest, UploadFormsCarryTheAnswerLogAndTheTokenOnlyWhenThePlayerHasOne)
{
    server.reply("POST", kSave, {200, R"({"success":false})"}); // both stay pending for the second round
    game.launch();
    settle(1);
    finishQuiz(1, 3);
    finishQuiz(2, 0);
    // Sends the pending scores without a download, so the total grows by the two uploads only,
    // from 1 to 3.
    game.app().submitScores();
    settle(3);
    ASSERT_EQ(uploadsOf(1).size(), 1u);
    ASSERT_EQ(uploadsOf(2).size(), 1u);
    // The fields that finishQuiz(1, 3) leads to, in order of answering and with a zero-based
    // index. Its third answer, for example, is question 102, right, 1002 ms, 10000 points. Quiz 2
    // has no log, so its form ends after the device token.
    const std::string answers = "&quiz[questions][0][question_id]=100&quiz[questions][0][is_correct]=1"
                                "&quiz[questions][0][time_ms]=1000&quiz[questions][0][score]=0"
                                "&quiz[questions][1][question_id]=101&quiz[questions][1][is_correct]=0"
                                "&quiz[questions][1][time_ms]=1001&quiz[questions][1][score]=5000"
                                "&quiz[questions][2][question_id]=102&quiz[questions][2][is_correct]=1"
                                "&quiz[questions][2][time_ms]=1002&quiz[questions][2][score]=10000";
    EXPECT_EQ(uploadsOf(1)[0].body, "quiz[id]=1&device_token=device-1" + answers);
    EXPECT_EQ(uploadsOf(2)[0].body, "quiz[id]=2&device_token=device-1");
    EXPECT_EQ(uploadsOf(1)[0].method, "POST");
    EXPECT_EQ(uploadsOf(1)[0].query, "");

    // Logged in with a token that would add a field if it went out as it is. It is stored sealed;
    // the form carries the token itself, encoded.
    const std::string token = "EAA&quiz[id]=9";
    // The player needs the token before the relaunch that re-sends both quizzes. User::save() puts
    // it in the database, where the column must hold the sealed form, while the upload has to
    // carry the opened one.
    game.facebook().setLoggedIn(true, token);
    User::getInstance().fb_access_token = token;
    User::save();
    EXPECT_TRUE(TokenVault::isProtected(*game.sqlValue("select fb_access_token from users")));
    game.relaunch();
    settle(6);
    ASSERT_EQ(uploadsOf(1).size(), 2u);
    ASSERT_EQ(uploadsOf(2).size(), 2u);
    // Each reserved character of the token is percent-encoded: & becomes %26, [ becomes %5B, ]
    // becomes %5D and = becomes %3D. Sent raw, the token would end at "EAA" and a second quiz[id]
    // of 9 would follow.
    EXPECT_EQ(uploadsOf(1)[1].body,
              "quiz[id]=1&device_token=device-1&fb_access_token=EAA%26quiz%5Bid%5D%3D9" + answers);
    EXPECT_EQ(uploadsOf(2)[1].body,
              "quiz[id]=2&device_token=device-1&fb_access_token=EAA%26quiz%5Bid%5D%3D9");
    EXPECT_EQ(uploadsOf(2)[1].param("fb_access_token"), token) << "a form-reading server sees the token";
    EXPECT_EQ(uploadsOf(2)[1].param("quiz[id]"), "2");
}

// ---- The re-send's answers ----

TEST_F(BackgroundSyncTest, TwoPendingQuizzesGoOutAtOnceAndOnlyTheRejectedOneStaysPending)
{
    game.launch();
    settle(1);
    finishQuiz(1, 3);
    finishQuiz(2, 3);
    // Both answers are held until both requests have arrived: neither waits for the other.
    server.route(
        "POST",
        kSave,
        [](const RecordedRequest& request) {
            return held(
                {200, request.param("quiz[id]") == "1" ? R"({"success":true})" : R"({"success":false})"});
        });
    test::LogCapture log;
    game.app().submitScores();
    // This is the proof that the uploads run side by side. If the second one waited for the first
    // one's answer, it would not arrive before release(), the count would stay at 1 and the poll
    // would run out.
    ASSERT_TRUE(game.pollHttpUntil([&] { return server.heldArrived() == 2; }));
    server.release();
    settle(3);
    EXPECT_TRUE(uploaded(1));
    EXPECT_FALSE(uploaded(2));
    // Both answers are logged as messages, and the rejected one alone adds ERRORS. The capture
    // starts after the launch has settled, so it holds the lines of these two uploads and none
    // from the launch.
    EXPECT_EQ(log.count("Response message: {\"success\":"), 2u);
    EXPECT_EQ(log.count("ERRORS"), 1u);

    // From here the server accepts everything, so the return sends a download and quiz 2 alone: 3
    // + 2 = 5 requests. A sixth would mean that the accepted quiz 1 had gone out again.
    server.reply("POST", kSave, {200, R"({"success":true})"});
    backgroundAndBack();
    settle(5);
    EXPECT_EQ(uploadsOf(1).size(), 1u) << "the accepted one is not sent again";
    EXPECT_EQ(uploadsOf(2).size(), 2u);
    EXPECT_TRUE(uploaded(2));
}

// One way an upload can go wrong, with the complete log it must leave behind.
struct FailedAnswer
{
    const char* why;
    ScriptedResponse response;
    std::vector<std::string> log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as a dump of the struct's bytes instead of its
// label.
void PrintTo(const FailedAnswer& row, std::ostream* out)
{
    *out << row.why;
}

class FailedUploadTest : public BackgroundSyncTest, public testing::WithParamInterface<FailedAnswer>
{
};

// A quiz stays pending unless the answer is a success by its HTTP status and also by its body: the
// 500 row says "success":true and still does not count. The log is compared as a whole, so an
// extra line fails the case just as a missing one does.
TEST_P(FailedUploadTest, LeavesTheQuizPendingWithTheFixedLogLines)
{
    game.launch();
    settle(1);
    finishQuiz(1, 3);
    server.reply("POST", kSave, GetParam().response);
    test::LogCapture log;
    game.app().submitScores();
    settle(2);
    EXPECT_FALSE(uploaded(1));
    EXPECT_EQ(log.lines(), GetParam().log);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sync, FailedUploadTest, testing::Values(
    FailedAnswer{"server error",    {500, R"({"success":true})"},           {"ERROR"}},
    FailedAnswer{"HTML with a 200", {200, "<html>busy</html>", "text/html"}, {"Response message: <html>busy</html>"}},
    FailedAnswer{"empty object",    {200, "{}"},                            {"Response message: {}"}},
    FailedAnswer{"rejected",        {200, R"({"success":false})"},          {R"(Response message: {"success":false})", "ERRORS"}}));
// clang-format on

// ---- Uploads that outlive their sender ----

TEST_F(BackgroundSyncTest, AnEndOfQuizUploadStillMarksTheQuizWhenItsScreenIsGone)
{
    // Sends two uploads the way a results screen does, each with its own watcher. Quiz 1's watcher
    // lives until the answer arrives; quiz 2's is destroyed while its request is held.
    game.launch();
    settle(1);
    finishQuiz(1, 3);
    finishQuiz(2, 3);
    server.reply(
        "POST", kSave, held({200, R"({"success":true,"my_global_score":{"quiz_rank_label":"3rd"}})"}));

    int screenCalls = 0;
    ServerApi::ScoreUploadReply shown;
    auto screen = std::make_unique<ScoreUploadWatcher>();
    auto gone = std::make_unique<ScoreUploadWatcher>();
    {
        // The quizzes are local to this block on purpose: both are destroyed before an answer
        // arrives, so neither the request nor its handler may lean on them. loadAnswers() comes
        // first because the form is built from the loaded log.
        Quiz stays(1, false);
        stays.loadAnswers();
        sendScoreUpload(Globals::BASE_URL(),
                        stays,
                        *game.app().getUser(),
                        *screen,
                        [&](const ServerApi::ScoreUploadReply& reply)
                        {
                            ++screenCalls;
                            shown = reply;
                        });
        Quiz leaves(2, false);
        leaves.loadAnswers();
        sendScoreUpload(Globals::BASE_URL(),
                        leaves,
                        *game.app().getUser(),
                        *gone,
                        [&](const ServerApi::ScoreUploadReply&)
                        { ADD_FAILURE() << "the answer reached a screen that is gone"; });
    } // the quizzes go with the scene that played them
    ASSERT_TRUE(game.pollHttpUntil([&] { return server.heldArrived() == 2; }));
    // Must come after both requests have arrived and before release(). Earlier, the upload might
    // not yet be in flight; later, the answer could reach the callback while its watcher still
    // exists.
    gone.reset();
    server.release();
    settle(3);
    EXPECT_TRUE(uploaded(1));
    EXPECT_TRUE(uploaded(2)) << "the store hears the answer even without its screen";
    // One call in all, for the watcher that is still alive. The scripted reply has a global rank
    // label and no friends' rank, so the first is shown as "3rd" and the second falls back to
    // "n/a".
    EXPECT_EQ(screenCalls, 1);
    EXPECT_EQ(shown.overallRank.text, "3rd");
    EXPECT_EQ(shown.friendsRank.text, "n/a");
}

// A request the client drops unanswered (the game ends, the client is replaced) takes what it
// carried with it: nothing leaks (the sanitizer run checks), nothing is called, nothing is marked,
// and the next launch sends the quiz again.
TEST_F(BackgroundSyncTest, AnUploadDroppedInFlightLeavesTheQuizPendingForTheNextLaunch)
{
    game.launch();
    settle(1);
    finishQuiz(1, 3);
    finishQuiz(2, 3);
    server.reply("POST", kSave, held({200, R"({"success":true})"}));
    game.app().submitScores(); // both quizzes
    // This watcher stays alive to the end of the test, so a silent callback can only come from the
    // dropped request and not from a screen that is gone.
    ScoreUploadWatcher screen;
    {
        Quiz quiz(2, false);
        quiz.loadAnswers();
        sendScoreUpload(Globals::BASE_URL(),
                        quiz,
                        *game.app().getUser(),
                        screen,
                        [](const ServerApi::ScoreUploadReply&)
                        { ADD_FAILURE() << "a dropped request called back"; });
    }
    // Three requests are held: submitScores() sent quizzes 1 and 2, and the direct send added quiz
    // 2 a second time. Replacing the client before all three have arrived would leave some of them
    // out of the trial.
    ASSERT_TRUE(game.pollHttpUntil([&] { return server.heldArrived() == 3; }));
    engine::installHttp(std::make_unique<engine::HttpClient>()); // drops all three unanswered
    server.release();
    // The condition is always false, so this simply keeps polling for 100 ms and ignores the
    // result. It gives a late answer time to reach a callback, should one still be connected;
    // settle() would not do, as nothing is pending any more.
    game.pollHttpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(uploaded(1));
    EXPECT_FALSE(uploaded(2));

    server.reply("POST", kSave, {200, R"({"success":true})"});
    game.relaunch();
    // Four requests were made before, and the relaunch adds a download and one upload for each of
    // the two quizzes: 4 + 3 = 7.
    settle(7);
    EXPECT_TRUE(uploaded(1));
    EXPECT_TRUE(uploaded(2));
}

// The two launches get opposite answers, which shows whose answer was handled. The held one says
// success, so quiz 1 would be marked as uploaded if it still reached the old application.
TEST_F(BackgroundSyncTest, ABackgroundUploadInFlightWhenTheGameEndsNeverCallsTheOldApplication)
{
    game.launch();
    settle(1);
    finishQuiz(1, 3);
    server.reply("POST", kSave, held({200, R"({"success":true})"}));
    game.app().submitScores();
    ASSERT_TRUE(game.pollHttpUntil([&] { return server.heldArrived() == 1; }));
    // Scripted after the first upload has been taken and held with its own answer, and before the
    // relaunch, so that it applies to the new launch's upload alone. The total is then 2 + 2 = 4.
    server.reply("POST", kSave, {200, R"({"success":false})"});
    game.relaunch(); // the old application goes; its requests go with it
    server.release();
    settle(4);
    EXPECT_FALSE(uploaded(1)) << "only the new launch's rejected answer was handled";
    EXPECT_EQ(uploadsOf(1).size(), 2u);
}

// ---- The download ----

const char* kQuestion = R"({"id":%d,"quiz_id":%d,"question":"%s","answer_1":"A","answer_2":"B","answer_3":"C",
    "answer_4":"D","correct_answer_string":"B","difficulty":2})";

// Builds one question entry of a download. The text goes in as it is, so it must not hold quotes
// or backslashes, and it must be short: snprintf cuts the entry at 511 characters, which would
// leave broken JSON.
std::string question(int id, int quizId, const std::string& text)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, kQuestion, id, quizId, text.c_str());
    return buffer;
}

TEST_F(BackgroundSyncTest, DownloadInsertsNewQuestionsAndRewritesKnownOnesInPlace)
{
    game.addQuiz({1, QuizType::STAGE, "Stage 1", 0});
    game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
             "correct_answer, "
             "difficulty) values (10, 1, 'Old text', 'a', 'b', 'c', 'd', 'a', 1), "
             "(11, 1, 'Not in the answer', 'a', 'b', 'c', 'd', 'a', 1)");
    // The answer mixes usable and unusable parts: a known question, one of a quiz outside the
    // catalogue, one without answers, a quiz whose questions are no list, and a good question
    // after it. A bad entry must be passed over without stopping the rest.
    server.reply("GET",
                 kDownload,
                 {200,
                  R"({"success":true,"quiz_collection":[)"
                  R"({"id":1,"questions":[)" +
                      question(10, 1, "New text") + "," + question(500, 999, "Of no quiz in the catalogue") +
                      R"(,{"id":600,"quiz_id":1,"question":"No answers"}]},)"
                      R"({"id":2,"questions":"not a list"},)"
                      R"({"id":3,"questions":[)" +
                      question(700, 3, "After the skipped element") + "]}]}"});
    test::LogCapture log;
    game.launch();
    settle(1);
    EXPECT_EQ(
        game.sqlValue("select question || '/' || answer_2 || '/' || correct_answer || '/' || difficulty "
                      "from questions where id = 10"),
        "New text/B/B/2");
    // Question 500 was listed under quiz 1 but names quiz 999 itself, and its own quiz_id is what
    // gets stored.
    EXPECT_EQ(game.sqlValue("select quiz_id from questions where id = 500"), "999");
    EXPECT_EQ(game.sqlValue("select question from questions where id = 11"), "Not in the answer");
    EXPECT_EQ(game.sqlValue("select count(*) from questions where id = 600"), "0");
    EXPECT_EQ(game.sqlValue("select count(*) from questions where id = 700"), "1");
    // The four are 10 (rewritten), 11 (missing from the answer, so left alone), 500 and 700. A
    // higher number would mean that 10 had been inserted a second time or that 600 had got in.
    EXPECT_EQ(game.sqlValue("select count(*) from questions"), "4");
    EXPECT_FALSE(log.contains("Response message")) << "the download is not logged";
    EXPECT_FALSE(log.contains("ERROR"));
}

// The question entry of `question()` with a `retired` member of the given JSON text.
std::string retiredQuestion(int id, int quizId, const std::string& text, const std::string& retired)
{
    std::string entry = question(id, quizId, text);
    entry.insert(entry.size() - 1, R"(,"retired":)" + retired);
    return entry;
}

// The ids in the order of the quiz's positions, so comparing two results compares the order of
// play as well as the selection.
std::vector<int> questionIds(const Quiz& quiz)
{
    std::vector<int> ids;
    for (const auto& [position, q] : quiz.questions)
        ids.push_back(q.id);
    return ids;
}

// An install from before questions could be retired, part-way through a stage, takes a download that
// replaces questions: the stage goes on where it was left, with the question it had answered still in
// place, every quiz deals its stated number of questions to a new play-through, and a later download
// from a server that knows nothing of retirement changes none of it.
TEST_F(BackgroundSyncTest, ADatabaseFromBeforeTakesRetirementsAndEveryQuizKeepsItsCount)
{
    game.addQuiz({1, QuizType::STAGE, "Stage 1", 0, 3, 2});
    game.addQuiz({2, QuizType::STAGE, "Stage 2", 0, 3, 2});
    game.launch();
    settle(1);
    const std::string user = std::to_string(userId());
    game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
             "correct_answer, difficulty) values (10, 1, 'Q10', 'a', 'b', 'c', 'd', 'a', 1), "
             "(11, 1, 'Q11', 'a', 'b', 'c', 'd', 'a', 1), (12, 1, 'Q12', 'a', 'b', 'c', 'd', 'a', 1), "
             "(20, 2, 'Q20', 'a', 'b', 'c', 'd', 'a', 1), (21, 2, 'Q21', 'a', 'b', 'c', 'd', 'a', 1), "
             "(22, 2, 'Q22', 'a', 'b', 'c', 'd', 'a', 1)");
    // Two of three questions are answered and `complete` is not set, so the quiz is under way. It
    // is therefore not uploaded, and the relaunch below adds just the download, for a total of 2.
    game.sql("insert into game_states (user_id, quiz_id, score, questions_answered, started) values (" +
             user + ", 1, 700, 2, 1)");
    const std::string state = *game.sqlValue("select id from game_states where quiz_id = 1");
    game.sql("insert into user_answers (game_state_id, user_id, question_id, correct, time_answered, score) "
             "values (" +
             state + ", " + user + ", 10, 1, 900, 700), (" + state + ", " + user + ", 11, 0, 1200, 0)");
    // Takes the database back to the layout from before retirement while the game is running. The
    // relaunch has to add the column again when it opens the file, and the rows present by then
    // start out as not retired.
    game.sql("alter table questions drop column retired");

    server.reply("GET",
                 kDownload,
                 {200,
                  R"({"success":true,"quiz_collection":[{"id":1,"questions":[)" +
                      question(10, 1, "Q10 reworded") + "," + retiredQuestion(11, 1, "Q11", "true") + "," +
                      question(12, 1, "Q12") + "," + question(13, 1, "Q13 replaces Q11") +
                      R"(]},{"id":2,"questions":[)" + retiredQuestion(20, 2, "Q20", R"("yes")") + "," +
                      retiredQuestion(21, 2, "Q21", "true") + "," + retiredQuestion(22, 2, "Q22", "false") +
                      "," + question(23, 2, "Q23 replaces Q21") + "]}]}"});
    game.relaunch();
    settle(2);

    EXPECT_EQ(game.sqlValue("select group_concat(id || ':' || retired, ' ') from questions"),
              "10:0 11:1 12:0 13:0 20:0 21:1 22:0 23:0")
        << "a retired of another type skips its question (20 stays as it was)";
    EXPECT_EQ(game.sqlValue("select question from questions where id = 10"), "Q10 reworded");
    EXPECT_EQ(game.sqlValue("select score || '/' || questions_answered from game_states where id = " + state),
              "700/2");
    EXPECT_EQ(game.sqlValue("select count(*) from user_answers"), "2");
    // Each quiz was declared with 3 questions. Quiz 1 keeps 10, 12 and 13; quiz 2 keeps 20, 22 and
    // 23, because the entry for 20 was skipped for its "yes" and 21 was replaced by 23.
    for (const char* quizId : {"1", "2"})
    {
        EXPECT_EQ(game.sqlValue("select count(*) from questions where retired = 0 and quiz_id = " +
                                std::string(quizId)),
                  game.sqlValue("select no_of_questions from quizzes where id = " + std::string(quizId)))
            << "quiz " << quizId;
    }
    // Question 11 is retired but already answered in this run, so it keeps its place, and the
    // resumed quiz holds four questions instead of three. Quiz 2 has no run in progress and leaves
    // its retired 21 out.
    Quiz resumed(1, true);
    EXPECT_EQ(questionIds(resumed), (std::vector<int>{10, 11, 12, 13}))
        << "the answered question keeps its place, so the stage goes on with 12";
    EXPECT_EQ(questionIds(Quiz(2, true)), (std::vector<int>{20, 22, 23}));

    // These entries have no `retired` member. Its absence must not clear a flag set earlier, so 11
    // and 21 stay at 1; questions that the answer leaves out are not removed either.
    server.reply("GET",
                 kDownload,
                 {200,
                  R"({"success":true,"quiz_collection":[{"id":1,"questions":[)" + question(11, 1, "Q11") +
                      "," + question(13, 1, "Q13 replaces Q11") + R"(]},{"id":2,"questions":[)" +
                      question(21, 2, "Q21") + "]}]}"});
    backgroundAndBack();
    settle(3);
    EXPECT_EQ(game.sqlValue("select group_concat(id || ':' || retired, ' ') from questions"),
              "10:0 11:1 12:0 13:0 20:0 21:1 22:0 23:0");
}

// A copy that could not get the column at launch (the disk was full then) still takes every
// downloaded question once there is room again: the download's write once named the column anyway,
// and every question failed.
TEST_F(BackgroundSyncTest, ACopyWithoutTheRetiredColumnStillStoresDownloadedQuestions)
{
    game.addQuiz({1, QuizType::STAGE, "Stage 1", 0, 3, 2});
    game.launch();
    settle(1);
    game.sql("alter table questions drop column retired");
    test::LogCapture log;
    {
        // The limit covers only the relaunch, when the database is opened and the column would be
        // added. It ends with the block, so the downloaded questions can be written afterwards.
        test::FileSizeLimit full;
        game.relaunch();
    }
    // Both checks stop the test if the column was added after all, because the rest would then say
    // nothing about a database without it.
    ASSERT_TRUE(log.contains("could not get questions.retired")) << log.joined();
    ASSERT_FALSE(Database::questionsCanRetire());
    settle(2);

    server.reply("GET",
                 kDownload,
                 {200,
                  R"({"success":true,"quiz_collection":[{"id":1,"questions":[)" + question(10, 1, "Q10") +
                      "," + retiredQuestion(11, 1, "Q11", "true") + "]}]}"});
    backgroundAndBack();
    settle(3);
    EXPECT_EQ(game.sqlValue("select group_concat(id || ':' || question, ' ') from questions"),
              "10:Q10 11:Q11");
    EXPECT_FALSE(log.contains("ERROR INSERTING QUESTION!"));
    // Question 11 arrives marked as retired, but there is no column to keep the mark in, so it is
    // stored and dealt like any other.
    EXPECT_EQ(questionIds(Quiz(1, true)), (std::vector<int>{10, 11}))
        << "without the column all stay in play";
}

// One way a download can go wrong, with the line it should log, if any.
struct FailedDownload
{
    const char* why;
    ScriptedResponse response;
    const char* logLine; // nullptr: nothing logged
};

void PrintTo(const FailedDownload& row, std::ostream* out)
{
    *out << row.why;
}

class FailedDownloadTest : public BackgroundSyncTest, public testing::WithParamInterface<FailedDownload>
{
};

// The failing answer is scripted before the launch, whose own download is the one under trial, and
// the capture starts before it too. The bodies carry a usable question, so a count of 0 shows that
// it was refused because of the answer around it.
TEST_P(FailedDownloadTest, StoresNothing)
{
    const FailedDownload& row = GetParam();
    server.reply("GET", kDownload, row.response);
    test::LogCapture log;
    game.launch();
    settle(1);
    EXPECT_EQ(game.sqlValue("select count(*) from questions"), "0");
    if (row.logLine)
    {
        EXPECT_EQ(log.count(row.logLine), 1u) << log.joined();
    }
    EXPECT_FALSE(log.contains("Response message"));
}

// A list with one valid question, shared by the failing downloads. An unusable question here would
// let the count of 0 come about for the wrong reason.
const std::string kOneQuestion = "[" + question(10, 1, "Q") + "]";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sync, FailedDownloadTest, testing::Values(
    FailedDownload{"success false",  {200, R"({"success":false,"quiz_collection":[{"questions":)" + kOneQuestion + "}]}"}, "ERRORS"},
    FailedDownload{"server error",   {500, R"({"success":true,"quiz_collection":[{"questions":)" + kOneQuestion + "}]}"},  "ERROR"},
    FailedDownload{"no success key", {200, R"({"quiz_collection":[{"questions":)" + kOneQuestion + "}]}"},                  nullptr},
    FailedDownload{"cut off body",   {200, R"({"success":true,"quiz_collection":[{"questions":)" + kOneQuestion},          nullptr}));
// clang-format on

// The rows of `sql` on the file at `path`, each row's columns joined with '|'.
std::vector<std::string> rowsOf(const std::string& path, const std::string& sql)
{
    // Opens a connection of its own, so it reads what has been committed to the file and works
    // before the game is launched. The checks are EXPECT and not ASSERT because ASSERT returns
    // without a value, which a function with a result does not allow.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
        {
            const auto* text = sqlite3_column_text(statement, column);
            // A NULL column gives a null pointer, which std::string must not be built from, so it
            // is read as empty text. A row of 7, 'a' and NULL becomes "7|a|"; NULL and an empty
            // string therefore look the same in a comparison.
            row += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
    }
    // The statement has to go before the connection: sqlite3_close() refuses to close while a
    // prepared statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The download of a server that serves exactly the questions the game ships with, grouped by quiz,
// the retired ones marked.
std::string shippedCollection(const std::string& databasePath)
{
    // Written with a JSON writer because real question texts can hold quotes and other characters
    // that need escaping. Calls that start and end an object or array must stay in pairs, or the
    // result is not a complete document.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
    out.StartObject();
    out.Key("success");
    out.Bool(true);
    out.Key("quiz_collection");
    out.StartArray();
    for (const std::string& quizId : rowsOf(databasePath, "select id from quizzes order by id"))
    {
        out.StartObject();
        out.Key("id");
        out.Int(std::stoi(quizId));
        out.Key("questions");
        out.StartArray();
        sqlite3* db = nullptr;
        sqlite3_open(databasePath.c_str(), &db);
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(
            db,
            ("select id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, correct_answer, "
             "difficulty, retired from questions where quiz_id = " +
             quizId + " order by id")
                .c_str(),
            -1,
            &rows,
            nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW)
        {
            out.StartObject();
            // The keys follow the order of the selected columns, so the two lists must change
            // together. Columns 0, 1 and 8 are written as numbers and the others as text, with
            // correct_answer going out as correct_answer_string. The tenth column, retired, is
            // handled after the loop.
            static const char* const kKeys[] = {"id",
                                                "quiz_id",
                                                "question",
                                                "answer_1",
                                                "answer_2",
                                                "answer_3",
                                                "answer_4",
                                                "correct_answer_string",
                                                "difficulty"};
            for (int column = 0; column < 9; ++column)
            {
                out.Key(kKeys[column]);
                if (column < 2 || column == 8)
                    out.Int(sqlite3_column_int(rows, column));
                else
                    out.String(reinterpret_cast<const char*>(sqlite3_column_text(rows, column)));
            }
            // The member is written for retired questions only. The others go out without it, as
            // they would from a server that does not know about retirement.
            if (sqlite3_column_int(rows, 9) != 0)
            {
                out.Key("retired");
                out.Bool(true);
            }
            out.EndObject();
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);
        out.EndArray();
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
    // The text belongs to the local buffer; converting it to the returned std::string copies it
    // before the buffer is destroyed.
    return buffer.GetString();
}

// The ids of every quiz's questions in the order the game plays them.
std::vector<std::string> playOrder()
{
    // One entry for each listed quiz, stages first and then the other type, such as "1: 10 11 12".
    // Having the quiz id in the entry shows at once which quiz differs when two orders are
    // compared.
    std::vector<std::string> order;
    for (QuizType type : {QuizType::STAGE, QuizType::RIDIZORO})
    {
        for (const auto& listed : Quiz::getAll(type, false))
        {
            Quiz quiz(listed->id, true);
            std::string ids = std::to_string(quiz.id) + ":";
            for (const auto& [position, question] : quiz.questions)
                ids += " " + std::to_string(question.id);
            order.push_back(ids);
        }
    }
    return order;
}

TEST_F(BackgroundSyncTest, DownloadingTheShippedQuestionsChangesNoRowAndNoQuizsOrderOfPlay)
{
    const std::string shipped = std::string(TARNCUP_TEST_ASSETS_DIR) + "/tarncupdb.db";
    // The copy has to be in place before the launch opens the database. Without
    // overwrite_existing, copy_file reports an error if a file is already there.
    std::filesystem::copy_file(
        shipped, game.databasePath(), std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::string> before =
        rowsOf(game.databasePath(), "select * from questions order by rowid");
    // Guards against an empty or nearly empty source, for which "nothing changed" would hold
    // without proving anything.
    ASSERT_GT(before.size(), 100u);
    server.reply("GET", kDownload, {200, shippedCollection(game.databasePath())});

    game.launch(); // the download is on its way, not yet answered
    // Taken between the launch and settle(), where the answer is handled, so it is the order
    // before the download. It needs the launched game, because it goes through Quiz and not
    // through a connection of its own.
    const std::vector<std::string> orderBefore = playOrder();
    test::LogCapture log;
    settle(1);
    EXPECT_EQ(rowsOf(game.databasePath(), "select * from questions order by rowid"), before)
        << "same rows, same texts, same storage order";
    EXPECT_EQ(playOrder(), orderBefore) << "a resumed quiz goes on with the same question";
    EXPECT_FALSE(log.contains("ERROR")) << log.joined();
}

// The shipped content against an install of its first edition: that held each quiz's first
// no_of_questions questions (replacements come after a quiz's last id) and no retired column. After
// one download of the shipped questions every quiz deals exactly the questions the shipped database
// deals, its stated number of them.
TEST_F(BackgroundSyncTest, AnInstallOfTheFirstEditionPlaysTheShippedQuestionsAfterOneDownload)
{
    const std::string shipped = std::string(TARNCUP_TEST_ASSETS_DIR) + "/tarncupdb.db";
    std::filesystem::copy_file(
        shipped, game.databasePath(), std::filesystem::copy_options::overwrite_existing);
    // The server's answer and the expected order are both built from the complete shipped file.
    // They must come before the delete below, which removes the replacements and the column that
    // both of them read.
    server.reply("GET", kDownload, {200, shippedCollection(game.databasePath())});
    const std::vector<std::string> shippedOrder = rowsOf(
        game.databasePath(),
        "select quiz_id, group_concat(id, ' ') from (select quiz_id, id from questions where retired = 0 "
        "order by quiz_id, id) group by quiz_id");
    // A question goes when its quiz has at least no_of_questions questions with smaller ids. With
    // a count of 3 and the ids 10, 11, 12 and 13, question 13 has three before it and is deleted,
    // while 12 has two and stays.
    game.sql("delete from questions where (select count(*) from questions older where older.quiz_id = "
             "questions.quiz_id and older.id < questions.id) >= (select no_of_questions from quizzes where "
             "quizzes.id = questions.quiz_id); alter table questions drop column retired");

    game.launch();
    settle(1);
    std::vector<std::string> order;
    for (const std::string& quizId : rowsOf(game.databasePath(), "select id from quizzes order by id"))
    {
        // No quiz has a run in progress, so there is no answered question to keep a retired one in
        // play, and the size must be exactly the stated number.
        Quiz fresh(std::stoi(quizId), true);
        EXPECT_EQ(static_cast<int>(fresh.questions.size()), fresh.no_of_questions) << "quiz " << quizId;
        std::string ids;
        for (const auto& [position, q] : fresh.questions)
            ids += (ids.empty() ? "" : " ") + std::to_string(q.id);
        // Puts the line in the shape rowsOf() gives the two columns of the expected query, such as
        // "1|10 11 12", so that the lists can be compared directly.
        order.push_back(quizId + "|" + ids);
    }
    EXPECT_EQ(order, shippedOrder);
}

// ---- Question reports and the server's clock ----

const std::string kReport = kApi + "question/report";

// Both reports travel in one request, so a return with two of them pending adds a single report
// request to the download. They stay unsent until the server answers with success.
TEST_F(BackgroundSyncTest, AReportMadeOfflineIsSentOnceAfterARestartAndMarkedSent)
{
    server.reply("POST", kReport, {503, "down"});
    game.launch();
    ASSERT_TRUE(QuestionReport::report(userId(), 1604, 16));
    ASSERT_TRUE(QuestionReport::report(userId(), 702, 7));
    backgroundAndBack();
    settle(3); // download at launch, then download and report on return; the report is refused
    ASSERT_EQ(server.requestsTo(kReport).size(), 1u);
    EXPECT_EQ(QuestionReport::getAllUnsent(userId()).size(), 2u) << "a refusal keeps them pending";

    server.reply("POST", kReport, {200, R"({"success":true,"message":"stored"})"});
    game.relaunch();
    // The relaunch brings a download and a second attempt at the reports: 3 + 2 = 5. The form
    // lists the questions in the order they were reported, with the comma between them encoded as
    // %2C.
    settle(5);
    const std::vector<RecordedRequest> sent = server.requestsTo(kReport);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, "device_token=device-1&question_ids=1604%2C702");
    EXPECT_TRUE(QuestionReport::getAllUnsent(userId()).empty());

    backgroundAndBack();
    settle(6);
    EXPECT_EQ(server.requestsTo(kReport).size(), 2u) << "a sent report goes out once";
}

// After a 404 the address is left alone for the rest of the run, so the second return adds only a
// download and the total goes from 3 to 4. The reports are kept, and the relaunch tries again: a
// download and a report make 6.
TEST_F(BackgroundSyncTest, AServerWithoutTheAddressKeepsThemPendingAndIsNotAskedAgainThisRun)
{
    server.reply("POST", kReport, {404, R"({"success":false,"message":"no such address"})"});
    game.launch();
    ASSERT_TRUE(QuestionReport::report(userId(), 101, 1));
    backgroundAndBack();
    settle(3);
    backgroundAndBack();
    settle(4);
    EXPECT_EQ(server.requestsTo(kReport).size(), 1u);
    EXPECT_EQ(QuestionReport::getAllUnsent(userId()).size(), 1u);

    game.relaunch();
    settle(6);
    EXPECT_EQ(server.requestsTo(kReport).size(), 2u) << "asked again at the next launch";
}

// The quiz server's Date sets the release clock; another server's does not.
TEST_F(BackgroundSyncTest, OnlyTheQuizServersDateIsTakenAsTheTime)
{
    ScriptedResponse dated{200, kEmptyCollection};
    dated.headers = {{"Date", "Wed, 30 Dec 2026 12:00:00 GMT"}}; // behind the device, so it counts
    server.reply("GET", kDownload, dated);
    // Its date is earlier than the quiz server's and so also behind the device. It would qualify
    // as the time if the sender were not checked, and the final value would then give it away.
    test::LoopbackServer other; // a server that is not the quiz server
    ScriptedResponse otherDated{200, "{}"};
    otherDated.headers = {{"Date", "Tue, 01 Dec 2026 06:00:00 GMT"}};
    other.reply("GET", "/x", otherDated);

    game.launch();
    auto* request = new engine::HttpRequest();
    request->setUrl(other.url("/x"));
    request->setHeaders({"Connection: close"}); // nothing kept alive for the local server to wait on
    engine::http().send(request);
    // Gives up the test's own reference once the request is with the client. The answer is handled
    // later, while polling, so the pointer must not be used from here on.
    request->release();
    // settle() watches the quiz server alone, so the wait is spelled out for both servers. An
    // empty pending list makes sure that both answers, and with them both dates, have been handled
    // before the clock is read.
    ASSERT_TRUE(game.pollHttpUntil(
        [&] {
            return other.requestCount() == 1 && server.requestCount() == 1 &&
                   engine::http().pendingCount() == 0;
        }));
    EXPECT_EQ(ReleaseClock::now(), 1'798'632'000); // 2026-12-30 12:00:00 UTC
}
} // namespace
