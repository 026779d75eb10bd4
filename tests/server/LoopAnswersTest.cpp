// Answers the event loop gives itself from bytes kept ready (the question download, kept boards),
// against the request threads' answers to the same requests; and kept boards that follow every
// acknowledged result. Over loopback, every wait bounded.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "server/Httplib.h"
#include "server/RankLabel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using servertest::answerLog;
using servertest::connectFrom;
using servertest::RunningServer;

RunningServer::Options answeringOnLoop(bool on)
{
    RunningServer::Options options;
    options.config.answerOnLoop = on;
    return options;
}

std::string withoutDates(const std::string& text)
{
    return std::regex_replace(text, std::regex("Date: [^\r]*"), "Date: -");
}

// A client as over a slow link: small segments and a small window, so the server's socket takes
// an answer of tens of kilobytes in several pieces, each sent when the last has gone.
int narrowConnection(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    const int segment = 536;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends on one connection given `requests`, the last of which asks it to
// close, with the dates blanked.
std::string exchange(int port, const std::string& requests, bool narrow = false)
{
    const int fd = narrow ? narrowConnection(port) : connectFrom(port);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    EXPECT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(requests.size()));
    // A narrow client reads nothing at first, so the server's socket fills and the answer waits.
    if (narrow)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string answers;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, narrow ? 1000 : sizeof buffer, 0);
        if (n <= 0)
            break;
        answers.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return withoutDates(answers);
}

std::string get(const std::string& target, const std::string& headers = "", const char* method = "GET")
{
    return std::string(method) + " " + target + " HTTP/1.1\r\nHost: quiz\r\n" + headers + "\r\n";
}
const std::string kClose = "Connection: close\r\n";
const std::string kGzip = "Accept-Encoding: gzip\r\n";
const std::string kDownload = "/api/v1/quiz/ridizoroQuizzes";
std::string boardOf(const std::string& device, const std::string& type = "quiz&quiz_id=1")
{
    return "/api/v1/quiz/scoreboard?device_token=" + device + "&fb_access_token=&type=" + type;
}

long long answeredOnLoop(const RunningServer& server)
{
    const std::string metrics = servertest::httpGet(server.port(), "/metrics").body;
    const std::string name = "\ntarncup_requests_answered_on_loop_total ";
    const std::size_t at = metrics.find(name);
    return at == std::string::npos ? -1 : std::stoll(metrics.substr(at + name.size()));
}

// The lines of the kind given, without what differs from run to run: the time of day and the time
// taken on log lines, every count of time in the metrics.
std::vector<std::string> comparable(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(std::regex_replace(line, std::regex("^\\S+ | [0-9.]+ms"), ""));
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<std::string> requestCounts(const RunningServer& server)
{
    std::istringstream metrics(servertest::httpGet(server.port(), "/metrics").body);
    std::vector<std::string> lines;
    for (std::string line; std::getline(metrics, line);)
        if (line.rfind("tarncup_requests_total", 0) == 0 || line.rfind("tarncup_refusals_total", 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(LoopAnswers, AreTheRequestThreadsAnswersByteForByteLoggedAndCountedAlike)
{
    const RunningServer threads(answeringOnLoop(false));
    const RunningServer loop(answeringOnLoop(true));
    for (const RunningServer* server : {&threads, &loop})
        for (int i = 0; i < 12; ++i) // a board long enough to be sent compressed
            ASSERT_TRUE(ServerApi::readScoreUpload(
                            server->upload(1,
                                           "player-" + std::to_string(i),
                                           "",
                                           answerLog(1, {{11, i % 2 == 0, 300 + 100 * i}, {12, true, 2000}})))
                            .accepted);
    const std::string tag = [&]
    {
        httplib::Client client("127.0.0.1", threads.port());
        const httplib::Result r = client.Get(kDownload);
        return r ? r->get_header_value("ETag") : std::string();
    }();
    ASSERT_FALSE(tag.empty());
    const std::size_t linesBefore = threads.logLines().size();

    struct Case
    {
        const char* what;
        std::string requests;
        int onLoop; // how many of them the loop answers
    };
    const Case cases[] = {
        {"the download in each encoding",
         get(kDownload) + get(kDownload, kGzip) + get(kDownload, "Accept-Encoding: br, gzip\r\n") +
             get(kDownload, kClose),
         4},
        {"HEAD", get(kDownload, kGzip, "HEAD") + get(kDownload, kClose, "HEAD"), 2},
        {"a client with the current collection",
         get(kDownload, "If-None-Match: " + tag + "\r\n") +
             get(kDownload, "If-None-Match: " + tag + "\r\n", "HEAD") +
             get(kDownload, "If-None-Match: W/\"0123456789abcdef\"\r\n" + kClose),
         3},
        // The first look is read by a request thread and kept; the gzip copy is made once, too.
        {"a board, looked at again and in each encoding",
         get(boardOf("player-3")) + get(boardOf("player-3")) + get(boardOf("player-3"), kGzip) +
             get(boardOf("player-3"), kGzip) + get(boardOf("player-3"), "", "HEAD") +
             get(boardOf("player-3"), kClose),
         4},
        {"the overall board",
         get(boardOf("player-3", "all")) + get(boardOf("player-3", "all")) +
             get(boardOf("player-3", "all"), kClose),
         2},
        {"a device without a result", get(boardOf("nobody")) + get(boardOf("nobody"), kClose), 1},
        {"what only the library answers",
         "GET " + kDownload + " HTTP/1.0\r\n\r\n" + get(kDownload, "Range: bytes=0-9\r\n") +
             get(kDownload, "Origin: https://elsewhere.example\r\n") + get("/api/v1/quiz/%72idizoroQuizzes") +
             get(kDownload + "#x") + get(boardOf("player-3", "nothing")) + get(boardOf("bad token")) +
             get(boardOf("player-3", "quiz&quiz_id=999"), kClose),
         0},
    };
    long long expectedOnLoop = 0;
    for (const Case& c : cases)
    {
        const std::string answers = exchange(threads.port(), c.requests);
        EXPECT_NE(answers.find("HTTP/1.1 "), std::string::npos) << c.what;
        EXPECT_EQ(exchange(loop.port(), c.requests), answers) << c.what;
        expectedOnLoop += c.onLoop;
        EXPECT_EQ(answeredOnLoop(loop), expectedOnLoop) << c.what;
    }
    EXPECT_EQ(answeredOnLoop(threads), 0);

    // Both logged the same requests the same way (the uploads before, the threads' server's look
    // at its tag and the reads of the metrics aside).
    const auto linesOf = [](const RunningServer& server, std::size_t from)
    {
        std::vector<std::string> lines = server.logLinesAtLeast(from + 20);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
        lines.erase(std::remove_if(lines.begin(),
                                   lines.end(),
                                   [](const std::string& l)
                                   { return l.find(" GET /metrics ") != std::string::npos; }),
                    lines.end());
        return comparable(lines);
    };
    EXPECT_EQ(linesOf(loop, linesBefore - 1), linesOf(threads, linesBefore));
    std::vector<std::string> threadCounts = requestCounts(threads);
    std::vector<std::string> loopCounts = requestCounts(loop);
    EXPECT_NE(std::find(loopCounts.begin(),
                        loopCounts.end(),
                        "tarncup_requests_total{endpoint=\"ridizoroQuizzes\",status=\"304\"} 2"),
              loopCounts.end());
    EXPECT_EQ(loopCounts.size(), threadCounts.size());
}

// The shipped collection, some 100 KB, to a client that takes it a little at a time: the loop
// sends it in many pieces, each going on where the last stopped.
TEST(LoopAnswers, ALargeDownloadToASlowClientArrivesWhole)
{
    RunningServer::Options options = answeringOnLoop(false);
    options.contentDir = std::string(TARNCUP_SOURCE_DIR) + "/assets/db/content";
    const RunningServer threads(options);
    options.config.answerOnLoop = true;
    const RunningServer loop(options);
    const std::string requests =
        get(kDownload) + get(kDownload, "Accept-Encoding: br\r\n") + get(kDownload, kGzip + kClose);
    const std::string answers = exchange(threads.port(), requests, true);
    EXPECT_GT(answers.size(), 100000u);
    const std::string fromLoop = exchange(loop.port(), requests, true);
    ASSERT_EQ(fromLoop.size(), answers.size());
    EXPECT_TRUE(fromLoop == answers)
        << "differ from byte "
        << std::mismatch(answers.begin(), answers.end(), fromLoop.begin()).first - answers.begin();
    EXPECT_EQ(answeredOnLoop(loop), 3);
}

TEST(LoopAnswers, AKeptBoardChangesAsSoonAsAResultThatMovesItIsAcknowledged)
{
    const RunningServer server;
    const auto upload = [&](const std::string& device, int timeMs)
    {
        ASSERT_TRUE(
            ServerApi::readScoreUpload(server.upload(1, device, "", answerLog(1, {{11, true, timeMs}})))
                .accepted);
    };
    upload("first", 20000);
    long long onLoop = answeredOnLoop(server);
    for (int round = 1; round <= 5; ++round)
    {
        // Each one faster, so each goes to the top and pushes "first" one place down.
        upload("faster-" + std::to_string(round), 20000 - 1000 * round);
        for (int look = 0; look < 2; ++look)
        {
            for (const auto type : {ServerApi::LeaderboardType::QUIZ, ServerApi::LeaderboardType::ALL})
            {
                const ServerApi::LeaderboardReply reply = server.board("first", "", type, 1);
                ASSERT_EQ(reply.globalScores.size(), static_cast<std::size_t>(round + 1)) << round;
                EXPECT_GT(reply.globalScores.front().score, reply.globalScores.back().score) << round;
                EXPECT_EQ(reply.myGlobalScore.score, reply.globalScores.back().score) << round;
                EXPECT_EQ(reply.myGlobalScore.rankLabel, quizserver::rankLabel(round + 1, round + 1))
                    << round;
            }
        }
        // The second look at each board came from the kept answer.
        const long long now = answeredOnLoop(server);
        EXPECT_EQ(now - onLoop, 2) << round;
        onLoop = now;
    }
}

} // namespace
