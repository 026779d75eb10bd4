// The server under load, over loopback only: 2000 score uploads and 500 leaderboard reads from 50
// clients at once, each client on its own kept-alive connection as a phone's HTTP client would be.
// One upload in five is a re-send of a result another client sent, so "stored once" is tested under
// contention too. Three set-ups: SQLite, PostgreSQL with one server process, PostgreSQL with three
// processes behind HAProxy (server/deploy/haproxy.cfg). Prints requests per second and the 99th
// percentile latency; asserts only that nothing was lost or stored twice (the figures are
// reported, never asserted).

#include "../ServerHarness.h"
#include "TestPaths.h"
#include "server/Httplib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{
using servertest::Backend;
using servertest::RunningServer;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kUploads = 2000;
constexpr int kReads = 500;

enum class SetUp
{
    Sqlite,
    Postgres,
    PostgresThreeBehindHaproxy,
};

// Where the clients send: a SQLite server in this process, or the server program on PostgreSQL,
// alone or three of them behind HAProxy.
class Target
{
public:
    explicit Target(SetUp setUp)
    {
        if (setUp == SetUp::Sqlite)
        {
            m_server = std::make_unique<RunningServer>(Backend::Sqlite);
            m_port = m_server->port();
            return;
        }
        m_schema = servertest::TestPostgres::get().newSchema();
        mkdir(m_dir.file("content").c_str(), 0700);
        servertest::writeFixtureContent(m_dir.file("content"));
        std::ofstream(m_dir.file("db")) << servertest::TestPostgres::get().conninfo(m_schema) << "\n";
        chmod(m_dir.file("db").c_str(), 0600);
        std::vector<int> ports;
        const int processes = setUp == SetUp::Postgres ? 1 : 3;
        for (int i = 0; i < processes; ++i)
        {
            m_processes.push_back(
                std::make_unique<servertest::ServerProcess>(TARNCUP_SERVER_PROGRAM,
                                                            std::vector<std::string>{"--db-file",
                                                                                     m_dir.file("db"),
                                                                                     "--content",
                                                                                     m_dir.file("content"),
                                                                                     "--trusted-proxy",
                                                                                     "127.0.0.1"}));
            ports.push_back(m_processes.back()->port());
        }
        if (processes == 1)
        {
            m_port = ports[0];
            return;
        }
        // The 50 clients are one machine, which the front's per-client limits would take for a flood.
        m_front = std::make_unique<servertest::HaproxyProcess>(ports, false);
        m_port = m_front->port();
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] long long count(const std::string& sql) const
    {
        return m_server ? m_server->count(sql) : servertest::TestPostgres::get().number(m_schema, sql);
    }
    // The server's log lines, to read its own time per request ("... 200 1.3ms ..."); in-process only.
    [[nodiscard]] std::vector<std::string> logLines() const
    {
        return m_server ? m_server->logLines() : std::vector<std::string>{};
    }

private:
    test::TempDir m_dir;
    std::unique_ptr<RunningServer> m_server;
    std::string m_schema;
    std::vector<std::unique_ptr<servertest::ServerProcess>> m_processes;
    std::unique_ptr<servertest::HaproxyProcess> m_front;
    int m_port = 0;
};

const char* nameOf(SetUp setUp)
{
    switch (setUp)
    {
    case SetUp::Sqlite:
        return "SQLite";
    case SetUp::Postgres:
        return "PostgreSQL, one process";
    case SetUp::PostgresThreeBehindHaproxy:
        return "PostgreSQL, three processes behind HAProxy";
    }
    return "";
}

class ServerLoad : public testing::TestWithParam<SetUp>
{
};

struct Send
{
    std::string form;
    bool resend = false;
};

TEST_P(ServerLoad, TwoThousandUploadsAndFiveHundredBoardsFromFiftyClients)
{
    const Target server(GetParam());
    ASSERT_GT(server.port(), 0);
    // Distinct results: devices times quizzes 1, 2 and 3, answers varied by device so the scores
    // differ; every fifth send repeats the distinct result four places back.
    std::vector<Send> sends;
    int distinct = 0;
    long long expectedSum = 0;
    for (int i = 0; i < kUploads; ++i)
    {
        if (i % 5 == 4)
        {
            sends.push_back({sends[static_cast<std::size_t>(i - 4)].form, true});
            continue;
        }
        const int quiz = distinct % 3 + 1;
        const std::string device = "load-device-" + std::to_string(distinct / 3);
        std::vector<servertest::Answer> answers;
        if (quiz == 1)
            answers = {{11, true, 300 + distinct % 29700},
                       {12, distinct % 2 == 0, 1000},
                       {13, true, 2000},
                       {14, false, 31000}};
        else if (quiz == 2)
            answers = {{21, true, 300 + distinct % 28700}, {22, true, 500}, {23, distinct % 3 == 0, 7000}};
        else
            for (int q = 301; q <= 316; ++q)
                answers.push_back({q, (q + distinct) % 2 == 0, (q - 300) * 1000 + distinct % 1000});
        const auto log = servertest::answerLog(quiz, answers);
        for (const auto& [position, a] : log)
            expectedSum += a.score;
        sends.push_back({ServerApi::scoreUploadForm(quiz, device, "", log), false});
        ++distinct;
    }

    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::vector<std::vector<double>> latencies(kClients);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back(
            [&, c]
            {
                httplib::Client client("127.0.0.1", server.port());
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true); // as libcurl, the game's client, sends
                client.set_connection_timeout(10);
                client.set_read_timeout(60);
                // Every fifth request reads a board: the quiz of the upload before it, as a player
                // who just sent a result looks at it.
                for (int i = next++; i < kUploads + kReads; i = next++)
                {
                    const Clock::time_point sent = Clock::now();
                    const int upload = i - (i + 1) / 5;
                    const httplib::Result result =
                        i % 5 == 4
                            ? client.Get("/api/v1/quiz/scoreboard?device_token=load-device-" +
                                         std::to_string(upload / 3) + "&fb_access_token=&type=quiz&quiz_id=" +
                                         std::to_string(upload % 3 + 1))
                            : client.Post("/api/v1/quiz/score/save",
                                          sends[static_cast<std::size_t>(upload)].form,
                                          "application/x-www-form-urlencoded");
                    latencies[static_cast<std::size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    if (!result || result->status != 200 ||
                        result->body.find("\"success\":true") == std::string::npos)
                        ++failures;
                }
            });
    for (std::thread& t : clients)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kUploads + kReads));
    const double p50 = all[all.size() / 2];
    const double p99 = all[all.size() * 99 / 100];
    std::printf("server load, %s: %d uploads (%d distinct) and %d boards from %d clients in %.2f s: "
                "%.0f requests/s, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                nameOf(GetParam()),
                kUploads,
                distinct,
                kReads,
                kClients,
                seconds,
                (kUploads + kReads) / seconds,
                p50,
                p99,
                all.back());

    std::vector<double> serverTimes;
    for (const std::string& line : server.logLines())
    {
        const std::size_t ms = line.find("ms ");
        const std::size_t space = line.rfind(' ', ms);
        if (ms != std::string::npos && space != std::string::npos)
            serverTimes.push_back(std::atof(line.substr(space + 1, ms - space - 1).c_str()));
    }
    std::sort(serverTimes.begin(), serverTimes.end());
    if (!serverTimes.empty())
        std::printf("server load: time in the server per request: p50 %.2f ms, p99 %.2f ms\n",
                    serverTimes[serverTimes.size() / 2],
                    serverTimes[serverTimes.size() * 99 / 100]);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(server.count("select count(*) from results"), distinct);
    EXPECT_EQ(server.count("select sum(score) from totals"), expectedSum);
    EXPECT_EQ(server.count("select count(*) from totals t where t.score <> "
                           "(select sum(r.score) from results r where r.player_id = t.player_id)"),
              0);
}

INSTANTIATE_TEST_SUITE_P(SetUps,
                         ServerLoad,
                         testing::Values(SetUp::Sqlite, SetUp::Postgres, SetUp::PostgresThreeBehindHaproxy),
                         [](const testing::TestParamInfo<SetUp>& p)
                         {
                             return p.param == SetUp::Sqlite     ? std::string("Sqlite")
                                    : p.param == SetUp::Postgres ? std::string("Postgres")
                                                                 : std::string("PostgresThreeBehindHaproxy");
                         });
} // namespace
