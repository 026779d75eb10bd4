#pragma once

#include "game/store/QuestionAnswer.h"
#include "game/sync/ServerApi.h"
#include "server/Catalog.h"
#include "server/FacebookResolver.h"
#include "server/QuizServer.h"
#include "server/Storage.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace servertest
{
// Quiz content the tests rely on, small enough to reason about:
//   quiz 1, stage 1: questions 11 (d1), 12 (d2), 13 (d3), 14 (d1); 4 questions, 2 required
//   quiz 2, stage 2: questions 21 (d1), 22 (d1), 23 (d2); 3 questions, 2 required
//   quiz 3, shootout 1: questions 301 to 316, difficulties 1, 2, 3, 1, 2, 3, ...; 16 questions
// Question n's right answer is "Right n".
void writeFixtureContent(const std::string& folder);
[[nodiscard]] int fixtureDifficulty(int questionId);
[[nodiscard]] int fixtureQuestionCount(int quizId);

struct Answer
{
    int question_id = 0;
    bool correct = false;
    int time_ms = 0;
};
// The answer log the game would upload: each answer with the points the game's scoring rule gives
// it in the fixture content, keyed by position.
[[nodiscard]] std::map<int, QuestionAnswer> answerLog(int quizId, const std::vector<Answer>& answers);

// A development Facebook token of `userId`, as the desktop's development backend makes them.
[[nodiscard]] std::string devToken(const std::string& userId);

// ServerApi's view of an HTTP exchange over loopback.
[[nodiscard]] ServerApi::Response httpGet(int port, const std::string& pathAndQuery);
[[nodiscard]] ServerApi::Response httpPost(int port, const std::string& path, const std::string& body);
// The "message" of a JSON answer, "" without one.
[[nodiscard]] std::string messageOf(const ServerApi::Response& response);

// Where a test server keeps its results.
enum class Backend
{
    Sqlite,
    Postgres,
};
// Both, for the tests that hold for either ("Sqlite", "Postgres" in the test names).
[[nodiscard]] std::vector<Backend> allBackends();
[[nodiscard]] std::string backendName(const testing::TestParamInfo<Backend>& info);
void PrintTo(Backend backend, std::ostream* os);

// The PostgreSQL of this test run: the one `ctest` starts for the server tests (tests/server/pg-cluster,
// found through TARNCUP_TEST_PG_DIR), or, for a test program run by hand, one of its own started at
// the first use and removed at exit. Each test takes a fresh schema of it.
class TestPostgres
{
public:
    [[nodiscard]] static TestPostgres& get();
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    [[nodiscard]] bool running() const { return m_port > 0; }
    // The folder of tests/server/pg-cluster's files for this cluster.
    [[nodiscard]] const std::string& folder() const { return m_folder; }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] const std::string& password() const { return m_password; }
    // A new, empty schema.
    [[nodiscard]] std::string newSchema();
    // A libpq connection string for `schema` ("" for the default one), password included.
    [[nodiscard]] std::string conninfo(const std::string& schema) const;
    // The first column of the first row of `sql` in `schema` as a number, -1 on failure.
    [[nodiscard]] long long number(const std::string& schema, const std::string& sql) const;
    [[nodiscard]] bool execute(const std::string& schema, const std::string& sql) const;

private:
    TestPostgres();
    std::string m_ownDir; // the cluster this program started, "" when it uses the shared one
    std::string m_folder;
    int m_port = 0;
    std::string m_password;
    int m_schemas = 0;
};

// The whole server in the test's process on 127.0.0.1 and a free port: the fixture content (or the
// given folder), a fresh SQLite file or PostgreSQL schema, the development Facebook resolver with an
// optional graph.
class RunningServer
{
public:
    struct Options
    {
        std::string contentDir;      // "" for the fixture content
        std::string correctionsPath; // "" for none
        std::string friendsGraph;    // JSON text of the friends graph, "" for none
        Backend backend = Backend::Sqlite;
        std::string database;            // SQLite: the file; PostgreSQL: the schema; "" for a fresh one
        quizserver::ServerConfig config; // its port is always a free one
    };
    RunningServer();
    explicit RunningServer(Options options);
    explicit RunningServer(Backend backend);
    ~RunningServer();

    [[nodiscard]] int port() const { return m_server->port(); }
    [[nodiscard]] quizserver::QuizServer& server() const { return *m_server; }
    // "http://127.0.0.1:<port>/api/v1/quiz/", what the game's BASE_URL would be.
    [[nodiscard]] std::string baseUrl() const;
    [[nodiscard]] Backend backend() const { return m_backend; }
    // The SQLite file or the PostgreSQL schema, for a server started again on the same results.
    [[nodiscard]] const std::string& database() const { return m_database; }
    // A number read from the results (for checks the HTTP answers cannot make: "stored once"), -1
    // when the query fails; and a statement run on them, as an operator would.
    [[nodiscard]] long long count(const std::string& sql) const;
    [[nodiscard]] bool execute(const std::string& sql) const;
    [[nodiscard]] std::string file(const std::string& name) const { return m_dir.file(name); }

    // The requests of the game, built by its own request builders and sent over HTTP.
    [[nodiscard]] ServerApi::Response download() const;
    [[nodiscard]] ServerApi::Response upload(int quizId,
                                             const std::string& device,
                                             const std::string& fbToken,
                                             const std::map<int, QuestionAnswer>& answers) const;
    [[nodiscard]] ServerApi::Response uploadForm(const std::string& form) const;
    [[nodiscard]] ServerApi::Response leaderboard(const std::string& device,
                                                  const std::string& fbToken,
                                                  ServerApi::LeaderboardType type,
                                                  int quizId) const;
    // The leaderboard as the game reads it.
    [[nodiscard]] ServerApi::LeaderboardReply board(const std::string& device,
                                                    const std::string& fbToken,
                                                    ServerApi::LeaderboardType type,
                                                    int quizId) const;

    // The server's log lines so far.
    [[nodiscard]] std::vector<std::string> logLines() const;
    // The log lines once there are at least `count`: a request's line is written after its answer
    // went out, so the client can be a moment ahead of it. Gives up after 10 s.
    [[nodiscard]] std::vector<std::string> logLinesAtLeast(std::size_t count) const;

private:
    test::TempDir m_dir;
    Backend m_backend = Backend::Sqlite;
    std::string m_database;
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<quizserver::CatalogSource> m_catalog;
    std::unique_ptr<quizserver::Storage> m_storage;
    quizserver::DevFacebookResolver m_facebook;
    std::unique_ptr<quizserver::QuizServer> m_server;
};

// A tarncup-server program started on a free loopback port (--port 0 --port-file), its standard
// error in a file. Stopped with SIGTERM when it goes, unless it was killed or has ended.
class ServerProcess
{
public:
    // Starts `program` with `args` (the port options are added) and waits up to 30 s for its port.
    ServerProcess(const std::string& program, const std::vector<std::string>& args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // -1 once it has ended and been reaped.
    [[nodiscard]] pid_t pid() const { return m_process.pid(); }
    // Ends it with SIGTERM (or SIGKILL) and waits; its wait status, -1 when it never started. One
    // that ended by itself is not signalled: its status is the one it ended with.
    int stop(int signal = 15);
    // Its standard error so far.
    [[nodiscard]] std::string log() const;
    // Its command line as `ps` shows it.
    [[nodiscard]] std::string commandLine() const;

private:
    test::TempDir m_dir;
    test::ChildProcess m_process;
    int m_port = 0;
};

// HAProxy with the configuration of server/deploy/haproxy.cfg, its front on a free loopback port and
// its servers replaced by the given ports, which must trust 127.0.0.1 as a proxy (--trusted-proxy).
// Without `perSourceLimits` the front's limits per client are left out, for a test whose clients
// are all one machine and that is about something else. Stopped when it goes.
class HaproxyProcess
{
public:
    explicit HaproxyProcess(const std::vector<int>& serverPorts, bool perSourceLimits = true);
    ~HaproxyProcess();
    HaproxyProcess(const HaproxyProcess&) = delete;
    HaproxyProcess& operator=(const HaproxyProcess&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // What it wrote so far (its warnings name each server that went down).
    [[nodiscard]] std::string log() const;

private:
    test::TempDir m_dir;
    test::ChildProcess m_process;
    int m_port = 0;
};

// A loopback port that was free a moment ago.
[[nodiscard]] int freePort();
// A raw connection to `port` on 127.0.0.1 from `source` (any 127.x.y.z, so that one machine can be
// many clients to a per-address limit), or -1.
[[nodiscard]] int connectFrom(int port, const char* source = "127.0.0.1");

// A number from the results file, for checks the HTTP answers cannot make ("stored once").
[[nodiscard]] long long countInDatabase(const std::string& dbPath, const std::string& sql);

// Checks, through `count` (a query for one number), that the boards agree with the results: one
// entry per quiz and entrant (a Facebook account, or a device without one) holding its best
// result, one entry per entrant on the totals' board holding its best total, and every band
// counting the entries in it.
void expectBoardsMatchResults(const std::function<long long(const std::string&)>& count);
} // namespace servertest
