// Clients that do not play fair, over loopback: slow and idle connections, requests built to take
// memory, floods of connections from one address. Every wait is bounded; nothing is timed except
// what the server must answer within, given as the client's own timeout.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "server/Compression.h"
#include "server/Httplib.h"
#include "server/RefusalLog.h"
#include "server/UploadLimiter.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this. ServerProcess hands it to the server it starts,
// which so gets the test's own environment.
extern char** environ;

namespace
{
using servertest::connectFrom;
using servertest::RunningServer;

// send may take only part of the bytes, so this repeats from where it stopped. MSG_NOSIGNAL turns
// writing to a closed connection into an error, where SIGPIPE would end the test program. False
// therefore often means that the server has hung up.
bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits up to ms milliseconds; 0 just looks. A closed or failed connection also counts as
// readable, so a caller has to do a recv to learn which it is.
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// One answer of the server (its head and a body of its Content-Length), or what came before it
// closed or `ms` passed: "" when nothing came.
std::string readAnswer(int fd, int ms = 10000)
{
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until)
    {
        // Waits in short turns so that the overall deadline is checked again even when nothing
        // arrives.
        if (!readable(fd, 50))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative value an error such as a reset. Either way, what
        // came before is returned.
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
        const std::size_t head = answer.find("\r\n\r\n");
        const std::size_t length = answer.find("Content-Length: ");
        // The length only counts when it stands inside the head. 16 is the length of
        // "Content-Length: " and 4 that of the blank line's "\r\n\r\n". With the head ending at 60
        // and a length of 5, the answer is whole at 69 bytes.
        if (head != std::string::npos && length != std::string::npos && length < head &&
            answer.size() >= head + 4 + std::stoul(answer.substr(length + 16)))
            break;
    }
    return answer;
}

// "HTTP/1.1 " is nine characters, and atoi stops after the digits, so "HTTP/1.1 408 Request
// Timeout" gives 408. An empty or foreign answer gives 0.
int statusOf(const std::string& answer)
{
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// Whether the server closed the connection within `ms` (a read gives 0 or an error).
bool closedByServer(int fd, int ms = 10000)
{
    // Silence for the whole time counts as still open.
    if (!readable(fd, ms))
        return false;
    char c;
    // An answer still waiting to be read gives 1 here and so "not closed", and loses its first
    // byte. Read the answer before asking this.
    return ::recv(fd, &c, 1, 0) <= 0;
}

// A normal request of the game, with the client giving up after one second.
bool answeredWithinASecond(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    client.set_read_timeout(1);
    const httplib::Result result = client.Get("/api/v1/quiz/ridizoroQuizzes");
    return result && result->status == 200;
}

// Starts from the default options, so a test states only the one limit it is about.
RunningServer::Options withConfig(const std::function<void(quizserver::ServerConfig&)>& change)
{
    RunningServer::Options options;
    change(options.config);
    return options;
}

// Closes the connections when the test ends, also when a failed ASSERT returns early.
struct Sockets
{
    std::vector<int> fds;
    ~Sockets()
    {
        for (const int fd : fds)
            ::close(fd);
    }
};

TEST(SlowClients, TwiceAsManySlowConnectionsAsThreadsAndManyIdleOnesStarveNobody)
{
    // With four threads, the eight half requests below would take every thread twice over if a
    // waiting connection held one. The game's request could then not be answered within its
    // second.
    const RunningServer server(withConfig([](quizserver::ServerConfig& c) { c.threads = 4; }));
    Sockets held;
    // Each sends half a request and then nothing, as a client dripping a byte every few seconds
    // looks between its bytes; the rest only connect.
    for (int i = 0; i < 8; ++i)
    {
        held.fds.push_back(connectFrom(server.port(), "127.0.0.2"));
        ASSERT_TRUE(
            sendAll(held.fds.back(), "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\nContent-Le"));
    }
    for (int i = 0; i < 200; ++i)
        held.fds.push_back(connectFrom(server.port(), "127.0.0.3"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(answeredWithinASecond(server.port())) << "request " << i;
}

TEST(SlowClients, ARequestThatDoesNotArriveWithinItsDeadlineIsAnswered408AndLoggedOnce)
{
    const RunningServer server(withConfig([](quizserver::ServerConfig& c) { c.requestDeadlineSeconds = 1; }));
    Sockets held;
    held.fds.push_back(connectFrom(server.port()));
    // The blank line that ends the headers is left out, so the request stays unfinished until its
    // deadline.
    ASSERT_TRUE(sendAll(held.fds[0], "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\n"));
    const std::string answer = readAnswer(held.fds[0]);
    EXPECT_EQ(statusOf(answer), 408) << answer;
    EXPECT_NE(answer.find("did not arrive whole within 1 s"), std::string::npos) << answer;
    EXPECT_TRUE(closedByServer(held.fds[0]));
    const std::vector<std::string> lines = server.logLinesAtLeast(1);
    // Exactly one line: the refusal and the close after it must not be logged separately.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("127.0.0.1 GET /api/v1/quiz/ridizoroQuizzes 408 refused:"), std::string::npos)
        << lines[0];
    // Counted with the others for the operator.
    const std::string metrics = servertest::httpGet(server.port(), "/metrics").body;
    // The request never became whole, yet it is counted under its own endpoint, because its
    // request line had arrived.
    EXPECT_NE(metrics.find("tarncup_requests_total{endpoint=\"ridizoroQuizzes\",status=\"408\"} 1"),
              std::string::npos)
        << metrics;
}

TEST(ConnectionLimits, OneAddressGetsNoMoreThanItsShareAndOthersAreStillServed)
{
    const RunningServer server(
        withConfig([](quizserver::ServerConfig& c) { c.maxConnectionsPerClient = 3; }));
    Sockets held;
    for (int i = 0; i < 4; ++i)
        held.fds.push_back(connectFrom(server.port(), "127.0.0.2"));
    EXPECT_TRUE(closedByServer(held.fds[3]));
    // An open connection is only recognised by waiting the full time, so this allows 200 ms and
    // not the default ten seconds.
    EXPECT_FALSE(closedByServer(held.fds[0], 200));
    EXPECT_TRUE(answeredWithinASecond(server.port())); // from 127.0.0.1
}

TEST(ConnectionLimits, WhenAllAreTakenTheOldestIdleConnectionGivesWay)
{
    const RunningServer server(withConfig([](quizserver::ServerConfig& c) { c.maxConnections = 4; }));
    Sockets held;
    for (int i = 0; i < 4; ++i)
    {
        held.fds.push_back(connectFrom(server.port(), "127.0.0.2"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // so their age is in order
    }
    // A request under way is not idle: it keeps its place.
    ASSERT_TRUE(sendAll(held.fds[0], "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\n"));
    // Time for the server to read it, with room for a sanitizer's slowdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(answeredWithinASecond(server.port()));
    EXPECT_TRUE(closedByServer(held.fds[1])); // the oldest idle one
    EXPECT_FALSE(closedByServer(held.fds[0], 200));
    ASSERT_TRUE(sendAll(held.fds[0], "Host: x\r\n\r\n"));
    EXPECT_EQ(statusOf(readAnswer(held.fds[0])), 200);
}

TEST(KeptAlive, PipelinedRequestsAreAnsweredInOrderOnOneConnection)
{
    const RunningServer server;
    Sockets held;
    held.fds.push_back(connectFrom(server.port()));
    const std::string request =
        "GET /api/v1/quiz/scoreboard?device_token=d&type=all HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(sendAll(held.fds[0], request + request + request));
    std::string answers;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t count = 0;
    // The whole ten seconds are the bound: a slow build (ThreadSanitizer) may take longer than one
    // short wait for the first answer.
    while (count < 3 && std::chrono::steady_clock::now() < until)
    {
        if (!readable(held.fds[0], 100))
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(held.fds[0], buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answers.append(buffer, static_cast<std::size_t>(n));
        count = 0;
        for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
             at = answers.find("HTTP/1.1 200", at + 1))
            ++count;
    }
    EXPECT_EQ(count, 3u) << answers;
}

// Found once: every slot held by requests under way (a header byte a second from a few
// addresses) locked new players out, since only idle connections gave way.
TEST(RequestSlots, WhenEveryConnectionIsARequestUnderWayTheLongestArrivingGivesWay)
{
    const RunningServer server(withConfig([](quizserver::ServerConfig& c) { c.maxConnections = 6; }));
    Sockets held;
    for (int i = 0; i < 6; ++i)
    {
        const std::string source = "127.0.0." + std::to_string(2 + i % 3);
        held.fds.push_back(connectFrom(server.port(), source.c_str()));
        ASSERT_TRUE(sendAll(held.fds.back(), "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // so their age is in order
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(answeredWithinASecond(server.port())) << "request " << i;
    EXPECT_TRUE(closedByServer(held.fds[0], 1000));
    EXPECT_FALSE(closedByServer(held.fds[5], 200)); // the newest keeps its place
    ASSERT_TRUE(sendAll(held.fds[5], "\r\n"));
    EXPECT_EQ(statusOf(readAnswer(held.fds[5])), 200);
}

TEST(RequestSlots, OneAddressHasOnlyItsShareOfRequestsUnderWay)
{
    const RunningServer server(withConfig([](quizserver::ServerConfig& c) { c.maxReadingPerClient = 3; }));
    Sockets held;
    const std::string partial = "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 4; ++i)
    {
        held.fds.push_back(connectFrom(server.port(), "127.0.0.2"));
        ASSERT_TRUE(sendAll(held.fds.back(), partial));
    }
    const std::string refused = readAnswer(held.fds[3]);
    EXPECT_EQ(statusOf(refused), 429) << refused;
    EXPECT_NE(refused.find("too many requests under way from this address"), std::string::npos) << refused;
    EXPECT_FALSE(closedByServer(held.fds[0], 200));
    // Another address, and the same one once a request is through, are not held to it.
    held.fds.push_back(connectFrom(server.port(), "127.0.0.3"));
    ASSERT_TRUE(sendAll(held.fds.back(), partial));
    EXPECT_FALSE(closedByServer(held.fds.back(), 200));
    ASSERT_TRUE(sendAll(held.fds[0], "\r\n"));
    EXPECT_EQ(statusOf(readAnswer(held.fds[0])), 200);
    held.fds.push_back(connectFrom(server.port(), "127.0.0.2"));
    ASSERT_TRUE(sendAll(held.fds.back(), partial + "\r\n"));
    EXPECT_EQ(statusOf(readAnswer(held.fds.back())), 200);
}

// Answers tell the truth about the connection: how long it waits and how many requests it still
// takes (it once said "timeout=5, max=5" and closed after 2 s or 20 requests).
TEST(KeptAlive, AnswersSayHowLongTheConnectionWaitsAndHowManyMoreRequestsItTakes)
{
    const RunningServer server;
    Sockets held;
    held.fds.push_back(connectFrom(server.port()));
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(sendAll(held.fds[0], "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string answer = readAnswer(held.fds[0]);
        ASSERT_EQ(statusOf(answer), 200) << "request " << i;
        if (i < 19)
            EXPECT_NE(answer.find("\r\nKeep-Alive: timeout=2, max=" + std::to_string(19 - i) + "\r\n"),
                      std::string::npos)
                << answer;
        else
            EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    }
    EXPECT_TRUE(closedByServer(held.fds[0]));
}

// The body limit was 64 KiB at the door and 8 KiB in the library for a form, so what a client
// could send depended on its Content-Type: now one limit holds for every body.
TEST(BodyLimit, EveryBodyMeetsOneLimitWhateverItsType)
{
    const RunningServer server;
    const auto post = [&](std::size_t size, const char* type)
    {
        Sockets held;
        held.fds.push_back(connectFrom(server.port()));
        std::string request = "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\n";
        if (*type)
            request += std::string("Content-Type: ") + type + "\r\n";
        request += "Content-Length: " + std::to_string(size) + "\r\n\r\n" +
                   "quiz[id]=1&x=" + std::string(size - 13, 'a');
        (void)sendAll(held.fds[0], request);
        return statusOf(readAnswer(held.fds[0]));
    };
    EXPECT_EQ(post(8 * 1024, "application/x-www-form-urlencoded"), 200); // refused by the route, not the size
    EXPECT_EQ(post(8 * 1024 + 1, "application/x-www-form-urlencoded"), 413);
    EXPECT_EQ(post(8 * 1024 + 1, ""), 413);
    EXPECT_EQ(post(8 * 1024 + 1, "text/plain"), 413);
}

// A PROXY protocol (version 2) header from a peer the server trusts, as HAProxy's send-proxy-v2
// writes it: TCP over IPv4 or IPv6, or LOCAL for its health checks.
std::string proxyHeader(const std::string& client)
{
    std::string block;
    unsigned char family = 0x11;
    in6_addr v6{};
    in_addr v4{};
    if (::inet_pton(AF_INET, client.c_str(), &v4) == 1)
        block = std::string(reinterpret_cast<const char*>(&v4), 4) + std::string("\x7f\0\0\x01", 4) +
                std::string("\x9c\x40\x21\xc2", 4);
    else if (::inet_pton(AF_INET6, client.c_str(), &v6) == 1)
    {
        family = 0x21;
        block = std::string(reinterpret_cast<const char*>(&v6), 16) + std::string(15, '\0') + "\x01" +
                std::string("\x9c\x40\x21\xc2", 4);
    }
    std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
    header += static_cast<char>(block.empty() ? 0x20 : 0x21); // LOCAL without a client
    header += static_cast<char>(block.empty() ? 0 : family);
    header += static_cast<char>(block.size() >> 8);
    header += static_cast<char>(block.size() & 0xff);
    return header + block;
}

RunningServer::Options behindProxy(const std::function<void(quizserver::ServerConfig&)>& change = {})
{
    return withConfig(
        [&](quizserver::ServerConfig& c)
        {
            c.trustedProxies = {*quizserver::AddressRange::parse("127.0.0.1")};
            if (change)
                change(c);
        });
}

// One request on a connection of its own: `prefix` (a PROXY header, or nothing) and `request`.
std::string
exchange(int port, const std::string& prefix, const std::string& request, const char* source = "127.0.0.1")
{
    Sockets held;
    held.fds.push_back(connectFrom(port, source));
    if (!sendAll(held.fds[0], prefix + request))
        return "";
    return readAnswer(held.fds[0]);
}
const std::string kDownload =
    "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

TEST(TrustedProxy, ItsHeaderNamesTheClientInTheLog)
{
    const RunningServer server(behindProxy());
    struct Case
    {
        std::string prefix;
        const char* source;
        int status;
        const char* logged; // the peer the log line names
    };
    const std::vector<Case> cases = {
        {proxyHeader("203.0.113.7"), "127.0.0.1", 200, " 203.0.113.7 GET "},
        {proxyHeader("2001:db8:1:2::7"), "127.0.0.1", 200, " 2001:db8:1:2::7 GET "},
        {"", "127.0.0.1", 200, " 127.0.0.1 GET "},              // the proxy's own request
        {proxyHeader(""), "127.0.0.1", 200, " 127.0.0.1 GET "}, // LOCAL: a health check
        {proxyHeader("203.0.113.7").substr(0, 14) + std::string(2, '\xff'), "127.0.0.1", 400, " 127.0.0.1 "},
        {proxyHeader("203.0.113.7"), "127.0.0.2", 400, " 127.0.0.2 "}}; // not a trusted peer: not believed
    std::size_t seen = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const std::string answer = exchange(server.port(), cases[i].prefix, kDownload, cases[i].source);
        EXPECT_EQ(statusOf(answer), cases[i].status) << "case " << i << ": " << answer.substr(0, 300);
        const std::vector<std::string> lines = server.logLinesAtLeast(seen + 1);
        ASSERT_GT(lines.size(), seen);
        EXPECT_NE(lines[seen].find(cases[i].logged), std::string::npos)
            << "case " << i << ": " << lines[seen];
        seen = lines.size();
    }
}

// The header comes on top of a request of the largest size the door takes, and must not push its
// last bytes out of what is read.
TEST(TrustedProxy, ARequestOfTheLargestSizeStillArrivesWholeBehindTheHeader)
{
    const RunningServer server(behindProxy());
    const std::string body = "quiz[id]=1&x=" + std::string(8 * 1024 - 13, 'a');
    std::string request = "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n";
    for (int i = 0; i < 3; ++i)
        request += "X-Pad: " + std::string(4000, 'p') + "\r\n";
    request += "X-Pad: " + std::string(16 * 1024 - request.size() - 11, 'p') + "\r\n\r\n" + body;
    const std::string answer = exchange(server.port(), proxyHeader("203.0.113.7"), request);
    EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 300); // refused by the route, for its form
    EXPECT_NE(answer.find("\"success\":false"), std::string::npos) << answer.substr(0, 300);
}

TEST(TrustedProxy, ConnectionCapsCountTheClientItNames)
{
    const RunningServer server(
        behindProxy([](quizserver::ServerConfig& c) { c.maxConnectionsPerClient = 2; }));
    Sockets held;
    for (const char* client : {"198.51.100.1",
                               "198.51.100.1",
                               "198.51.100.1",
                               "2001:db8:5:5::1",
                               "2001:db8:5:5::2",
                               "2001:db8:5:5::3"})
    {
        held.fds.push_back(connectFrom(server.port()));
        ASSERT_TRUE(sendAll(held.fds.back(), proxyHeader(client)));
    }
    // Each client's third: the headers are read on whichever event loop holds each connection,
    // so which of the three is the third is not fixed.
    const auto closedOf = [&](std::size_t from)
    {
        std::vector<bool> closed(3, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::count(closed.begin(), closed.end(), true) == 0 &&
               std::chrono::steady_clock::now() < until)
            for (std::size_t i = 0; i < 3; ++i)
                closed[i] = closed[i] || closedByServer(held.fds[from + i], 20);
        // Then a moment for any other to close too, which none may.
        for (std::size_t i = 0; i < 3; ++i)
            closed[i] = closed[i] || closedByServer(held.fds[from + i], 200);
        return std::count(closed.begin(), closed.end(), true);
    };
    EXPECT_EQ(closedOf(0), 1);
    EXPECT_EQ(closedOf(3), 1); // the same /64
    // More than the cap through the one proxy, for other clients.
    for (const char* client : {"198.51.100.2", "198.51.100.3", "2001:db8:5:6::1"})
        EXPECT_EQ(statusOf(exchange(server.port(), proxyHeader(client), kDownload)), 200) << client;
}

TEST(TrustedProxy, UploadBucketsCountTheClientItNamesAndAnIpv6Slash64AsOne)
{
    const RunningServer server(behindProxy([](quizserver::ServerConfig& c) { c.uploadBurstPerAddress = 1; }));
    int device = 0;
    const auto upload = [&](const std::string& client)
    {
        const std::string form = ServerApi::scoreUploadForm(
            1, "device-" + std::to_string(device++), "", servertest::answerLog(1, {{11, true, 900}}));
        const std::string request =
            "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(form.size()) + "\r\n\r\n" + form;
        return statusOf(exchange(server.port(), proxyHeader(client), request));
    };
    EXPECT_EQ(upload("203.0.113.9"), 200);
    EXPECT_EQ(upload("203.0.113.9"), 429);
    EXPECT_EQ(upload("203.0.113.10"), 200);
    EXPECT_EQ(upload("2001:db8:1:2::1"), 200);
    EXPECT_EQ(upload("2001:db8:1:2:ffff:ffff:ffff:ffff"), 429);
    EXPECT_EQ(upload("2001:db8:1:3::1"), 200);
    EXPECT_EQ(server.count("select count(*) from results"), 4);
}

// The real program, so its memory is its own: the resident size from /proc after each request
// built to take memory stays within a few MB of what it was after ordinary requests.
class ServerProcess
{
public:
    ServerProcess()
    {
        mkdir(m_dir.file("content").c_str(), 0700);
        servertest::writeFixtureContent(m_dir.file("content"));
        std::vector<std::string> args = {TARNCUP_SERVER_PROGRAM,
                                         "--port",
                                         "0",
                                         "--port-file",
                                         m_dir.file("port"),
                                         "--db",
                                         m_dir.file("results.db"),
                                         "--content",
                                         m_dir.file("content")};
        (void)m_process.start(args, m_dir.file("log"), false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_port == 0 && std::chrono::steady_clock::now() < until && !m_process.exited())
        {
            std::ifstream(m_dir.file("port")) >> m_port;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    [[nodiscard]] int port() const { return m_port; }
    // The largest resident size so far, in KiB (VmHWM).
    [[nodiscard]] long peakKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(m_process.pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 6, "VmHWM:") == 0)
                return std::atol(line.c_str() + 6);
        return -1;
    }

private:
    test::TempDir m_dir;
    test::ChildProcess m_process; // ended with the object (SIGTERM)
    int m_port = 0;
};

// Sends `head` and then `chunk` up to `times` times, stopping as soon as the server answers or
// closes; the status of its answer, 0 for none.
int attack(int port, const std::string& head, const std::string& chunk, int times)
{
    Sockets held;
    held.fds.push_back(connectFrom(port));
    const int fd = held.fds[0];
    // A failed send may just mean that the server refused early and closed, so its answer is still
    // looked for.
    if (!sendAll(fd, head))
        return statusOf(readAnswer(fd));
    // Looks for an answer before each chunk without waiting, so a refusal ends the upload early.
    // With times at 0 only the head is sent.
    for (int i = 0; i < times && !readable(fd, 0); ++i)
        if (!sendAll(fd, chunk))
            break;
    return statusOf(readAnswer(fd));
}

TEST(MemoryAttacks, RequestsBuiltToTakeMemoryAreRefusedAndTheServerStaysItsSize)
{
    ServerProcess server;
    ASSERT_GT(server.port(), 0);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(answeredWithinASecond(server.port()));
    const long idle = server.peakKiB();
    ASSERT_GT(idle, 0);

    const std::string megabyte(1 << 20, 'a');
    std::string zeros; // gzip of 50 MB of zeros, about 48 KB
    ASSERT_TRUE(quizserver::gzipCompress(std::string(50 << 20, '\0'), 9, zeros));
    std::string lines;
    for (int i = 0; i < 10000; ++i)
        lines += "X: y\r\n";
    std::string ranges = "bytes=0-"; // each range the whole answer
    for (int i = 1; i < 2600; ++i)
        ranges += ",0-";
    struct Attack
    {
        const char* what;
        std::string head;
        std::string chunk;
        int times;
        int status;
    };
    const std::string upload = "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\n";
    const std::vector<Attack> attacks = {
        {"a chunked body of 200 MB",
         upload + "Transfer-Encoding: chunked\r\n\r\n",
         "100000\r\n" + megabyte + "\r\n",
         200,
         411},
        {"a gzip body inflating to 50 MB",
         upload + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(zeros.size()) + "\r\n\r\n",
         zeros,
         1,
         415},
        {"a million header lines", "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\n", lines, 100, 431},
        {"2600 ranges",
         "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n",
         "",
         0,
         416},
    };
    for (const Attack& a : attacks)
    {
        EXPECT_EQ(attack(server.port(), a.head, a.chunk, a.times), a.status) << a.what;
        const long peak = server.peakKiB();
        std::printf("memory: %s: peak %ld KiB, idle %ld KiB\n", a.what, peak, idle);
        EXPECT_LT(peak - idle, 8 * 1024) << a.what << ": from " << idle << " KiB";
        EXPECT_TRUE(answeredWithinASecond(server.port())) << a.what;
    }
}

// Many clients at once, each holding what one connection may: slow readers of the whole
// collection (each once held its own copy of it, about 90 KB) and slow bodies (once up to 64 KiB
// each, now refused past 8 KiB before they are buffered).
// The sanitizers keep freed memory aside and pad every block, so under them the bounds are loose.
#if defined(TARNCUP_ASAN)
constexpr long kSanitizerSlack = 3;
#else
constexpr long kSanitizerSlack = 1;
#endif

TEST(MemoryAttacks, SlowReadersShareOneAnswerAndSlowBodiesAreRefusedBeforeTheyAreHeld)
{
    ServerProcess server;
    ASSERT_GT(server.port(), 0);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(answeredWithinASecond(server.port()));
    const long idle = server.peakKiB();
    ASSERT_GT(idle, 0);
    constexpr int kClients = 300;

    Sockets readers;
    for (int i = 0; i < kClients; ++i)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096; // read nothing, and let little wait in the socket
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, i % 2 ? "127.0.0.2" : "127.0.0.3", &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(server.port()));
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
        readers.fds.push_back(fd);
        ASSERT_TRUE(sendAll(fd, "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(answeredWithinASecond(server.port()));
    const long afterReaders = server.peakKiB();
    std::printf("memory: %d slow readers: peak %ld KiB, idle %ld KiB\n", kClients, afterReaders, idle);
    EXPECT_LT(afterReaders - idle, kSanitizerSlack * 8 * 1024);

    Sockets bodies;
    for (int i = 0; i < kClients; ++i)
    {
        const std::string source = "127.0.1." + std::to_string(1 + i % 20);
        const int fd = connectFrom(server.port(), source.c_str());
        ASSERT_GE(fd, 0);
        bodies.fds.push_back(fd);
        (void)sendAll(fd,
                      "POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\nContent-Length: 60001\r\n\r\n" +
                          std::string(60000, 'a'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(answeredWithinASecond(server.port()));
    const long afterBodies = server.peakKiB();
    std::printf("memory: %d slow bodies: peak %ld KiB, idle %ld KiB\n", kClients, afterBodies, idle);
    // Refused on their heads: their bodies are never buffered (where 60 KB each were kept).
    EXPECT_LT(afterBodies - afterReaders, kSanitizerSlack * 4 * 1024);
}
} // namespace

namespace
{
// Whatever a request carries, its log line is one line of the fixed fields, each cut to its
// length, with no token and nothing a reader could take for another line.
struct LoggedRequest
{
    const char* what;
    std::string bytes;
};
void PrintTo(const LoggedRequest& r, std::ostream* os)
{
    *os << r.what;
}
std::string manyLines(int n)
{
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += "X-" + std::to_string(i) + ": y\r\n";
    return lines;
}
class RequestLines : public testing::TestWithParam<LoggedRequest>
{
};
TEST_P(RequestLines, AreOneShortLineOfFixedFields)
{
    const RunningServer server;
    Sockets held;
    held.fds.push_back(connectFrom(server.port()));
    (void)sendAll(held.fds[0], GetParam().bytes);
    (void)readAnswer(held.fds[0]);
    const std::vector<std::string> lines = server.logLinesAtLeast(1);
    ASSERT_EQ(lines.size(), 1u) << GetParam().what;
    const std::string& line = lines[0];
    EXPECT_LE(line.size(), 480u) << line;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << line;
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_NE(line.find(" 127.0.0.1 "), std::string::npos) << line;
}
const std::string kHost = " HTTP/1.1\r\nHost: x\r\n";
std::string post(const std::string& body)
{
    return "POST /api/v1/quiz/score/save" + kHost + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Hostile, RequestLines, testing::Values(
    LoggedRequest{"a forged second line in the path", "GET /api/v1/quiz/x%0D%0A2026-01-01T00:00:00Z%201.2.3.4%20GET%20/forged%20200" + kHost + "\r\n"},
    LoggedRequest{"a path of 8000 bytes", "GET /" + std::string(8000, 'p') + kHost + "\r\n"},
    LoggedRequest{"a token in the query", "GET /api/v1/quiz/scoreboard?device_token=SECRET&fb_access_token=SECRET&type=all" + kHost + "\r\n"},
    LoggedRequest{"a token in a header", "GET /api/v1/quiz/ridizoroQuizzes" + kHost + "Authorization: Bearer SECRET\r\n\r\n"},
    LoggedRequest{"a field name of 10 KB", post("quiz[id]=1&device_token=SECRET&" + std::string(10000, 'f') + "=1")},
    LoggedRequest{"a field given twice", post("quiz[id]=1&device_token=SECRET&device_token=SECRET")},
    LoggedRequest{"a method nobody knows", "BREW\x01\x02\x03 /pot" + kHost + "\r\n"},
    LoggedRequest{"a flood of headers", "GET /api/v1/quiz/ridizoroQuizzes" + kHost + manyLines(500) + "\r\n"},
    LoggedRequest{"a chunked upload", "POST /api/v1/quiz/score/save" + kHost + "Transfer-Encoding: chunked\r\n\r\n5\r\nSECRET\r\n0\r\n\r\n"}));
// clang-format on
} // namespace

namespace
{
using quizserver::GraphFacebookResolver;

// A Graph stand-in that answers as an attacker's (or a broken) Graph would, by the bearer token:
// "deep" nests 200 000 arrays, "huge" sends 200 MB, "trickle" a byte every 200 ms, "long-name" a
// 900 KB name, "alex" a real identity; every other token is refused as Graph refuses made-up ones.
class HostileGraph
{
public:
    HostileGraph()
    {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        m_server.Get("/me",
                     [this](const httplib::Request& req, httplib::Response& res)
                     {
                         const int now = ++m_open;
                         for (int seen = m_mostOpen.load();
                              now > seen && !m_mostOpen.compare_exchange_weak(seen, now);)
                         {
                         }
                         ++calls;
                         answer(req.get_header_value("Authorization").substr(7), res);
                         --m_open;
                     });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostileGraph()
    {
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] GraphFacebookResolver::Settings settings() const
    {
        GraphFacebookResolver::Settings s;
        s.baseUrl = "http://127.0.0.1:" + std::to_string(m_port);
        s.timeout = std::chrono::milliseconds(600);
        return s;
    }
    [[nodiscard]] int mostAtOnce() const { return m_mostOpen.load(); }

    std::atomic<int> calls{0};
    std::atomic<long long> hugeBytesSent{0};

private:
    void answer(const std::string& token, httplib::Response& res)
    {
        if (token == "alex")
            res.set_content(R"({"id": "1001", "name": "Alex"})", "application/json");
        else if (token == "deep")
            res.set_content(std::string(200000, '['), "application/json");
        else if (token == "long-name")
            res.set_content(R"({"id": "1002", "name": ")" + std::string(900000, 'n') + "\"}",
                            "application/json");
        else if (token == "huge")
            res.set_content_provider(200u << 20,
                                     "application/json",
                                     [this](std::size_t, std::size_t length, httplib::DataSink& sink)
                                     {
                                         const std::string chunk(std::min<std::size_t>(length, 64 * 1024),
                                                                 ' ');
                                         hugeBytesSent += static_cast<long long>(chunk.size());
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        else if (token.compare(0, 7, "trickle") == 0)
            res.set_chunked_content_provider("application/json",
                                             [](std::size_t offset, httplib::DataSink& sink)
                                             {
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                                 if (offset >= 100)
                                                     return false;
                                                 return sink.write(" ", 1);
                                             });
        else
        {
            res.status = 401;
            res.set_content(R"({"error": {"message": "Invalid OAuth access token.", "code": 190}})",
                            "application/json");
        }
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_open{0};
    std::atomic<int> m_mostOpen{0};
};

TEST(HostileGraph, AnswersBuiltToHurtCountAsNotLoggedInAndCostLittle)
{
    HostileGraph graph;
    const GraphFacebookResolver resolver(graph.settings());
    // Once crashed the server in a recursive parse.
    EXPECT_FALSE(resolver.resolve("deep"));
    // Once read whole (200 MB) before its size was looked at.
    EXPECT_FALSE(resolver.resolve("huge"));
    EXPECT_LT(graph.hugeBytesSent.load(), 16ll << 20) << "read on far past the cap";
    // Once held a thread for as long as bytes kept coming, each within the read timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(resolver.resolve("trickle"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "one deadline a call";
    // Once stored and served on every board.
    const std::optional<quizserver::FacebookIdentity> named = resolver.resolve("long-name");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, std::string(128, 'n'));
}

TEST(HostileGraph, CallsAtOnceAreCappedAndTheRestGoWithoutWaiting)
{
    HostileGraph graph;
    GraphFacebookResolver::Settings settings = graph.settings();
    settings.maxCallsAtOnce = 4;
    const GraphFacebookResolver resolver(settings);
    std::vector<std::thread> requests;
    for (int i = 0; i < 12; ++i)
        requests.emplace_back([&, i] { (void)resolver.resolve("trickle-" + std::to_string(i)); });
    for (std::thread& t : requests)
        t.join();
    EXPECT_LE(graph.mostAtOnce(), 4);
    EXPECT_LE(graph.calls.load(), 8) << "the calls beyond the cap were not made";
}

TEST(HostileGraph, MadeUpTokensNeitherPushOutRealOnesNorKeepCostingCalls)
{
    HostileGraph graph;
    GraphFacebookResolver::Settings settings = graph.settings();
    settings.maxCached = 4;
    const GraphFacebookResolver resolver(settings);
    // One client floods made-up tokens; after its share of refusals Graph is no longer asked.
    for (int i = 0; i < 300; ++i)
        EXPECT_FALSE(resolver.resolveFor("made-up-" + std::to_string(i), "203.0.113.9"));
    EXPECT_LE(graph.calls.load(), static_cast<int>(settings.refusalBurstPerClient) + 2);
    // Made up from many clients (a botnet): the refusals are cached apart from the players' tokens.
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(resolver.resolveFor("spread-" + std::to_string(i), "198.51.100." + std::to_string(i)));
    const int before = graph.calls.load();
    EXPECT_TRUE(resolver.resolveFor("alex", "192.0.2.1"));
    EXPECT_TRUE(resolver.resolveFor("alex", "192.0.2.1"));
    EXPECT_EQ(graph.calls.load(), before + 1) << "a real token is cached despite the flood";
}
} // namespace

namespace
{
// Keys are the client's choice: past the bound the limiter forgets the key unused longest, so it
// keeps its size, and a key in use keeps its count however many others come and go. It once
// scanned every key under its lock on each take past 100 000.
TEST(LimiterKeys, PastTheBoundTheMapKeepsItsSizeAndKeysInUseKeepTheirCount)
{
    quizserver::UploadLimiter limiter(3, 1);
    const auto now = quizserver::UploadLimiter::Clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(limiter.take("player", now));
    for (int i = 0; i < 300000; ++i)
    {
        ASSERT_TRUE(limiter.take("made-up-" + std::to_string(i), now));
        if (i % 50000 == 0)
        {
            EXPECT_FALSE(limiter.take("player", now)) << "after " << i << " other keys";
        }
    }
    EXPECT_EQ(limiter.keys(), 100000u);
    EXPECT_TRUE(limiter.take("made-up-299999", now)) << "a key of the flood is its own";
}

// One address posting reports from fresh devices, as a flood did (1.48 M rows in 20 s): its
// bucket ends it, no report makes a player, and the listing counts none of them.
TEST(ReportFlood, IsCutOffByTheBucketsAndCountsForNothing)
{
    const RunningServer server(
        withConfig([](quizserver::ServerConfig& c) { c.limitLoopbackAddresses = true; }));
    std::string ids;
    for (int q = 301; q <= 316; ++q)
        ids += (ids.empty() ? "" : "%2C") + std::to_string(q);
    int stored = 0;
    int limited = 0;
    for (int i = 0; i < 200; ++i)
    {
        const ServerApi::Response r =
            servertest::httpPost(server.port(),
                                 "/api/v1/quiz/question/report",
                                 "device_token=fresh-" + std::to_string(i) + "&question_ids=" + ids);
        stored += r.status == 200 ? 1 : 0;
        limited += r.status == 429 ? 1 : 0;
    }
    EXPECT_EQ(stored, 120);
    EXPECT_EQ(limited, 80);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports"), 120 * 16);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM players"), 0) << "a report makes no player";
    // One device alone gets its own, smaller share.
    const RunningServer quiet;
    int fromOne = 0;
    for (int i = 0; i < 40; ++i)
        fromOne += servertest::httpPost(
                       quiet.port(), "/api/v1/quiz/question/report", "device_token=one&question_ids=301")
                               .status == 200
                       ? 1
                       : 0;
    EXPECT_EQ(fromOne, 30);
    const std::string metrics = servertest::httpGet(quiet.port(), "/metrics").body;
    EXPECT_NE(metrics.find("tarncup_requests_total{endpoint=\"question/report\",status=\"429\"} 10"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("tarncup_refusals_total{reason=\"too_many\"} 10"), std::string::npos) << metrics;
}
} // namespace

namespace
{
// The log once grew by 103 MB in 48 s of hostile requests, a line each.
TEST(RefusalLines, ARepeatedRefusalIsWrittenAFewTimesThenCounted)
{
    const RunningServer server;
    for (int i = 0; i < 200; ++i)
        (void)servertest::httpPost(server.port(), "/api/v1/quiz/score/save", "quiz[id]=1");
    EXPECT_TRUE(servertest::httpGet(server.port(), "/api/v1/quiz/ridizoroQuizzes").status == 200);
    const std::vector<std::string> lines = server.logLinesAtLeast(6);
    EXPECT_LE(lines.size(), 7u);
    EXPECT_NE(lines.back().find("GET /api/v1/quiz/ridizoroQuizzes 200"), std::string::npos)
        << "others are all written";

    std::vector<std::string> written;
    {
        quizserver::RefusalLog log(
            [&](const std::string& line) { written.push_back(line); }, std::chrono::seconds(10), 2);
        const auto start = quizserver::RefusalLog::Clock::now();
        for (int i = 0; i < 50; ++i)
            log.write("400 bad", "line " + std::to_string(i), start + std::chrono::milliseconds(i));
        log.write("429 other", "other", start);
        log.write("400 bad", "later", start + std::chrono::seconds(11));
        log.write("400 bad", "unsaid", start + std::chrono::seconds(12));
        log.write("400 bad", "unsaid", start + std::chrono::seconds(12));
        log.write("400 bad", "unsaid", start + std::chrono::seconds(12));
    }
    EXPECT_EQ(written,
              (std::vector<std::string>{"line 0",
                                        "line 1",
                                        "other",
                                        "later (and 48 more like it within 10 s, not written)",
                                        "unsaid",
                                        "400 bad: 2 more refusals like it, not written"}));
}
} // namespace
