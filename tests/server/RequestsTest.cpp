// What the server does with requests that are not what the game sends, what it logs, and the
// program that `make play` and `make server` start.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "server/Httplib.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using servertest::devToken;
using servertest::httpGet;
using servertest::httpPost;
using servertest::messageOf;
using servertest::RunningServer;

// One request the server has to refuse, with the status and message it should answer.
struct BadRequest
{
    const char* what;
    const char* method;
    // A string and not a pointer, because rows build it by joining pieces, one of them 5000
    // characters of padding.
    std::string target;
    // Sent only when the method is POST.
    std::string body;
    // A scoreboard request with wrong fields is still answered 200 and refused in the JSON body;
    // the other statuses are for requests refused by address, method or size.
    int status;
    const char* message;
};
void PrintTo(const BadRequest& r, std::ostream* os)
{
    *os << r.what;
}
class BadRequests : public testing::TestWithParam<BadRequest>
{
};
TEST_P(BadRequests, GetAJsonRefusalWithAClearMessage)
{
    const RunningServer server;
    const BadRequest& r = GetParam();
    // A row whose method is anything but GET is posted.
    const ServerApi::Response response = std::string(r.method) == "GET"
                                             ? httpGet(server.port(), r.target)
                                             : httpPost(server.port(), r.target, r.body);
    // Without an HTTP answer the status and message below would be those of an empty response, so
    // the test stops here.
    ASSERT_TRUE(response.present) << r.what;
    EXPECT_EQ(response.status, r.status) << r.what;
    EXPECT_NE(messageOf(response).find(r.message), std::string::npos) << r.what << ": " << response.body;
    test::LogCapture quiet;
    // The game's own reader has to turn the answer down as well, which matters for the refusals
    // that come with status 200.
    EXPECT_FALSE(ServerApi::readLeaderboard(response, ServerApi::LeaderboardType::QUIZ).accepted);
}
// Ends with an empty access token and has no type, so a row appends its own fields with an
// ampersand. It already names device d, which is why adding a second device_token is enough for
// the row on repeated fields.
const std::string kBoard = "/api/v1/quiz/scoreboard?device_token=d&fb_access_token=";
// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, BadRequests, testing::Values(
    BadRequest{"no type", "GET", kBoard, "", 200, "type must be quiz or all"},
    BadRequest{"unknown type", "GET", kBoard + "&type=weekly", "", 200, "type must be quiz or all"},
    BadRequest{"no quiz id", "GET", kBoard + "&type=quiz", "", 200, "type=quiz needs a quiz_id"},
    BadRequest{"unknown quiz", "GET", kBoard + "&type=quiz&quiz_id=77", "", 200, "there is no quiz 77"},
    BadRequest{"device twice", "GET", kBoard + "&type=all&device_token=e", "", 200, "device_token is given twice"},
    BadRequest{"bad device", "GET", "/api/v1/quiz/scoreboard?device_token=a%20b&type=all", "", 200, "device_token is not"},
    BadRequest{"unknown address", "GET", "/api/v1/quiz/highscores", "", 404, "no such address"},
    BadRequest{"wrong method", "GET", "/api/v1/quiz/score/save", "", 405, "this address takes POST"},
    BadRequest{"query too long", "GET", kBoard + "&type=all&pad=" + std::string(5000, 'x'), "", 414, "longer than 4096 bytes"},
    BadRequest{"body too large", "POST", "/api/v1/quiz/score/save", std::string(70 * 1024, 'x'), 413, "too large"}));
// clang-format on

TEST(RequestLog, OneLinePerRequestWithoutAnyToken)
{
    RunningServer::Options options;
    // Makes the user of the development token below known to the server, so that the requests with
    // a token are accepted and logged as such.
    options.friendsGraph = R"({"users": [{"id": "dev-1001", "name": "Alex"}]})";
    const RunningServer server(options);
    // The word secret in this name and the fixed tail of the development token are the two marks
    // the last loop looks for in the log.
    const std::string device = "device-secret-4711";
    const std::string token = devToken("dev-1001");
    test::LogCapture quiet;
    ASSERT_TRUE(ServerApi::readScoreUpload(
                    server.upload(1, device, token, servertest::answerLog(1, {{11, true, 300}})))
                    .accepted);
    ASSERT_TRUE(server.board(device, token, ServerApi::LeaderboardType::QUIZ, 1).accepted);
    ASSERT_TRUE(ServerApi::readQuestionDownload(server.download()).accepted);
    (void)httpPost(server.port(), "/api/v1/quiz/score/save", "quiz[id]=1&device_token=" + device + "&x=1");

    // A client can have its answer before the line is written, so the lines are waited for. The
    // harness has cleared the start-up lines, which leaves exactly one line for each of the four
    // requests.
    const std::vector<std::string> lines = server.logLinesAtLeast(4);
    ASSERT_EQ(lines.size(), 4u);
    // Each request's line is written as its answer goes out, so their order is not fixed.
    const auto linesWith = [&](const std::string& a, const std::string& b)
    {
        // Counts the lines that hold both texts, in whichever order they stand.
        return std::count_if(lines.begin(),
                             lines.end(),
                             [&](const std::string& l)
                             { return l.find(a) != std::string::npos && l.find(b) != std::string::npos; });
    };
    // Two of the requests went to the save address and both were answered 200, so only the second
    // text tells the stored one from the refused one.
    EXPECT_EQ(linesWith("POST /api/v1/quiz/score/save 200", "stored quiz 1"), 1);
    EXPECT_EQ(linesWith("GET /api/v1/quiz/scoreboard 200", "quiz 1"), 1);
    EXPECT_EQ(linesWith("GET /api/v1/quiz/ridizoroQuizzes 200", "questions"), 1);
    EXPECT_EQ(linesWith("POST /api/v1/quiz/score/save 200", "refused: unknown field x"), 1);
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
    }
}

// The program as `make play` starts it: a free port written to a file once it listens, stopped by
// SIGTERM. The wait for the port file is bounded; nothing is timed.
TEST(ServerProgram, ListensOnAFreeLoopbackPortAndStopsOnSigterm)
{
    test::TempDir dir;
    // The fixture writer only creates files, so the folder has to be there first.
    mkdir(dir.file("content").c_str(), 0700);
    servertest::writeFixtureContent(dir.file("content"));
    const std::string portFile = dir.file("port");
    const std::string logFile = dir.file("server.log");
    // Port 0 lets the system choose a free port, and the port file is how the test learns which
    // one it was.
    std::vector<std::string> args = {TARNCUP_SERVER_PROGRAM,
                                     "--port",
                                     "0",
                                     "--port-file",
                                     portFile,
                                     "--db",
                                     dir.file("results.db"),
                                     "--content",
                                     dir.file("content")};
    test::ChildProcess server;
    ASSERT_TRUE(server.start(args, logFile, false));

    int port = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop also ends when the program exits, so a failed start is reported at once and not
    // after 30 seconds.
    while (port == 0 && std::chrono::steady_clock::now() < deadline && !server.exited())
    {
        // A file that is missing or still empty leaves the port at 0. The stream is opened anew
        // each time round, since one that failed would stay failed.
        std::ifstream(portFile) >> port;
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(port, 0) << "no port file";
    test::LogCapture quiet;
    const ServerApi::QuestionDownload download =
        ServerApi::readQuestionDownload(httpGet(port, "/api/v1/quiz/ridizoroQuizzes"));
    EXPECT_TRUE(download.accepted);
    // The questions of the three fixture quizzes, 23 together.
    EXPECT_EQ(download.questions.size(), 4u + 3u + 16u);

    // Checked before the signal, so that the exit status below is known to come from the stop.
    ASSERT_TRUE(server.running());
    EXPECT_EQ(server.stop(SIGTERM, 30), 0);
    const int status = server.waitStatus();
    // This is a raw wait status. A program killed by the signal would fail WIFEXITED, so exit code
    // 0 shows that it caught SIGTERM and ended by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream log(logFile);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. The log is read after the exit, when its last lines have been written.
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("stopping on SIGTERM"), std::string::npos) << text;
    // Development tokens, which anyone can make, are only taken when asked for.
    EXPECT_NE(text.find(", Facebook none"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/v1/quiz/ridizoroQuizzes 200"), std::string::npos) << text;
}

TEST(ServerProgram, RefusesToStartOnBrokenContentWithTheReason)
{
    test::TempDir dir;
    mkdir(dir.file("content").c_str(), 0700);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts. The quiz has an id and a kind but no name and no questions.
    std::ofstream(dir.file("content/bad.quiz")) << "id: 1\nkind: stage\n";
    const std::string command = std::string(TARNCUP_SERVER_PROGRAM) + " --port 0 --db " + dir.file("r.db") +
                                " --content " + dir.file("content") + " 2>" + dir.file("err");
    const int status = std::system(command.c_str());
    // The shell passes the program's exit code on. Exactly 1 is asked for, because a program the
    // shell could not run would give 126 or 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream err(dir.file("err"));
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("bad.quiz"), std::string::npos) << text;
}
} // namespace

namespace
{
// The game's HTTP client takes every encoding libcurl knows; the question collection, asked for at
// every launch of every game, is compressed once per version and read back the same.
TEST(Compression, TheDownloadComesInTheEncodingTheClientTakesAndReadsTheSame)
{
    const RunningServer server;
    // The body to compare with: each encoding below has to give this same text once the client has
    // undone it.
    const std::string plain = servertest::httpGet(server.port(), "/api/v1/quiz/ridizoroQuizzes").body;
    ASSERT_FALSE(plain.empty());
    struct Row
    {
        const char* accept;
        const char* encoding; // what comes back
    };
    // A quality of 0 in Accept-Encoding means the coding must not be used, so the third row rules
    // out br and gets gzip even at quality 0.5. The first row offers four codings and expects br;
    // the last rules out the only one it names.
    for (const Row& row : {Row{"gzip, deflate, br, zstd", "br"},
                           Row{"gzip", "gzip"},
                           Row{"br;q=0, gzip;q=0.5", "gzip"},
                           Row{"gzip;q=0", ""}})
    {
        httplib::Client client("127.0.0.1", server.port());
        const httplib::Result result =
            client.Get("/api/v1/quiz/ridizoroQuizzes", httplib::Headers{{"Accept-Encoding", row.accept}});
        ASSERT_TRUE(result) << row.accept;
        EXPECT_EQ(result->get_header_value("Content-Encoding"), row.encoding) << row.accept;
        EXPECT_EQ(result->body, plain) << row.accept; // the client undoes the encoding
    }
}
} // namespace
