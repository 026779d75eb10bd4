// Many players uploading at once, the same results sent more than once from different connections
// at the same moment, as re-sends and end-of-quiz uploads can overlap.

#include "ServerHarness.h"
#include "support/LogCapture.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <thread>

namespace
{
using servertest::Backend;
using servertest::RunningServer;

struct Work
{
    int quizId = 0;
    std::string device;
    std::map<int, QuestionAnswer> answers;
};

class Concurrency : public testing::TestWithParam<Backend>
{
};

TEST_P(Concurrency, NoUploadIsLostOrStoredTwice)
{
    const RunningServer server(GetParam());
    // 40 players with a result for each of quizzes 1 and 2, each result sent three times.
    std::vector<Work> results;
    for (int p = 0; p < 40; ++p)
    {
        const std::string device = "player-" + std::to_string(p);
        results.push_back(
            {1,
             device,
             servertest::answerLog(1, {{11, p % 2 == 0, 300 + p * 100}, {13, true, 300 + p * 200}})});
        results.push_back({2, device, servertest::answerLog(2, {{23, p % 3 == 0, 300 + p * 300}})});
    }
    std::vector<const Work*> sends;
    for (int copy = 0; copy < 3; ++copy)
        for (const Work& w : results)
            sends.push_back(&w);

    constexpr int kClients = 12;
    std::atomic<std::size_t> next{0};
    std::vector<ServerApi::Response> responses(sends.size());
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back(
            [&]
            {
                for (std::size_t i = next++; i < sends.size(); i = next++)
                    responses[i] = server.upload(sends[i]->quizId, sends[i]->device, "", sends[i]->answers);
            });
    for (std::thread& t : clients)
        t.join();

    test::LogCapture quiet;
    int stored = 0;
    for (const ServerApi::Response& r : responses)
    {
        ASSERT_TRUE(ServerApi::readScoreUpload(r).accepted) << r.body;
        stored += servertest::messageOf(r) == "stored" ? 1 : 0;
    }
    EXPECT_EQ(stored, static_cast<int>(results.size()));
    EXPECT_EQ(server.count("select count(*) from results"), static_cast<long long>(results.size()));
    EXPECT_EQ(server.count("select count(*) from result_answers"), 40 * 3);
    EXPECT_EQ(server.count("select count(*) from players"), 40);
    // Every total is the sum of its player's results, each counted once.
    EXPECT_EQ(server.count("select count(*) from totals t where t.score <> "
                           "(select sum(r.score) from results r where r.player_id = t.player_id)"),
              0);
    long long expectedSum = 0;
    for (const Work& w : results)
        for (const auto& [position, a] : w.answers)
            expectedSum += a.score;
    EXPECT_EQ(server.count("select sum(score) from totals"), expectedSum);
}
// One Facebook player on many devices, all uploading at once (and each twice): the player has one
// entry on each board, with the best of the devices' results, and the bands count it once.
TEST_P(Concurrency, TheDevicesOfOnePlayerUploadingAtOnceMakeOneEntryEach)
{
    constexpr int kDevices = 12;
    RunningServer::Options options;
    options.backend = GetParam();
    // More devices than one account gets at once; each is new to both of its uploads at once.
    options.config.newDeviceBurstPerAccount = 2 * kDevices;
    const RunningServer server(options);
    const std::string token = servertest::devToken("dev-1001");
    std::vector<std::thread> devices;
    std::atomic<int> refused{0};
    for (int d = 0; d < kDevices * 2; ++d)
        devices.emplace_back(
            [&, d]
            {
                const int device = d % kDevices;
                const int quiz = device % 2 == 0 ? 1 : 2;
                const auto answers = quiz == 1 ? servertest::answerLog(1, {{11, true, 300 + device * 700}})
                                               : servertest::answerLog(2, {{21, true, 300 + device * 900}});
                const ServerApi::Response r =
                    server.upload(quiz, "device-" + std::to_string(device), token, answers);
                if (!ServerApi::readScoreUpload(r).accepted)
                    ++refused;
            });
    for (std::thread& t : devices)
        t.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(server.count("select count(*) from results"), kDevices);
    EXPECT_EQ(server.count("select count(*) from board_entries"), 3);
    EXPECT_EQ(server.count("select sum(players) from rank_counts where board = 0"), 1);
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

// Uploads that arrive while the writer is held are committed together; one of them that the
// database refuses rolls back alone, and the others of its group are stored and answered.
TEST(GroupCommit, AResultThatFailsInAGroupTakesNoneOfTheOthersAlong)
{
    const RunningServer server(servertest::Backend::Sqlite);
    ASSERT_TRUE(
        server.execute("CREATE TRIGGER refuse BEFORE INSERT ON result_answers WHEN NEW.time_ms = 4321 "
                       "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(server.database().c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(raw, sqlite3_close);
    // What the commits wrote since the log was emptied: pages, each written once per commit.
    const auto logFrames = [&]
    {
        int frames = -1;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(holder.get(), "PRAGMA wal_checkpoint(PASSIVE)", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            frames = sqlite3_column_int(statement, 1);
        sqlite3_finalize(statement);
        return frames;
    };
    const auto emptyLog = [&]
    { return sqlite3_exec(holder.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr); };
    ASSERT_EQ(emptyLog(), SQLITE_OK);
    ASSERT_TRUE(ServerApi::readScoreUpload(
                    server.upload(2, "player-alone", "", servertest::answerLog(2, {{21, true, 700}})))
                    .accepted);
    const int aloneFrames = logFrames();
    ASSERT_GT(aloneFrames, 0);
    ASSERT_EQ(emptyLog(), SQLITE_OK);

    // Another writer of the file holds it while the uploads come in, so they queue for one group.
    ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    constexpr int kPlayers = 12;
    constexpr int kRefused = 5;
    std::vector<ServerApi::Response> responses(kPlayers);
    std::vector<std::thread> clients;
    for (int p = 0; p < kPlayers; ++p)
        clients.emplace_back(
            [&, p]
            {
                const int time = p == kRefused ? 4321 : 300 + p * 100;
                responses[static_cast<std::size_t>(p)] = server.upload(
                    1, "player-" + std::to_string(p), "", servertest::answerLog(1, {{11, true, time}}));
            });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    for (std::thread& t : clients)
        t.join();

    for (int p = 0; p < kPlayers; ++p)
    {
        const ServerApi::Response& r = responses[static_cast<std::size_t>(p)];
        if (p == kRefused)
        {
            EXPECT_EQ(r.status, 500) << r.body;
            continue;
        }
        ASSERT_TRUE(ServerApi::readScoreUpload(r).accepted) << r.body;
        EXPECT_EQ(servertest::messageOf(r), "stored");
    }
    // One commit for the first upload, which took the writer alone, and one or two for the rest:
    // each a transaction of its own would write every shared page again, eleven times.
    EXPECT_LT(logFrames(), aloneFrames * 4);
    EXPECT_EQ(server.count("select count(*) from results"), kPlayers);
    EXPECT_EQ(server.count("select count(*) from result_answers"), kPlayers);
    EXPECT_EQ(server.count("select count(*) from results r join players p on p.id = r.player_id "
                           "where p.device_token = 'player-5'"),
              0);
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });

    // The refused one is stored when it is sent again.
    ASSERT_TRUE(server.execute("DROP TRIGGER refuse"));
    const ServerApi::Response again =
        server.upload(1, "player-5", "", servertest::answerLog(1, {{11, true, 4321}}));
    ASSERT_TRUE(ServerApi::readScoreUpload(again).accepted) << again.body;
    EXPECT_EQ(server.count("select count(*) from results"), kPlayers + 1);
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         Concurrency,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);
} // namespace
