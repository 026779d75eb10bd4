// The quiz server with 1 000 000 stored results on one quiz, over loopback: 8 clients read that
// quiz's leaderboard without pause while one client sends 300 new results of it one after
// another; prints the upload's and the leaderboard's p50 and p99. A measurement, not a test:
// `make server-scale` runs it for SQLite and for PostgreSQL (nothing here is asserted but that
// every request was answered).
//
//   server_scale sqlite|postgres [--server-cores N]
//
// The results are written straight into the tables (players, results, totals, and the board
// entries and rank bands as the migration rebuilds them), with scores spread evenly over a shootout's range.

#include "../ServerHarness.h"
#include "server/Httplib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kStored = 1000000;
constexpr int kReaders = 8;
constexpr int kUploads = 300;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * p))];
}

bool fill(const servertest::RunningServer& server, bool postgres)
{
    const std::string n = std::to_string(kStored);
    const std::string series =
        postgres ? "FROM generate_series(1, " + n + ") AS s(n)"
                 : "FROM (WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + n +
                       ") SELECT n FROM s)";
    const std::string score = "(CAST(n AS BIGINT) * 7919) % 500000";
    const std::vector<std::string> steps = {
        "INSERT INTO players (id, device_token) SELECT n, 'stored-' || n " + series,
        "INSERT INTO results (id, player_id, quiz_id, score, correct_answers, stored_at) SELECT n, n, 3, " +
            score + ", n % 17, 0 " + series,
        "INSERT INTO totals (player_id, score, correct_answers, reached) SELECT n, " + score +
            ", n % 17, n " + series,
        "INSERT INTO board_entries (board, entrant, score, reached, correct_answers, player_id) SELECT 3, "
        "'d:' || CAST(n AS TEXT), " +
            score + ", n, n % 17, n " + series,
        "INSERT INTO board_entries (board, entrant, score, reached, correct_answers, player_id) SELECT 0, "
        "'d:' || CAST(n AS TEXT), " +
            score + ", n, n % 17, n " + series,
        "DELETE FROM rank_counts",
        "INSERT INTO rank_counts (board, band, players) SELECT board, score / 1024, COUNT(*) FROM "
        "board_entries "
        "GROUP BY board, score / 1024",
    };
    for (const std::string& sql : steps)
        if (!server.execute(sql))
        {
            std::fprintf(stderr, "server_scale: cannot run %s\n", sql.c_str());
            return false;
        }
    if (postgres)
        return server.execute("SELECT setval('players_id_seq', " + n + "); SELECT setval('results_id_seq', " +
                              n + ");") &&
               // As the autovacuum and the checkpointer would have done by then.
               server.execute("VACUUM ANALYZE") && server.execute("CHECKPOINT");
    // The fill went through the log; a running server's log is small.
    return server.execute("ANALYZE") && server.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}
// `count` results of new devices sent one after another; the time each took to be answered.
std::vector<double> uploads(const servertest::RunningServer& server,
                            const std::string& device,
                            int count,
                            std::atomic<int>& failures)
{
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60);
    std::mt19937 random(4711);
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
    {
        std::vector<servertest::Answer> answers;
        for (int q = 301; q <= 316; ++q)
            answers.push_back({q, random() % 2 == 0, 300 + static_cast<int>(random() % 29000)});
        const std::string form =
            ServerApi::scoreUploadForm(3, device + std::to_string(i), "", servertest::answerLog(3, answers));
        const Clock::time_point sent = Clock::now();
        const httplib::Result result =
            client.Post("/api/v1/quiz/score/save", form, "application/x-www-form-urlencoded");
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (!result || result->status != 200 || result->body.find("\"success\":true") == std::string::npos)
            ++failures;
    }
    return times;
}

// With --server-cores N the server and its database run on N cores of their own and the clients on
// the others, as players' phones would be elsewhere. The process keeps the first N cores of its
// set, so the server's threads and the database it starts inherit them; `clients` gets the rest,
// for each client thread to move to.
bool splitCores(int serverCores, cpu_set_t& clients)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    CPU_ZERO(&clients);
    if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) <= serverCores)
        return false;
    cpu_set_t server;
    CPU_ZERO(&server);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            CPU_SET(cpu, taken++ < serverCores ? &server : &clients);
    return sched_setaffinity(0, sizeof server, &server) == 0;
}

const cpu_set_t* g_clientCores = nullptr;

// Moves the calling thread to the clients' cores, when they have their own.
void asClient()
{
    if (g_clientCores)
        (void)pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), g_clientCores);
}
} // namespace

int main(int argc, char** argv)
{
    const bool postgres = argc > 1 && std::strcmp(argv[1], "postgres") == 0;
    const bool split = argc == 4 && std::strcmp(argv[2], "--server-cores") == 0;
    const int serverCores = split ? std::atoi(argv[3]) : 0;
    if ((argc != 2 && !split) || (split && serverCores < 1) ||
        (!postgres && std::strcmp(argv[1], "sqlite") != 0))
    {
        std::fprintf(stderr, "usage: server_scale sqlite|postgres [--server-cores N]\n");
        return 2;
    }
    cpu_set_t clientCores;
    if (split)
    {
        if (!splitCores(serverCores, clientCores))
        {
            std::fprintf(stderr,
                         "server_scale: cannot keep %d cores for the server and others for the clients\n",
                         serverCores);
            return 2;
        }
        g_clientCores = &clientCores;
        std::printf("server scale: the server and its database on %d cores, the clients on %d others\n",
                    serverCores,
                    CPU_COUNT(&clientCores));
    }
    const servertest::RunningServer server(postgres ? servertest::Backend::Postgres
                                                    : servertest::Backend::Sqlite);
    asClient();
    const Clock::time_point filling = Clock::now();
    if (!fill(server, postgres))
        return 1;
    std::printf("server scale, %s: %d results stored in %.1f s\n",
                postgres ? "PostgreSQL" : "SQLite",
                kStored,
                std::chrono::duration<double>(Clock::now() - filling).count());

    // One board at a time first: what a request costs when nothing else runs.
    {
        httplib::Client client("127.0.0.1", server.port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_read_timeout(60);
        std::vector<double> alone;
        for (int i = 0; i < 100; ++i)
        {
            const Clock::time_point sent = Clock::now();
            const httplib::Result result =
                client.Get("/api/v1/quiz/scoreboard?device_token=stored-" +
                           std::to_string(i * 9973 % kStored + 1) + "&fb_access_token=&type=quiz&quiz_id=3");
            alone.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            if (!result || result->status != 200)
                return 1;
        }
        std::atomic<int> failed{0};
        const std::vector<double> sent = uploads(server, "alone-", 100, failed);
        if (failed > 0)
            return 1;
        std::printf("server scale, %s: one request at a time: 100 uploads p50 %.2f ms, p99 %.2f ms; "
                    "100 boards p50 %.2f ms, p99 %.2f ms\n",
                    postgres ? "PostgreSQL" : "SQLite",
                    percentile(sent, 0.5),
                    percentile(sent, 0.99),
                    percentile(alone, 0.5),
                    percentile(alone, 0.99));
    }

    std::atomic<bool> uploading{true};
    std::atomic<int> failures{0};
    std::vector<std::vector<double>> boardTimes(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back(
            [&, r]
            {
                asClient();
                httplib::Client client("127.0.0.1", server.port());
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true); // as libcurl, the game's client, sends
                client.set_read_timeout(60);
                std::mt19937 random(static_cast<unsigned>(r));
                while (uploading)
                {
                    const std::string path = "/api/v1/quiz/scoreboard?device_token=stored-" +
                                             std::to_string(random() % kStored + 1) +
                                             "&fb_access_token=&type=quiz&quiz_id=3";
                    const Clock::time_point sent = Clock::now();
                    const httplib::Result result = client.Get(path);
                    boardTimes[static_cast<std::size_t>(r)].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    if (!result || result->status != 200)
                        ++failures;
                }
            });

    const std::vector<double> uploadTimes = uploads(server, "new-", kUploads, failures);
    uploading = false;
    for (std::thread& t : readers)
        t.join();
    std::vector<double> boards;
    for (const auto& times : boardTimes)
        boards.insert(boards.end(), times.begin(), times.end());
    std::printf(
        "server scale, %s: %d uploads while %d clients read the board: upload p50 %.2f ms, p99 %.2f ms; "
        "%zu boards: p50 %.2f ms, p99 %.2f ms; %d failures\n",
        postgres ? "PostgreSQL" : "SQLite",
        kUploads,
        kReaders,
        percentile(uploadTimes, 0.5),
        percentile(uploadTimes, 0.99),
        boards.size(),
        percentile(boards, 0.5),
        percentile(boards, 0.99),
        failures.load());
    return failures == 0 ? 0 : 1;
}
