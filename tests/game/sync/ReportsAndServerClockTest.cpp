/*
 * Drives the game against loopback HTTP servers to check how question reports are sent and which
 * server's Date header sets the release clock. Reports are stored first, then sent along with the
 * download when the game returns to the foreground or starts again. Each test scripts the replies,
 * launches the game, and waits for a running total of requests before it looks at the stored
 * reports or the recorded requests.
 */
#include "engine/services/Http.h"
#include "engine/services/Services.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/store/QuestionReport.h"
#include "game/store/Quiz.h"
#include "game/store/ReleaseClock.h"
#include "game/store/User.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>

namespace
{
using test::RecordedRequest;
using test::ScriptedResponse;

const std::string kApi = "/api/v1/quiz/";
const std::string kDownload = kApi + "ridizoroQuizzes";
const std::string kReport = kApi + "question/report";
const std::string kEmptyCollection = R"({"success":true,"quiz_collection":[]})";

// The game against a loopback quiz server that sends an empty collection and, unless a test says
// otherwise, takes question reports.
class QuestionReportSyncTest : public testing::Test
{
protected:
    QuestionReportSyncTest()
    {
        // Has to come before any launch, so that the first download already goes to the loopback
        // server. An empty string from configureUrls means the addresses were accepted.
        EXPECT_EQ(Globals::configureUrls({server.url(kApi), "", ""}), "");
        server.reply("GET", kDownload, {200, kEmptyCollection});
        server.reply("POST", kReport, {200, R"({"success":true,"message":"stored"})"});
    }

    // The count is cumulative since the start of the test, across relaunches, and covers downloads
    // as well as reports. Waiting for an empty client too means the answers have been handled, not
    // just the requests received.
    void settle(std::size_t count)
    {
        ASSERT_TRUE(game.pollHttpUntil(
            [&] { return server.requestCount() >= count && engine::http().pendingCount() == 0; }))
            << server.requestCount() << " of " << count << " requests";
    }

    void backgroundAndBack()
    {
        game.app().applicationDidEnterBackground();
        game.app().applicationWillEnterForeground();
    }

    int userId() { return game.app().getUser()->id; }

    test::LoopbackServer server; // outlives the game's HTTP client
    test::LoopbackServer other;  // a server that is not the quiz server
    test::ScriptedGame game;
};

TEST_F(QuestionReportSyncTest, AReportMadeOfflineIsSentOnceAfterARestartAndMarkedSent)
{
    // Takes the place of the accepting reply set in the constructor.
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
    // The 3 requests so far, plus a download and one report at the relaunch.
    settle(5);
    const std::vector<RecordedRequest> sent = server.requestsTo(kReport);
    ASSERT_EQ(sent.size(), 2u);
    // Both questions travel in one request, in the order they were reported; %2C is the encoded
    // comma.
    EXPECT_EQ(sent[1].body, "device_token=device-1&question_ids=1604%2C702");
    EXPECT_TRUE(QuestionReport::getAllUnsent(userId()).empty());

    backgroundAndBack();
    // Only the download is added, since nothing is left to report.
    settle(6);
    EXPECT_EQ(server.requestsTo(kReport).size(), 2u) << "a sent report goes out once";
}

TEST_F(QuestionReportSyncTest, AServerWithoutTheAddressKeepsThemPendingAndIsNotAskedAgainThisRun)
{
    server.reply("POST", kReport, {404, R"({"success":false,"message":"no such address"})"});
    game.launch();
    ASSERT_TRUE(QuestionReport::report(userId(), 101, 1));
    backgroundAndBack();
    settle(3);
    backgroundAndBack();
    // 3 plus a download alone: after the 404 the report stays stored but is not sent again.
    settle(4);
    EXPECT_EQ(server.requestsTo(kReport).size(), 1u);
    EXPECT_EQ(QuestionReport::getAllUnsent(userId()).size(), 1u);

    game.relaunch();
    settle(6);
    EXPECT_EQ(server.requestsTo(kReport).size(), 2u) << "asked again at the next launch";
}

// The quiz server's Date sets the release clock; another server's does not.
TEST_F(QuestionReportSyncTest, OnlyTheQuizServersDateIsTakenAsTheTime)
{
    ScriptedResponse dated{200, kEmptyCollection};
    dated.headers = {{"Date", "Mon, 01 Mar 2027 12:00:00 GMT"}};
    server.reply("GET", kDownload, dated);
    ScriptedResponse otherDated{200, "{}"};
    otherDated.headers = {{"Date", "Sat, 01 Jan 2050 00:00:00 GMT"}};
    other.reply("GET", "/x", otherDated);

    game.launch();
    auto* request = new engine::HttpRequest();
    request->setUrl(other.url("/x"));
    engine::http().send(request);
    request->release();
    // Both answers must be in before the clock is read, or a wrongly taken 2050 date could go
    // unnoticed.
    ASSERT_TRUE(game.pollHttpUntil(
        [&] {
            return other.requestCount() == 1 && server.requestCount() == 1 &&
                   engine::http().pendingCount() == 0;
        }));
    EXPECT_EQ(ReleaseClock::now(), 1'803'902'400); // 2027-03-01 12:00:00 UTC
}
} // namespace
