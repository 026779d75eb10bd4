// The server as it is deployed past one machine: several processes on one PostgreSQL behind the
// HAProxy configuration of server/deploy, one of them killed in the middle of the uploads; and the
// operator's health check and metrics.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "server/Httplib.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using servertest::connectFrom;
using servertest::HaproxyProcess;
using servertest::ServerProcess;
using servertest::TestPostgres;

// One deployment's shared parts: the content, and a 0600 file naming a fresh schema.
struct Deployment
{
    Deployment()
        : schema(TestPostgres::get().newSchema())
    {
        mkdir(dir.file("content").c_str(), 0700);
        servertest::writeFixtureContent(dir.file("content"));
        std::ofstream(dir.file("db")) << TestPostgres::get().conninfo(schema) << "\n";
        chmod(dir.file("db").c_str(), 0600);
    }
    [[nodiscard]] std::vector<std::string> serverArgs() const
    {
        return {"--db-file",
                dir.file("db"),
                "--content",
                dir.file("content"),
                "--threads",
                "16",
                "--trusted-proxy",
                "127.0.0.1"};
    }
    [[nodiscard]] long long count(const std::string& sql) const
    {
        return TestPostgres::get().number(schema, sql);
    }

    test::TempDir dir;
    std::string schema;
};

// An upload sent until the server accepts it, as the game's re-send does (bounded: 100 tries).
bool sendUntilStored(int port, const std::string& form)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const ServerApi::Response r = servertest::httpPost(port, "/api/v1/quiz/score/save", form);
        if (r.present && r.status == 200 && r.body.find("\"success\":true") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Deployment, TwoServersBehindHaproxyKeepEachResultOnceThroughAKill)
{
    ASSERT_TRUE(TestPostgres::get().running());
    const Deployment deployment;
    auto first = std::make_unique<ServerProcess>(TARNCUP_SERVER_PROGRAM, deployment.serverArgs());
    auto second = std::make_unique<ServerProcess>(TARNCUP_SERVER_PROGRAM, deployment.serverArgs());
    ASSERT_GT(first->port(), 0);
    ASSERT_GT(second->port(), 0);
    // Its four clients are one address, which the front's own limits would slow down.
    const HaproxyProcess front({first->port(), second->port()}, false);
    ASSERT_GT(front.port(), 0);

    // 60 results over two quizzes, 40 players; scores differ by time.
    std::vector<std::string> forms;
    for (int p = 0; p < 40; ++p)
    {
        const std::string device = "player-" + std::to_string(p);
        forms.push_back(ServerApi::scoreUploadForm(
            1, device, "", servertest::answerLog(1, {{11, true, 300 + p * 300}, {13, p % 2 == 0, 900}})));
        if (p % 2 == 0)
            forms.push_back(ServerApi::scoreUploadForm(
                2, device, "", servertest::answerLog(2, {{21, true, 300 + p * 500}, {23, true, 400}})));
    }

    // The same uploads at once straight to both servers and, from four clients, through the front;
    // the second server is killed when it has taken a third of them.
    std::atomic<int> secondTook{0};
    std::atomic<int> lost{0};
    std::vector<std::thread> clients;
    clients.emplace_back(
        [&]
        {
            for (const std::string& f : forms)
                (void)servertest::httpPost(first->port(), "/api/v1/quiz/score/save", f);
        });
    clients.emplace_back(
        [&, port = second->port()]
        {
            for (const std::string& f : forms)
                if (servertest::httpPost(port, "/api/v1/quiz/score/save", f).present)
                    ++secondTook;
        });
    for (int c = 0; c < 4; ++c)
        clients.emplace_back(
            [&, c]
            {
                for (std::size_t i = static_cast<std::size_t>(c); i < forms.size() * 2; i += 4)
                    if (!sendUntilStored(front.port(), forms[i % forms.size()]))
                        ++lost;
            });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (secondTook < static_cast<int>(forms.size()) / 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(WIFSIGNALED(second->stop(SIGKILL)));
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(lost.load(), 0);

    // Each result once, each total the sum of its player's results, the boards and bands following them.
    EXPECT_EQ(deployment.count("select count(*) from results"), static_cast<long long>(forms.size()));
    EXPECT_EQ(deployment.count("select count(*) from players"), 40);
    EXPECT_EQ(deployment.count("select count(*) from result_answers"),
              static_cast<long long>(forms.size()) * 2);
    EXPECT_EQ(deployment.count("select count(*) from totals t where t.score <> "
                               "(select sum(r.score) from results r where r.player_id = t.player_id)"),
              0);
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return deployment.count(sql); });

    // The killed server started again answers every board exactly as the one that stayed.
    second = std::make_unique<ServerProcess>(TARNCUP_SERVER_PROGRAM, deployment.serverArgs());
    ASSERT_GT(second->port(), 0);
    for (const char* query : {"device_token=player-7&fb_access_token=&type=quiz&quiz_id=1",
                              "device_token=player-30&fb_access_token=&type=quiz&quiz_id=2",
                              "device_token=player-0&fb_access_token=&type=all"})
    {
        const std::string path = std::string("/api/v1/quiz/scoreboard?") + query;
        const ServerApi::Response a = servertest::httpGet(first->port(), path);
        const ServerApi::Response b = servertest::httpGet(second->port(), path);
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body, b.body) << query;
        EXPECT_NE(a.body.find("_rank_label"), std::string::npos) << a.body;
    }
    test::LogCapture quiet;
    const ServerApi::LeaderboardReply board = ServerApi::readLeaderboard(
        servertest::httpGet(
            front.port(),
            "/api/v1/quiz/scoreboard?device_token=player-39&fb_access_token=&type=quiz&quiz_id=1"),
        ServerApi::LeaderboardType::QUIZ);
    EXPECT_EQ(board.globalScores.size(), 40u);
    EXPECT_EQ(board.myGlobalScore.rankLabel, "40th of 40");
}

// Sends `request` on `fd` and reads one answer (a head and a body of its Content-Length) within 5 s:
// its status, 0 when the connection failed or closed first.
int ask(int fd, const std::string& request, std::string* body = nullptr)
{
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return 0;
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[16384];
    while (std::chrono::steady_clock::now() < until)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return 0;
        answer.append(buffer, static_cast<std::size_t>(n));
        const std::size_t head = answer.find("\r\n\r\n");
        if (head == std::string::npos)
            continue;
        std::size_t length = 0;
        for (const char* name : {"content-length: ", "Content-Length: "})
            if (const std::size_t at = answer.find(name); at != std::string::npos && at < head)
                length = std::stoul(answer.substr(at + 16));
        if (answer.size() >= head + 4 + length)
        {
            if (body)
                *body = answer.substr(head + 4, length);
            return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
        }
    }
    return 0;
}

std::string uploadRequest(const std::string& device, bool keepAlive)
{
    const std::string form = ServerApi::scoreUploadForm(
        1, device, "", servertest::answerLog(1, {{11, true, 900}, {13, true, 1500}}));
    return std::string("POST /api/v1/quiz/score/save HTTP/1.1\r\nHost: x\r\n") +
           (keepAlive ? "" : "Connection: close\r\n") +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form;
}

// Found once: behind the front every player reached the servers from 127.0.0.1, so one client's
// connections used up the per-client cap all players shared, HAProxy marked every server DOWN and
// a normal player failed 25 of 26 requests. Now the servers count the client HAProxy names (here
// with a small cap, so the flood meets it), the front limits each client itself, and the flood
// from one address leaves another address's player answered.
TEST(Deployment, OneClientsFloodThroughTheFrontLeavesAnotherPlayerAnsweredAndEveryServerUp)
{
    ASSERT_TRUE(TestPostgres::get().running());
    const Deployment deployment;
    std::vector<std::string> args = deployment.serverArgs();
    args.insert(args.end(), {"--max-connections-per-client", "16"});
    const ServerProcess first(TARNCUP_SERVER_PROGRAM, args);
    const ServerProcess second(TARNCUP_SERVER_PROGRAM, args);
    ASSERT_GT(first.port(), 0);
    ASSERT_GT(second.port(), 0);
    const HaproxyProcess front({first.port(), second.port()});
    ASSERT_GT(front.port(), 0);

    // 100 kept-alive connections from 127.0.0.2, each uploading results of made-up devices as fast
    // as it is answered.
    std::atomic<bool> flooding{true};
    std::atomic<int> stored{0};
    std::atomic<int> limited{0};
    std::atomic<int> device{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back(
            [&]
            {
                std::vector<int> fds(25, -1);
                while (flooding)
                    for (int& fd : fds)
                    {
                        if (fd < 0)
                            fd = connectFrom(front.port(), "127.0.0.2");
                        std::string body;
                        const int status =
                            fd < 0
                                ? 0
                                : ask(fd, uploadRequest("forged-" + std::to_string(device++), true), &body);
                        if (status == 200 && body.find("\"success\":true") != std::string::npos)
                            ++stored;
                        else if (status == 429)
                            ++limited;
                        if (status == 0 && fd >= 0)
                        {
                            ::close(fd);
                            fd = -1;
                        }
                    }
                for (const int fd : fds)
                    if (fd >= 0)
                        ::close(fd);
            });

    // Meanwhile a player at 127.0.0.3 launches, uploads and reads its board, again and again.
    int asked = 0;
    int failed = 0;
    const std::string download =
        "GET /api/v1/quiz/ridizoroQuizzes HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string board =
        "GET /api/v1/quiz/scoreboard?device_token=player&fb_access_token=&type=quiz&quiz_id=1 "
        "HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until)
        for (const std::string& request : {download, uploadRequest("player", false), board})
        {
            const int fd = connectFrom(front.port(), "127.0.0.3");
            std::string body;
            ++asked;
            if (fd < 0 || ask(fd, request, &body) != 200 ||
                body.find("\"success\":true") == std::string::npos)
                ++failed;
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    flooding = false;
    for (std::thread& t : flood)
        t.join();

    std::printf("flood: %d forged results stored, %d answered 429; the player: %d of %d failed\n",
                stored.load(),
                limited.load(),
                failed,
                asked);
    EXPECT_EQ(failed, 0) << "of " << asked;
    EXPECT_GT(limited.load(), 0) << "the front's rate limit never answered 429";
    EXPECT_LT(stored.load(), 400) << "forged results stored: the front let the flood through";
    const std::string proxyLog = front.log();
    EXPECT_EQ(proxyLog.find(" is DOWN"), std::string::npos) << proxyLog;
    // The servers saw, counted and logged the two clients, not the proxy.
    const std::string logs = first.log() + second.log();
    EXPECT_NE(logs.find(" 127.0.0.2 POST /api/v1/quiz/score/save 200"), std::string::npos);
    EXPECT_NE(logs.find(" 127.0.0.3 GET /api/v1/quiz/ridizoroQuizzes 200"), std::string::npos);
    EXPECT_EQ(logs.find(" 127.0.0.1 POST "), std::string::npos);
    EXPECT_EQ(deployment.count("select count(*) from results"), stored.load() + 1);
}

TEST(Operator, HealthAndMetricsAnswerBesideTheApiButNotThroughTheFront)
{
    ASSERT_TRUE(TestPostgres::get().running());
    const Deployment deployment;
    const ServerProcess server(TARNCUP_SERVER_PROGRAM, deployment.serverArgs());
    ASSERT_GT(server.port(), 0);
    const HaproxyProcess front({server.port()});

    const ServerApi::Response health = servertest::httpGet(server.port(), "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");
    EXPECT_TRUE(sendUntilStored(
        front.port(),
        ServerApi::scoreUploadForm(1, "device-a", "", servertest::answerLog(1, {{11, true, 500}}))));
    (void)servertest::httpPost(server.port(), "/api/v1/quiz/score/save", "quiz[id]=1");
    (void)servertest::httpGet(server.port(), "/api/v1/quiz/nothing-here");

    // A request is counted as its log line is written, just after its answer went out.
    const std::vector<std::string> expected = {
        "tarncup_requests_total{endpoint=\"score/save\",status=\"200\"} 2\n",
        "tarncup_requests_total{endpoint=\"other\",status=\"404\"} 1\n",
        "tarncup_refusals_total{reason=\"malformed\"} 1\n",
        "tarncup_refusals_total{reason=\"not_found\"} 1\n",
        "# TYPE tarncup_request_duration_seconds histogram\n",
        "tarncup_request_duration_seconds_bucket{le=\"+Inf\"} ",
        "tarncup_stored_results 1\n"};
    std::string metrics;
    const auto missing = [&]
    {
        return std::count_if(expected.begin(),
                             expected.end(),
                             [&](const std::string& line)
                             { return metrics.find(line) == std::string::npos; });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do
        metrics = servertest::httpGet(server.port(), "/metrics").body;
    while (missing() > 0 && std::chrono::steady_clock::now() < deadline);
    for (const std::string& line : expected)
        EXPECT_NE(metrics.find(line), std::string::npos) << line << " in\n" << metrics;

    // The front passes the quiz API only.
    EXPECT_EQ(servertest::httpGet(front.port(), "/healthz").status, 404);
    EXPECT_EQ(servertest::httpGet(front.port(), "/metrics").status, 404);

    // A database the server cannot use fails the health check.
    ASSERT_TRUE(TestPostgres::get().execute(deployment.schema, "ALTER TABLE schema_version RENAME TO away"));
    EXPECT_EQ(servertest::httpGet(server.port(), "/healthz").status, 503);
    ASSERT_TRUE(TestPostgres::get().execute(deployment.schema, "ALTER TABLE away RENAME TO schema_version"));
    EXPECT_EQ(servertest::httpGet(server.port(), "/healthz").status, 200);
}

// Found once: the HTTP library's SO_REUSEPORT let a second server bind a port in use, and the two
// shared its connections, each with its own database.
TEST(Operator, ASecondServerOnAPortInUseRefusesToStartAndTheFirstKeepsItsPort)
{
    test::TempDir dir;
    mkdir(dir.file("content").c_str(), 0700);
    servertest::writeFixtureContent(dir.file("content"));
    const ServerProcess first(TARNCUP_SERVER_PROGRAM,
                              {"--db", dir.file("first.db"), "--content", dir.file("content")});
    ASSERT_GT(first.port(), 0);

    std::vector<std::string> args = {TARNCUP_SERVER_PROGRAM,
                                     "--port",
                                     std::to_string(first.port()),
                                     "--db",
                                     dir.file("second.db"),
                                     "--content",
                                     dir.file("content")};
    test::ChildProcess second;
    ASSERT_TRUE(second.start(args, dir.file("second.log"), false));
    if (second.wait(30) == 128 + SIGKILL && !WIFEXITED(second.waitStatus()))
        FAIL() << "the second server did not give up";
    const int status = second.waitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(dir.file("second.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("cannot listen on 127.0.0.1 port " + std::to_string(first.port()) +
                       ": the address is in use"),
              std::string::npos)
        << log;

    EXPECT_TRUE(sendUntilStored(
        first.port(),
        ServerApi::scoreUploadForm(1, "device-a", "", servertest::answerLog(1, {{11, true, 500}}))));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(servertest::httpGet(first.port(), "/healthz").status, 200);
    EXPECT_EQ(servertest::countInDatabase(dir.file("first.db"), "select count(*) from results"), 1);
}

// A streaming replica of the test cluster (pg_basebackup), removed when it goes.
class Replica
{
public:
    Replica()
        : m_folder("/tmp/tarncup-pg-replica." + std::to_string(getpid()))
    {
        const std::string command = std::string("'") + TARNCUP_SOURCE_DIR +
                                    "/tests/server/pg-cluster' replica '" + m_folder + "' '" +
                                    TestPostgres::get().folder() + "' >/dev/null";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot start a replica";
        std::ifstream(m_folder + "/port") >> m_port;
    }
    ~Replica()
    {
        const std::string command =
            std::string("'") + TARNCUP_SOURCE_DIR + "/tests/server/pg-cluster' stop '" + m_folder + "'";
        (void)std::system(command.c_str());
    }
    Replica(const Replica&) = delete;
    Replica& operator=(const Replica&) = delete;

    [[nodiscard]] std::string conninfo(const std::string& schema) const
    {
        std::string text = TestPostgres::get().conninfo(schema);
        const std::string port = "port=" + std::to_string(TestPostgres::get().port());
        text.replace(text.find(port), port.size(), "port=" + std::to_string(m_port));
        return text;
    }
    // Runs `sql` on the replica (pausing or resuming its replay).
    [[nodiscard]] bool run(const std::string& sql) const
    {
        const std::string command = "PGPASSWORD=" + TestPostgres::get().password() +
                                    " psql -q -h 127.0.0.1 -p " + std::to_string(m_port) +
                                    " -U tarncup -d postgres -c \"" + sql + "\" >/dev/null";
        return std::system(command.c_str()) == 0;
    }

private:
    std::string m_folder;
    int m_port = 0;
};

// The boards may come from a replica, which lags; the rank an upload answers is read where the
// upload was written, so it always counts the result just sent.
TEST(Replica, BoardsAreReadFromTheReplicaAndTheRankAfterAnUploadFromThePrimary)
{
    ASSERT_TRUE(TestPostgres::get().running());
    const Deployment deployment;
    const Replica replica;
    std::ofstream(deployment.dir.file("replica")) << replica.conninfo(deployment.schema) << "\n";
    chmod(deployment.dir.file("replica").c_str(), 0600);
    std::vector<std::string> args = deployment.serverArgs();
    args.insert(args.end(), {"--db-replica-file", deployment.dir.file("replica")});
    const ServerProcess server(TARNCUP_SERVER_PROGRAM, args);
    ASSERT_GT(server.port(), 0) << server.log();

    test::LogCapture quiet;
    const auto upload = [&](const std::string& device, int ms)
    {
        return ServerApi::readScoreUpload(servertest::httpPost(
            server.port(),
            "/api/v1/quiz/score/save",
            ServerApi::scoreUploadForm(1, device, "", servertest::answerLog(1, {{11, true, ms}}))));
    };
    const auto boardSize = [&]
    {
        return ServerApi::readLeaderboard(
                   servertest::httpGet(
                       server.port(),
                       "/api/v1/quiz/scoreboard?device_token=a&fb_access_token=&type=quiz&quiz_id=1"),
                   ServerApi::LeaderboardType::QUIZ)
            .globalScores.size();
    };
    const auto waitForBoard = [&](std::size_t rows)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (boardSize() != rows && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return boardSize();
    };
    EXPECT_EQ(upload("a", 5000).overallRank.text, "1st of 1");
    EXPECT_EQ(waitForBoard(1), 1u);

    // With the replica held still, a new result is ranked at once but not yet listed.
    ASSERT_TRUE(replica.run("SELECT pg_wal_replay_pause()"));
    EXPECT_EQ(upload("b", 400).overallRank.text, "1st of 2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(boardSize(), 1u);
    ASSERT_TRUE(replica.run("SELECT pg_wal_replay_resume()"));
    EXPECT_EQ(waitForBoard(2), 2u);
}
} // namespace
