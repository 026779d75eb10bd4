// The databases behind the server: the PostgreSQL connection string and its password, the schema
// made and migrated at start, by one of several servers starting at once.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "server/PostgresStorage.h"
#include "server/SqliteStorage.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace
{
using servertest::Backend;
using servertest::RunningServer;
using servertest::ServerProcess;
using servertest::TestPostgres;

std::string contentFolder(const test::TempDir& dir)
{
    const std::string folder = dir.file("content");
    mkdir(folder.c_str(), 0700);
    servertest::writeFixtureContent(folder);
    return folder;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::trunc) << text << "\n";
    chmod(path.c_str(), mode);
}

TEST(PostgresProgram, TakesTheConnectionFromAPrivateFileAndNeverShowsThePassword)
{
    TestPostgres& postgres = TestPostgres::get();
    ASSERT_TRUE(postgres.running());
    const std::string schema = postgres.newSchema();
    test::TempDir dir;
    writeFile(dir.file("db"), postgres.conninfo(schema), 0600);
    ServerProcess server(TARNCUP_SERVER_PROGRAM,
                         {"--db-file", dir.file("db"), "--content", contentFolder(dir)});
    ASSERT_GT(server.port(), 0);
    {
        test::LogCapture quiet;
        const ServerApi::Response response = servertest::httpPost(
            server.port(),
            "/api/v1/quiz/score/save",
            ServerApi::scoreUploadForm(1, "device-a", "", servertest::answerLog(1, {{11, true, 300}})));
        EXPECT_TRUE(ServerApi::readScoreUpload(response).accepted) << response.body;
    }
    EXPECT_EQ(postgres.number(schema, "select count(*) from results"), 1);
    EXPECT_EQ(server.commandLine().find(postgres.password()), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.log();
    EXPECT_NE(log.find("results in postgresql://tarncup@127.0.0.1:" + std::to_string(postgres.port()) +
                       "/postgres"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(postgres.password()), std::string::npos) << log;
}

// Ways to give the database that the server refuses, each with the reason it gives; no reason may
// quote the password.
struct Refused
{
    const char* what;
    std::vector<std::string> (*args)(const test::TempDir& dir, const std::string& conninfo);
    const char* reason;
};
void PrintTo(const Refused& r, std::ostream* os)
{
    *os << r.what;
}
class PostgresProgramRefuses : public testing::TestWithParam<Refused>
{
};

TEST_P(PostgresProgramRefuses, WithTheReasonAndWithoutThePassword)
{
    TestPostgres& postgres = TestPostgres::get();
    ASSERT_TRUE(postgres.running());
    test::TempDir dir;
    std::string command = std::string(TARNCUP_SERVER_PROGRAM) + " --port 0 --content " + contentFolder(dir);
    for (const std::string& a : GetParam().args(dir, postgres.conninfo(postgres.newSchema())))
        command += " '" + a + "'";
    command += " 2>" + dir.file("err");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream err(dir.file("err"));
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    EXPECT_EQ(text.find(postgres.password()), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong-horse-battery"), std::string::npos) << text;
    struct stat typo
    {
    };
    EXPECT_NE(stat(dir.file("typo.db").c_str(), &typo), 0) << "an operator's typo makes no database";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Database, PostgresProgramRefuses, testing::Values(
    Refused{"a password on the command line", +[](const test::TempDir&, const std::string&) {
        return std::vector<std::string>{"--db", "postgresql://tarncup:wrong-horse-battery@127.0.0.1/postgres"}; },
        "--db may not carry a password"},
    Refused{"a keyword connection string with a password on the command line", +[](const test::TempDir&, const std::string&) {
        return std::vector<std::string>{"--db", "host=127.0.0.1 user=tarncup password=wrong-horse-battery"}; },
        "--db may not carry a password"},
    Refused{"a FIFO, which would hold the start", +[](const test::TempDir& dir, const std::string&) {
        mkfifo(dir.file("db").c_str(), 0600);
        return std::vector<std::string>{"--db-file", dir.file("db")}; },
        "is not a regular file"},
    Refused{"an operator's command on a database that is not there", +[](const test::TempDir& dir, const std::string&) {
        return std::vector<std::string>{"--db", dir.file("typo.db"), "reports"}; },
        "there is no database"},
    Refused{"an operator's command on a schema no server made", +[](const test::TempDir& dir, const std::string& conninfo) {
        writeFile(dir.file("db"), conninfo, 0600);
        return std::vector<std::string>{"--db-file", dir.file("db"), "review"}; },
        "no results are kept there"},
    Refused{"a file other users can read", +[](const test::TempDir& dir, const std::string& conninfo) {
        writeFile(dir.file("db"), conninfo, 0644);
        return std::vector<std::string>{"--db-file", dir.file("db")}; },
        "must be this user's with mode 0600"},
    Refused{"a wrong password", +[](const test::TempDir& dir, const std::string& conninfo) {
        writeFile(dir.file("db"), conninfo.substr(0, conninfo.find("password=")) + "password=wrong-horse-battery", 0600);
        return std::vector<std::string>{"--db-file", dir.file("db")}; },
        "password authentication failed"},
    Refused{"a connection string libpq cannot read", +[](const test::TempDir& dir, const std::string&) {
        writeFile(dir.file("db"), "host=127.0.0.1 password='wrong-horse-battery", 0600);
        return std::vector<std::string>{"--db-file", dir.file("db")}; },
        "cannot be read (it is not shown"},
    Refused{"a replica beside SQLite", +[](const test::TempDir& dir, const std::string&) {
        return std::vector<std::string>{"--db", dir.file("r.db"), "--db-replica", "postgresql://127.0.0.1/postgres"}; },
        "a read replica needs PostgreSQL"}));
// clang-format on

// Servers of one deployment start together; on an empty database one makes the tables while the
// others wait, and all of them then serve.
TEST(Migrations, ServersStartingAtOnceOnAnEmptyDatabaseMigrateItOnce)
{
    TestPostgres& postgres = TestPostgres::get();
    ASSERT_TRUE(postgres.running());
    for (int round = 0; round < 3; ++round)
    {
        const std::string schema = postgres.newSchema();
        std::mutex mutex;
        std::vector<std::string> lines;
        const quizserver::LogSink log = [&](const std::string& line)
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
        constexpr int kServers = 4;
        std::vector<std::unique_ptr<quizserver::PostgresStorage>> storages;
        std::vector<std::string> errors(kServers);
        // Not vector<bool>: its elements share words, and each thread writes its own.
        std::vector<char> opened(kServers, 0);
        for (int i = 0; i < kServers; ++i)
            storages.push_back(std::make_unique<quizserver::PostgresStorage>(log));
        std::vector<std::thread> starts;
        for (int i = 0; i < kServers; ++i)
            starts.emplace_back(
                [&, i]
                { opened[i] = storages[i]->open(postgres.conninfo(schema), "", errors[i], 1) ? 1 : 0; });
        for (std::thread& t : starts)
            t.join();
        for (int i = 0; i < kServers; ++i)
            EXPECT_TRUE(opened[i] != 0) << errors[i];
        EXPECT_EQ(std::count_if(lines.begin(),
                                lines.end(),
                                [](const std::string& l) { return l.find("migrated") != std::string::npos; }),
                  1);
        EXPECT_EQ(postgres.number(schema, "select version from schema_version"),
                  quizserver::SqlStorage::kSchemaVersion);
    }
}

class Migrations : public testing::TestWithParam<Backend>
{
};

TEST_P(Migrations, ADatabaseOfANewerServerIsLeftAlone)
{
    test::TempDir dir;
    RunningServer::Options options;
    options.backend = GetParam();
    options.database = GetParam() == Backend::Sqlite ? dir.file("kept.db") : TestPostgres::get().newSchema();
    {
        const RunningServer server(options);
        ASSERT_TRUE(server.execute("UPDATE schema_version SET version = 99"));
    }
    std::string error;
    const quizserver::LogSink quiet = [](const std::string&) {};
    if (GetParam() == Backend::Sqlite)
    {
        quizserver::SqliteStorage storage(quiet);
        EXPECT_FALSE(storage.open(options.database, error));
    }
    else
    {
        quizserver::PostgresStorage storage(quiet);
        EXPECT_FALSE(storage.open(TestPostgres::get().conninfo(options.database), "", error, 1));
    }
    EXPECT_NE(error.find("made by a newer server (schema version 99"), std::string::npos) << error;
}

// A database of the servers before the review queue: its reports, kept by player then, come over
// by device, and its results stay on the boards.
TEST_P(Migrations, ADatabaseBeforeTheReviewQueueKeepsItsReportsAndResults)
{
    test::TempDir dir;
    RunningServer::Options options;
    options.backend = GetParam();
    options.database = GetParam() == Backend::Sqlite ? dir.file("v4.db") : TestPostgres::get().newSchema();
    {
        test::LogCapture quiet;
        const RunningServer server(options);
        ASSERT_TRUE(ServerApi::readScoreUpload(
                        server.upload(1, "device-a", "", servertest::answerLog(1, {{11, true, 2000}})))
                        .accepted);
        // Back to version 4's layout, as a server of then left it.
        for (const char* sql :
             {"DROP INDEX results_by_share_token",
              "ALTER TABLE results DROP COLUMN share_token",
              "DROP INDEX results_held",
              "ALTER TABLE results DROP COLUMN held_for",
              "ALTER TABLE results DROP COLUMN held",
              "DROP TABLE write_checks",
              "DROP TABLE question_reports",
              "CREATE TABLE question_reports (player_id BIGINT NOT NULL REFERENCES players (id), "
              "question_id INTEGER NOT NULL, reported_at BIGINT NOT NULL, PRIMARY KEY (player_id, "
              "question_id))",
              "INSERT INTO players (device_token) VALUES ('device-b')",
              "INSERT INTO question_reports SELECT id, 12, 1000 FROM players",
              "INSERT INTO question_reports SELECT id, 301, 2000 FROM players WHERE device_token = "
              "'device-a'",
              "UPDATE schema_version SET version = 4"})
            ASSERT_TRUE(server.execute(sql)) << sql;
        if (GetParam() == Backend::Sqlite)
        {
            ASSERT_TRUE(server.execute("PRAGMA user_version = 4"));
        }
    }
    const RunningServer server(options);
    EXPECT_EQ(server.count("SELECT version FROM schema_version"), quizserver::SqlStorage::kSchemaVersion);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports"), 3);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM question_reports WHERE device_token = 'device-b'"), 1);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM results WHERE held = 0"), 1);
    test::LogCapture quiet;
    EXPECT_EQ(server.board("x", "", ServerApi::LeaderboardType::QUIZ, 1).globalScores.size(), 1u);
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         Migrations,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);

// A results file of the servers before the schema version table: its results keep their ranks.
TEST(Migrations, ASqliteFileOfTheFirstLayoutIsBroughtUpToDateWithItsResults)
{
    test::TempDir dir;
    const std::string path = dir.file("old.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const char* old = R"sql(
CREATE TABLE players (id INTEGER PRIMARY KEY, device_token TEXT NOT NULL UNIQUE, facebook_id TEXT,
    display_name TEXT, picture_url TEXT);
CREATE INDEX players_by_facebook ON players (facebook_id);
CREATE TABLE results (id INTEGER PRIMARY KEY, player_id INTEGER NOT NULL REFERENCES players (id),
    quiz_id INTEGER NOT NULL, score BIGINT NOT NULL, correct_answers INTEGER NOT NULL,
    stored_at BIGINT NOT NULL, UNIQUE (player_id, quiz_id));
CREATE INDEX results_by_quiz_score ON results (quiz_id, score);
CREATE TABLE result_answers (result_id INTEGER NOT NULL REFERENCES results (id), position INTEGER NOT NULL,
    question_id INTEGER NOT NULL, is_correct INTEGER NOT NULL, time_ms INTEGER NOT NULL,
    score INTEGER NOT NULL, PRIMARY KEY (result_id, position));
CREATE TABLE totals (player_id INTEGER PRIMARY KEY REFERENCES players (id), score BIGINT NOT NULL,
    correct_answers INTEGER NOT NULL, reached BIGINT NOT NULL);
CREATE INDEX totals_by_score ON totals (score);
INSERT INTO players (id, device_token) VALUES (1, 'a'), (2, 'b'), (3, 'c');
INSERT INTO players VALUES (4, 'alex-phone', 'dev-1001', 'Alex', NULL), (5, 'alex-tablet', 'dev-1001', 'Alex', NULL);
INSERT INTO results VALUES (1, 1, 1, 5000, 1, 0), (2, 2, 1, 9000, 2, 0), (3, 3, 1, 5000, 1, 0),
    (4, 4, 1, 3000, 1, 0), (5, 5, 1, 7000, 2, 0);
INSERT INTO totals VALUES (1, 5000, 1, 1), (2, 9000, 2, 2), (3, 5000, 1, 3), (4, 3000, 1, 4), (5, 7000, 2, 5);
PRAGMA user_version = 1;
)sql";
        ASSERT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    RunningServer::Options options;
    options.database = path;
    const RunningServer server(options);
    test::LogCapture quiet;
    const ServerApi::LeaderboardReply reply = server.board("c", "", ServerApi::LeaderboardType::QUIZ, 1);
    // The two devices of one Facebook account become one entry with the better of their results.
    ASSERT_TRUE(reply.myGlobalScore.present);
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "3rd of 4");
    EXPECT_EQ(server.board("c", "", ServerApi::LeaderboardType::ALL, 0).myGlobalScore.rankLabel, "3rd of 4");
    std::vector<std::string> names;
    for (const ServerApi::LeaderboardEntry& e : reply.globalScores)
        names.push_back(e.displayName + " " + std::to_string(e.score));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Player 2 9000", "Alex 7000", "Player 1 5000", "Player 3 5000"}));
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
    EXPECT_EQ(server.count("PRAGMA user_version"), quizserver::SqlStorage::kSchemaVersion);
}
} // namespace

namespace
{
// A PostgreSQL of this test alone, which it may restart.
class OwnPostgres
{
public:
    OwnPostgres()
    {
        m_ok = std::system(("'" + script() + "' start '" + m_dir.file("pg") + "' >/dev/null").c_str()) == 0;
        std::ifstream(m_dir.file("pg/port")) >> m_port;
        std::ifstream(m_dir.file("pg/password")) >> m_password;
    }
    ~OwnPostgres() { (void)std::system(("'" + script() + "' stop '" + m_dir.file("pg") + "'").c_str()); }
    [[nodiscard]] bool running() const { return m_ok && m_port > 0; }
    [[nodiscard]] std::string conninfo() const
    {
        return "host=127.0.0.1 port=" + std::to_string(m_port) +
               " user=tarncup dbname=postgres password=" + m_password;
    }
    [[nodiscard]] bool restart() const
    {
        return std::system(("'" + script() + "' restart '" + m_dir.file("pg") + "'").c_str()) == 0;
    }

private:
    static std::string script() { return std::string(TARNCUP_SOURCE_DIR) + "/tests/server/pg-cluster"; }
    test::TempDir m_dir;
    bool m_ok = false;
    int m_port = 0;
    std::string m_password;
};

// After a restart every pooled connection once failed its first request (a 500 each); and the
// server's notices bypassed the log.
TEST(PostgresOperations, PooledConnectionsOutliveARestartAndNoticesGoThroughTheLog)
{
    const OwnPostgres postgres;
    ASSERT_TRUE(postgres.running());
    std::vector<std::string> lines;
    std::mutex linesMutex;
    const quizserver::LogSink log = [&](const std::string& line)
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    };
    std::string error;
    {
        quizserver::PostgresStorage first(log);
        ASSERT_TRUE(first.open(postgres.conninfo(), "", error, 1)) << error;
    }
    quizserver::PostgresStorage storage(log);
    ASSERT_TRUE(storage.open(postgres.conninfo(), "", error, 3)) << error;
    // The tables exist: PostgreSQL says so as a notice, which reaches the log as one line.
    EXPECT_TRUE(std::any_of(lines.begin(),
                            lines.end(),
                            [](const std::string& l)
                            { return l.rfind("storage: PostgreSQL says: NOTICE:", 0) == 0; }));
    quizserver::ResultRecord result{1, 5000, 1, {{11, true, 2000, 5000}}, ""};
    ASSERT_EQ(storage.saveResult({"device-a", "", "", ""}, result), quizserver::SaveOutcome::Stored);

    ASSERT_TRUE(postgres.restart());
    quizserver::BoardScope everyone;
    everyone.quiz_id = 1;
    for (int i = 0; i < 8; ++i)
    {
        std::vector<quizserver::BoardEntry> entries;
        std::optional<quizserver::Standing> standing;
        EXPECT_TRUE(storage.board(everyone, 10, entries)) << "read " << i;
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_TRUE(storage.standing("device-a", everyone, standing, quizserver::ReadFrom::AnyCopy))
            << "read " << i;
        EXPECT_TRUE(storage.reachable());
    }
    result.quiz_id = 2;
    EXPECT_EQ(storage.saveResult({"device-a", "", "", ""}, result), quizserver::SaveOutcome::Stored);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("cannot rollback"), std::string::npos) << line;
}
} // namespace

namespace
{
// On a full disk the health check stayed 200 while every upload failed, and each failed write
// logged a second "cannot rollback" line.
TEST(FullDisk, FailsTheHealthCheckWhileResultsCannotBeStoredAndRecoversAfter)
{
    const RunningServer server;
    test::LogCapture quiet;
    const auto upload = [&](const std::string& device) {
        return server.upload(1, device, "", servertest::answerLog(1, {{11, true, 2000}}));
    };
    ASSERT_TRUE(ServerApi::readScoreUpload(upload("a")).accepted);
    ASSERT_EQ(servertest::httpGet(server.port(), "/healthz").status, 200);
    struct stat wal
    {
    };
    ASSERT_EQ(stat((server.database() + "-wal").c_str(), &wal), 0);
    {
        const test::FileSizeLimit full(static_cast<rlim_t>(wal.st_size));
        EXPECT_EQ(upload("b").status, 500);
        const ServerApi::Response health = servertest::httpGet(server.port(), "/healthz");
        EXPECT_EQ(health.status, 503);
        EXPECT_EQ(health.body, "the database takes no writes: results cannot be stored\n");
        EXPECT_EQ(
            servertest::httpGet(server.port(), "/api/v1/quiz/scoreboard?device_token=a&type=all").status, 200)
            << "the boards are still read";
    }
    // The check writes again at most once a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (servertest::httpGet(server.port(), "/healthz").status != 200 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(servertest::httpGet(server.port(), "/healthz").status, 200);
    EXPECT_TRUE(ServerApi::readScoreUpload(upload("b")).accepted);
    for (const std::string& line : server.logLines())
        EXPECT_EQ(line.find("cannot rollback"), std::string::npos) << line;
}
} // namespace
