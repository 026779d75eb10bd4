/*
 * Starts real servers on loopback, posts question reports over HTTP and then counts the rows in
 * their results database, so both the answer and what was stored are checked. The suite on keeping
 * reports runs once per storage backend; the refusals are a table of forms and expected messages.
 * The listing test goes one step further: it runs the server program's reports command as a
 * separate process on the database of a server that is still running, and reads its output through
 * a pipe. The clock test stands apart and checks only the Date header.
 */
#include "ServerHarness.h"
#include "TestPaths.h"
#include "game/store/ReleaseClock.h"
#include "server/Httplib.h"
#include "support/LogCapture.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace
{
using servertest::Backend;
using servertest::RunningServer;

const std::string kReport = "/api/v1/quiz/question/report";

class QuestionReports : public testing::TestWithParam<Backend>
{
protected:
    ServerApi::Response report(const std::string& device, const std::string& ids) const
    {
        // The ids go into the form as given, so a caller has to write the comma between them as
        // %2C.
        return servertest::httpPost(
            server.port(), kReport, "device_token=" + device + "&question_ids=" + ids);
    }

    // GoogleTest sets the parameter before it builds the fixture, so GetParam() may be used here.
    // A new server, with its own database, is built for each test.
    RunningServer server{GetParam()};
};

TEST_P(QuestionReports, AreKeptOncePerDeviceAndQuestion)
{
    // The first report stores two rows, the repeat of 301 adds none though it is answered as
    // stored, and device-b's doubled 301 adds one. That makes 3 rows, 2 of them for question 301.
    ASSERT_EQ(report("device-a", "12%2C301").status, 200);
    const ServerApi::Response again = report("device-a", "301");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(servertest::messageOf(again), "stored");
    ASSERT_EQ(report("device-b", "301%2C301").status, 200);

    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports"), 3);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports WHERE question_id = 301"), 2);
}

struct BadReport
{
    const char* what;
    // The whole POST body, already percent-encoded.
    const char* form;
    // A part of the expected message, looked for with find(), so wording around it may change.
    const char* message;
};
// GoogleTest finds this through the argument's namespace and prints the row's name when a test
// fails.
void PrintTo(const BadReport& r, std::ostream* os)
{
    *os << r.what;
}

class RefusedReports : public testing::TestWithParam<BadReport>
{
protected:
    RunningServer server;
};

TEST_P(RefusedReports, StoreNothingAndSayWhy)
{
    // The HTTP status is not checked here: a refusal is told by the success field and the message
    // in the body.
    const ServerApi::Response answer = servertest::httpPost(server.port(), kReport, GetParam().form);
    EXPECT_NE(answer.body.find("\"success\":false"), std::string::npos) << answer.body;
    EXPECT_NE(servertest::messageOf(answer).find(GetParam().message), std::string::npos) << answer.body;
    // The row with 11 and 999 needs this most: 11 is a served question, yet one bad id keeps the
    // whole report out.
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports"), 0);
}

std::string manyIds()
{
    std::string ids;
    // Even positions give 12 and odd ones 11, so the list holds 33 times 12 and 32 times 11.
    for (int i = 0; i < 65; ++i)
        ids += (i ? "%2C" : "") + std::to_string(i % 2 ? 11 : 12);
    return "device_token=d&question_ids=" + ids;
}
const std::string kMany = manyIds();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Server, RefusedReports, testing::Values(
    BadReport{"no device",            "question_ids=11",                      "device_token"},
    BadReport{"no ids",               "device_token=d",                       "question_ids must be"},
    BadReport{"an id that is text",   "device_token=d&question_ids=eleven",   "question_ids must be"},
    BadReport{"an empty id",          "device_token=d&question_ids=11%2C%2C12", "question_ids must be"},
    BadReport{"a signed id",          "device_token=d&question_ids=-11",      "question_ids must be"},
    BadReport{"a question not served", "device_token=d&question_ids=11%2C999", "question 999 is not served here"},
    BadReport{"a field twice",        "device_token=d&question_ids=11&question_ids=12", "twice"}));
// clang-format on

TEST(QuestionReportsLimit, RepeatedIdsCountOnceTowardsTheLimit)
{
    RunningServer server;
    // 65 ids, two distinct: past the count of ids, within the count of questions.
    EXPECT_EQ(servertest::httpPost(server.port(), kReport, kMany).status, 200);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports"), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         QuestionReports,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);

// Every answer carries the server's clock, which the game holds release dates against.
TEST(ServerClock, EveryAnswerCarriesAnHttpDateOfNow)
{
    RunningServer server;
    httplib::Client client("127.0.0.1", server.port());
    // The first address is served and the second is not, so a refusal has to carry the header too.
    for (const char* path : {"/api/v1/quiz/ridizoroQuizzes", "/api/v1/quiz/nowhere"})
    {
        const httplib::Result answer = client.Get(path);
        ASSERT_TRUE(answer) << path;
        const std::optional<std::int64_t> date =
            ReleaseClock::parseHttpDate(answer->get_header_value("Date"));
        ASSERT_TRUE(date) << path << ": " << answer->get_header_value("Date");
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // The header counts whole seconds and the clock is read after the answer came, so a few
        // seconds of difference are allowed either way.
        EXPECT_LE(std::llabs(*date - now), 5) << path;
    }
}

// What a content editor reads: the reported questions with their text and right answer, most
// reported first.
TEST(ReportsListing, ShowsEachQuestionWithItsTextRightAnswerAndCount)
{
    std::string database;
    std::string content;
    {
        RunningServer server;
        test::LogCapture quiet;
        // An accepted upload is what makes a and b devices that have played; their reports count
        // in the listing below.
        for (const char* device : {"a", "b"})
            ASSERT_TRUE(ServerApi::readScoreUpload(
                            server.upload(1, device, "", servertest::answerLog(1, {{11, true, 2000}})))
                            .accepted);
        ASSERT_EQ(servertest::httpPost(server.port(), kReport, "device_token=a&question_ids=12%2C301").status,
                  200);
        ASSERT_EQ(servertest::httpPost(server.port(), kReport, "device_token=b&question_ids=301").status,
                  200);
        // Devices that never played (a flood of made-up tokens) are kept but not counted.
        for (const char* device : {"c", "d", "e"})
            ASSERT_EQ(servertest::httpPost(
                          server.port(), kReport, std::string("device_token=") + device + "&question_ids=12")
                          .status,
                      200);
        database = server.database();
        content = server.file("content");
        const std::string command = std::string(TARNCUP_SERVER_PROGRAM) + " reports --db '" + database +
                                    "' --content '" + content + "' 2>/dev/null";
        // pclose as the deleter closes the pipe and waits for the program even when an ASSERT
        // leaves the test early. A null pipe is never passed to it.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        ASSERT_TRUE(pipe);
        std::string out;
        char buffer[512];
        // A line longer than the buffer arrives in pieces, and appending joins them again.
        while (std::fgets(buffer, sizeof buffer, pipe.get()))
            out += buffer;
        // Question 301 was reported by a and b, both players: 2 counted of 2. Question 12 was
        // reported by a, c, d and e, of whom only a played: 1 counted of 4. So 301 has to come
        // first although 12 has more reports in all.
        const std::size_t first = out.find("301       2        2 ");
        const std::size_t second = out.find("12        1        4 ");
        ASSERT_NE(first, std::string::npos) << out;
        ASSERT_NE(second, std::string::npos) << out;
        EXPECT_LT(first, second) << "most reported first:\n" << out;
        EXPECT_NE(out.find("right answer: Right 301"), std::string::npos) << out;
        EXPECT_NE(out.find("right answer: Right 12"), std::string::npos) << out;
        EXPECT_NE(out.find("2 question(s) reported"), std::string::npos) << out;
    }
}
} // namespace
