/*
 * Gives the server tests something to talk to: a server inside the test process, the server as its
 * own program, a PostgreSQL to store in, and a haproxy in front. The in-process server is built
 * from fixture content written to disk, and requests to it go through the game's own URL and form
 * builders and over a real loopback connection. Difficulties and question counts come from two
 * functions shared by the content and the uploads, so the points in an upload agree with the
 * quizzes served. SQL helpers then look at the stored rows through connections of their own.
 * Set-up errors are recorded as test failures and not thrown.
 */
#include "ServerHarness.h"

#include "TestPaths.h"
#include "game/play/Scoring.h"
#include "server/Httplib.h"
#include "server/PostgresStorage.h"
#include "server/SqliteStorage.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace servertest
{
namespace
{
// Replaces what the file held before; binary mode keeps the line ends as written.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes one question in the quiz file format, the right answer marked by a star and the wrong
// ones by a dash. The texts carry the id, so a test can look for "Right 301" in a listing.
std::string questionText(int id, int difficulty)
{
    const std::string n = std::to_string(id);
    return "q " + n + " d" + std::to_string(difficulty) + "\nQuestion " + n + "?\n- Wrong " + n +
           " a\n* Right " + n + "\n- Wrong " + n + " b\n- Wrong " + n + " c\n\n";
}

// Joins the header lines, an empty line and the questions. The count is written as given and not
// taken from the ids, so it has to agree with them and with fixtureQuestionCount().
std::string
quizText(int id, const char* kind, int stage, int count, int required, const std::vector<int>& ids)
{
    std::string text = "id: " + std::to_string(id) + "\nkind: " + kind + "\nstage: " + std::to_string(stage) +
                       "\nname: Quiz " + std::to_string(id) +
                       "\nreleased: 0\nquestions: " + std::to_string(count) +
                       "\nrequired: " + std::to_string(required) + "\n\n";
    for (const int q : ids)
        text += questionText(q, fixtureDifficulty(q));
    return text;
}
} // namespace

// Gives a difficulty from 1 to 3. The shootout's ids go round in turn: 301 is 1, 302 is 2, 303 is
// 3, 304 is 1 again. The quiz files and the points in answerLog() both rely on it, so a change
// here reaches both.
int fixtureDifficulty(int questionId)
{
    switch (questionId)
    {
    case 11:
    case 14:
    case 21:
    case 22:
        return 1;
    case 12:
    case 23:
        return 2;
    case 13:
        return 3;
    default:
        return (questionId - 301) % 3 + 1;
    }
}

// Has to match the counts in writeFixtureContent(), since the score depends on it. Any id other
// than 1 or 2 is taken as the shootout.
int fixtureQuestionCount(int quizId)
{
    return quizId == 1 ? 4 : quizId == 2 ? 3 : 16;
}

// Writes two stages, of 4 and 3 questions, and a shootout of 16. The folder has to exist already.
void writeFixtureContent(const std::string& folder)
{
    writeText(folder + "/stage-1.quiz", quizText(1, "stage", 1, 4, 2, {11, 12, 13, 14}));
    writeText(folder + "/stage-2.quiz", quizText(2, "stage", 2, 3, 2, {21, 22, 23}));
    std::vector<int> shootout;
    for (int q = 301; q <= 316; ++q)
        shootout.push_back(q);
    writeText(folder + "/shootout-1.quiz", quizText(3, "shootout", 1, 16, 0, shootout));
}

// Turns short answers into the log the game would upload, with points from the game's own scoring.
// A question given twice keeps both entries, because the key is the position and not the question
// id.
std::map<int, QuestionAnswer> answerLog(int quizId, const std::vector<Answer>& answers)
{
    std::map<int, QuestionAnswer> log;
    for (const Answer& a : answers)
    {
        const int points = Scoring::calculateScore(static_cast<unsigned long>(a.time_ms),
                                                   a.correct,
                                                   fixtureDifficulty(a.question_id),
                                                   fixtureQuestionCount(quizId));
        // Read before the entry is added, so positions run 0, 1, 2 and so on.
        const int position = static_cast<int>(log.size());
        log[position] = QuestionAnswer(1, 1, a.question_id, a.correct, a.time_ms, points);
    }
    return log;
}

// Makes a development token for a user. The tail is the same for all of them, which lets a test
// search a log for it.
std::string devToken(const std::string& userId)
{
    return "dev." + userId + ".0123456789abcdef0123456789abcdef";
}

// Opens a new connection for the request. A status such as 404 or 429 is still an answer and comes
// back as present; only a request that got no HTTP answer gives the empty response.
ServerApi::Response httpGet(int port, const std::string& pathAndQuery)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    const httplib::Result result = client.Get(pathAndQuery.c_str());
    if (!result)
        return {};
    return {true, result->status, result->body};
}

ServerApi::Response httpPost(int port, const std::string& path, const std::string& body)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    // The engine's HTTP client sends a POST body as a form, as libcurl does by default.
    const httplib::Result result = client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
    if (!result)
        return {};
    return {true, result->status, result->body};
}

// Gives the message field of a JSON answer, or an empty text when there is none to read.
std::string messageOf(const ServerApi::Response& response)
{
    rapidjson::Document doc;
    doc.Parse(response.body.c_str());
    // The order matters: a member may only be asked for once the document is known to be an
    // object, and read as text once it is known to be a string.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("message") || !doc["message"].IsString())
        return {};
    return doc["message"].GetString();
}

RunningServer::RunningServer()
    : RunningServer(Options{})
{
}

// The values are matched to the fields of Options by position, so a field added before the backend
// has to be added here too.
RunningServer::RunningServer(Backend backend)
    : RunningServer(Options{{}, {}, {}, backend, {}, {}})
{
}

// Builds the parts in the order they need each other: content, friends, storage, and then the
// server that is given all three.
RunningServer::RunningServer(Options options)
{
    // The server calls this from its own threads, hence the lock. It holds a pointer to this
    // object, which therefore must not move while the server lives.
    const quizserver::LogSink log = [this](const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_log.push_back(line);
    };
    std::string contentDir = options.contentDir;
    // A caller's own folder is used as it is; the fixtures are written only when none is named.
    if (contentDir.empty())
    {
        contentDir = m_dir.file("content");
        mkdir(contentDir.c_str(), 0700);
        writeFixtureContent(contentDir);
    }
    std::string error;
    m_catalog = std::make_unique<quizserver::CatalogSource>(log);
    if (!m_catalog->load(contentDir, options.correctionsPath, error))
        ADD_FAILURE() << error;
    if (!options.friendsGraph.empty())
    {
        // The graph is loaded from a path, so the text given in the options becomes a file first.
        writeText(m_dir.file("friends.json"), options.friendsGraph);
        if (!m_facebook.loadGraph(m_dir.file("friends.json"), error))
            ADD_FAILURE() << error;
    }
    m_backend = options.backend;
    if (m_backend == Backend::Sqlite)
    {
        // A path for SQLite, and a schema name for PostgreSQL below; count() and execute() read it
        // the same way. Naming an existing one lets a second server open the results of an earlier
        // one.
        m_database = options.database.empty() ? m_dir.file("results.db") : options.database;
        auto storage = std::make_unique<quizserver::SqliteStorage>(log);
        if (!storage->open(m_database, error))
            ADD_FAILURE() << error;
        m_storage = std::move(storage);
    }
    else
    {
        TestPostgres& postgres = TestPostgres::get();
        m_database = options.database.empty() ? postgres.newSchema() : options.database;
        auto storage = std::make_unique<quizserver::PostgresStorage>(log);
        if (!storage->open(postgres.conninfo(m_database), "", error, 4))
            ADD_FAILURE() << error;
        m_storage = std::move(storage);
    }
    quizserver::ServerConfig config = options.config;
    // Set whatever the options say: tests stay on loopback, and port 0 takes a free port, so
    // servers can run side by side.
    config.listen = "127.0.0.1";
    config.port = 0;
    m_server = std::make_unique<quizserver::QuizServer>(config, *m_catalog, *m_storage, &m_facebook, log);
    // Binding comes before starting because it settles the port that the requests will use.
    if (!m_server->bind(error))
        ADD_FAILURE() << error;
    m_server->start();
    // The tests read the lines of their requests; the storage's start-up lines come before them.
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
}

RunningServer::~RunningServer()
{
    // The server goes first, while the log and its lock, which its threads write through, still
    // exist.
    m_server.reset();
}

std::string RunningServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port()) + "/api/v1/quiz/";
}

namespace
{
// The path and query of one of the game's URLs on this server.
std::string pathOf(const std::string& url)
{
    // Looks for the first slash after the two that follow the scheme; without the step of 2 it
    // would stop at one of those. The rest is returned, query included.
    const std::size_t hostEnd = url.find('/', url.find("//") + 2);
    return url.substr(hostEnd);
}
} // namespace

// The address comes from the game's own builder, so a change of path in the game shows up here as
// a failed request.
ServerApi::Response RunningServer::download() const
{
    return httpGet(port(), pathOf(ServerApi::questionsUrl(baseUrl())));
}

// The form is the one the game would send, built from the same answers.
ServerApi::Response RunningServer::upload(int quizId,
                                          const std::string& device,
                                          const std::string& fbToken,
                                          const std::map<int, QuestionAnswer>& answers) const
{
    return uploadForm(ServerApi::scoreUploadForm(quizId, device, fbToken, answers));
}

// Takes a finished form, so a test can also send fields the game never would.
ServerApi::Response RunningServer::uploadForm(const std::string& form) const
{
    return httpPost(port(), pathOf(ServerApi::scoreSaveUrl(baseUrl())), form);
}

// Gives the raw answer, for tests that look at the status or body; board() reads the same answer
// as the game does.
ServerApi::Response RunningServer::leaderboard(const std::string& device,
                                               const std::string& fbToken,
                                               ServerApi::LeaderboardType type,
                                               int quizId) const
{
    return httpGet(port(),
                   pathOf(ServerApi::scoreboardUrl(
                       baseUrl(), ServerApi::leaderboardQuery(device, fbToken, type, quizId))));
}

ServerApi::LeaderboardReply RunningServer::board(const std::string& device,
                                                 const std::string& fbToken,
                                                 ServerApi::LeaderboardType type,
                                                 int quizId) const
{
    return ServerApi::readLeaderboard(leaderboard(device, fbToken, type, quizId), type);
}

// Returns a copy made under the lock, since the server may be adding lines meanwhile.
std::vector<std::string> RunningServer::logLines() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

// Waits up to 10 seconds and then returns what there is, which may be fewer lines than asked for
// or more. The caller has to check the number.
std::vector<std::string> RunningServer::logLinesAtLeast(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logLines().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return logLines();
}

// Runs a query for one number on whichever backend this server uses; -1 means that it failed or
// gave no row.
long long RunningServer::count(const std::string& sql) const
{
    if (m_backend == Backend::Postgres)
        return TestPostgres::get().number(m_database, sql);
    return countInDatabase(m_database, sql);
}

// Changes the database behind the server's back, through a separate connection.
bool RunningServer::execute(const std::string& sql) const
{
    if (m_backend == Backend::Postgres)
        return TestPostgres::get().execute(m_database, sql);
    sqlite3* db = nullptr;
    bool done = sqlite3_open(m_database.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite normally hands out a handle even when opening fails, so it is closed in either case.
    sqlite3_close(db);
    return done;
}

std::vector<Backend> allBackends()
{
    return {Backend::Sqlite, Backend::Postgres};
}

// GoogleTest allows only letters, digits and underscores in these names.
std::string backendName(const testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

void PrintTo(Backend backend, std::ostream* os)
{
    *os << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

namespace
{
// Empty when the file is missing or has nothing in it, which the constructor below takes to mean
// that no PostgreSQL runs there.
std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A connection that failed still has to be finished, so it is owned from the moment it is
// returned.
struct ClosePg
{
    void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct ClearPg
{
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};
} // namespace

// Built at the first call and destroyed when the process ends, so tests that use only SQLite never
// start a PostgreSQL.
TestPostgres& TestPostgres::get()
{
    static TestPostgres instance;
    return instance;
}

TestPostgres::TestPostgres()
{
    std::string dir;
    // A folder named in the environment shares one PostgreSQL between test programs; an empty
    // value counts as not set.
    if (const char* shared = std::getenv("TARNCUP_TEST_PG_DIR"); shared && *shared)
        dir = shared;
    if (dir.empty() || readFirstLine(dir + "/port").empty())
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // The name is remembered so that the destructor knows there is something to stop.
        m_ownDir = "/tmp/tarncup-pg-own." + std::to_string(getpid());
        dir = m_ownDir;
        const std::string command = std::string("'") + TARNCUP_SOURCE_DIR +
                                    "/tests/server/pg-cluster' start '" + dir + "' >/dev/null";
        if (std::system(command.c_str()) != 0)
        {
            ADD_FAILURE() << "cannot start a PostgreSQL for the tests (tests/server/pg-cluster)";
            return;
        }
    }
    m_folder = dir;
    // The port and password are files in the cluster's folder, so they can be read only once it
    // has been started.
    m_port = std::atoi(readFirstLine(dir + "/port").c_str());
    m_password = readFirstLine(dir + "/password");
}

TestPostgres::~TestPostgres()
{
    // A shared PostgreSQL is left running, since other test programs may be using it.
    if (!m_ownDir.empty())
    {
        const std::string command =
            std::string("'") + TARNCUP_SOURCE_DIR + "/tests/server/pg-cluster' stop '" + m_ownDir + "'";
        (void)std::system(command.c_str());
    }
}

std::string TestPostgres::conninfo(const std::string& schema) const
{
    std::string text = "host=127.0.0.1 port=" + std::to_string(m_port) +
                       " user=tarncup dbname=postgres password=" + m_password;
    // The search path makes plain table names resolve inside the schema, so the same SQL serves
    // both backends. Without a schema the option is left out, which is what newSchema() needs to
    // create one. The quotes are there because the option contains a space.
    if (!schema.empty())
        text += " options='-c search_path=" + schema + "'";
    return text;
}

std::string TestPostgres::newSchema()
{
    // Process 4711 gets t4711_1, then t4711_2. The process id separates programs that share a
    // cluster, the counter separates servers within one program, and the letter in front makes it
    // a valid name without quotes.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++m_schemas);
    if (!execute("", "CREATE SCHEMA " + name))
        ADD_FAILURE() << "cannot create the schema " << name;
    return name;
}

// Opens a connection for this one query and returns the first column of its first row.
long long TestPostgres::number(const std::string& schema, const std::string& sql) const
{
    std::unique_ptr<PGconn, ClosePg> db(PQconnectdb(conninfo(schema).c_str()));
    if (PQstatus(db.get()) != CONNECTION_OK)
        return -1;
    std::unique_ptr<PGresult, ClearPg> result(PQexec(db.get(), sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) < 1)
        return -1;
    // A null counts as 0, as it does with SQLite: max() over no rows gives one row holding null. A
    // query without any row has already returned -1.
    return PQgetisnull(result.get(), 0, 0) ? 0 : std::atoll(PQgetvalue(result.get(), 0, 0));
}

bool TestPostgres::execute(const std::string& schema, const std::string& sql) const
{
    std::unique_ptr<PGconn, ClosePg> db(PQconnectdb(conninfo(schema).c_str()));
    if (PQstatus(db.get()) != CONNECTION_OK)
        return false;
    std::unique_ptr<PGresult, ClearPg> result(PQexec(db.get(), sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    // A statement such as CREATE or INSERT ends with the first status, one that returns rows with
    // the second; both are success.
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Runs the server program on a free port and returns once its port file can be read, so a test can
// send requests straight away.
ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& args)
{
    const std::string portFile = m_dir.file("port");
    // The harness's own options come first and the test's are added behind them.
    std::vector<std::string> all = {program, "--port", "0", "--port-file", portFile};
    all.insert(all.end(), args.begin(), args.end());
    if (!m_process.start(all, m_dir.file("server.log"), false))
    {
        ADD_FAILURE() << "cannot start " << program;
        return;
    }
    // A server that exits while starting is reaped by exited() and never signalled afterwards: its
    // pid may by then be another process's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_port == 0 && std::chrono::steady_clock::now() < deadline && !m_process.exited())
    {
        std::ifstream(portFile) >> m_port;
        if (m_port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached on a timeout and on an early exit alike; the program's own log is added to say why.
    if (m_port == 0)
        ADD_FAILURE() << "the server did not start: " << log();
}

ServerProcess::~ServerProcess()
{
    (void)stop();
}

// Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS, or -1 when there
// is no process to stop.
int ServerProcess::stop(int signal)
{
    if (!m_process.running() && !m_process.exited())
        return -1;
    (void)m_process.stop(signal, 30);
    return m_process.waitStatus();
}

// Reads the file anew on each call, so it gives what has been written up to now.
std::string ServerProcess::log() const
{
    std::ifstream in(m_dir.file("server.log"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ServerProcess::commandLine() const
{
    // Linux keeps the arguments here with a zero byte after each one. They become spaces so that
    // the whole can be searched as one text. The entry exists only while the process does.
    std::ifstream in("/proc/" + std::to_string(m_process.pid()) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Binds to port 0 to let the system choose, reads the choice back, and closes the socket so that
// the caller's program can bind the port itself. Returns 0 if that fails.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Has to hold the size of the address beforehand, as getsockname() reads it before it writes
    // to it.
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Connects to a local port from a chosen source address, so that one test can look like several
// clients to the other side. Returns the open socket, which the caller has to close, or -1.
int connectFrom(int port, const char* source)
{
    // Close-on-exec keeps the connection from being inherited by programs the tests start, which
    // would hold it open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // Binding before connecting is what fixes the source address; its port is left at 0 for the
    // system to choose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tests the shipped haproxy configuration and not a copy of it: the text is read and only the
// port, the servers and, if asked, the limits per source are changed.
HaproxyProcess::HaproxyProcess(const std::vector<int>& serverPorts, bool perSourceLimits)
{
    std::ifstream in(std::string(TARNCUP_SOURCE_DIR) + "/server/deploy/haproxy.cfg");
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_port = freePort();
    const std::string bind = "bind 127.0.0.1:8642";
    const std::size_t at = config.find(bind);
    const std::size_t servers = config.find("    server quiz1 ");
    // Both places are looked for before anything is edited, so a shipped file that has changed
    // shape fails with a clear message.
    if (at == std::string::npos || servers == std::string::npos)
    {
        ADD_FAILURE() << "server/deploy/haproxy.cfg has no front on 8642 or no servers";
        return;
    }
    // The new port may have more or fewer digits than the old one, which shifts what follows. That
    // is why the servers are searched for again below.
    config.replace(at, bind.size(), "bind 127.0.0.1:" + std::to_string(m_port));
    // All of a test's requests come from loopback and would count as one source, so a test with
    // many of them can have these rules taken out.
    if (!perSourceLimits)
    {
        for (const char* rule : {"    tcp-request connection reject if { sc_conn_cur(0)",
                                 "    http-request deny deny_status 429 if { sc_http_req_rate(0)"})
        {
            // The search text is the start of the rule; the whole line goes, with its line end.
            if (const std::size_t line = config.find(rule); line != std::string::npos)
                config.erase(line, config.find('\n', line) + 1 - line);
            else
                ADD_FAILURE() << "server/deploy/haproxy.cfg has no rule " << rule;
        }
    }
    // The shipped servers' lines give way to ours, in their place: whatever follows them (another
    // section, a later rule) stays as shipped.
    std::size_t serversAt = config.find("    server quiz1 ");
    std::size_t serversEnd = serversAt;
    // Walks over the server lines that follow each other; 11 is the length of the text compared.
    // It stops at the first line of another kind.
    while (config.compare(serversEnd, 11, "    server ") == 0)
    {
        const std::size_t lineEnd = config.find('\n', serversEnd);
        // A last line without a line end reaches to the end of the text, which keeps the position
        // valid for the next comparison.
        serversEnd = lineEnd == std::string::npos ? config.size() : lineEnd + 1;
    }
    config.erase(serversAt, serversEnd - serversAt);
    std::string ours;
    // Ports 5001 and 5002 give the lines quiz1 and quiz2, put where the shipped ones stood.
    for (std::size_t i = 0; i < serverPorts.size(); ++i)
        ours +=
            "    server quiz" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(serverPorts[i]) + "\n";
    config.insert(serversAt, ours);
    writeText(m_dir.file("haproxy.cfg"), config);

    const std::string logFile = m_dir.file("haproxy.log");
    // With -db haproxy stays in the foreground, so the process started here is the one that is
    // stopped later.
    if (!m_process.start({"haproxy", "-db", "-f", m_dir.file("haproxy.cfg")}, logFile, false))
    {
        ADD_FAILURE() << "cannot start haproxy";
        return;
    }
    // Up once the front takes connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        httplib::Client probe("127.0.0.1", m_port);
        probe.set_connection_timeout(1);
        // Any HTTP answer will do, even an error made by haproxy itself: this shows that the front
        // is up, not that a server behind it is.
        if (probe.Get("/api/v1/quiz/ridizoroQuizzes"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream log(logFile);
    ADD_FAILURE() << "haproxy did not start: " << std::string((std::istreambuf_iterator<char>(log)), {});
}

std::string HaproxyProcess::log() const
{
    std::ifstream in(m_dir.file("haproxy.log"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

HaproxyProcess::~HaproxyProcess()
{
    (void)m_process.stop(SIGTERM, 30);
}

// Reads one number from a SQLite file, or -1 if the file cannot be opened, the SQL is wrong or
// there is no row. Opened read-only, so a wrong path is an error and does not create an empty
// database.
long long countInDatabase(const std::string& dbPath, const std::string& sql)
{
    sqlite3* db = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        // Has to come before the close, which would otherwise refuse while a statement is open. A
        // statement that was never prepared is null, and that is allowed here.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}
// Checks that the stored board tables say what the results say, by working the boards out again in
// SQL. Board 0 is the overall one and the others are quiz ids. The caller passes in how to run a
// query, so it works for both backends.
void expectBoardsMatchResults(const std::function<long long(const std::string&)>& count)
{
    // Who a row on a board stands for: an account with all its devices, or a single device without
    // one. The prefixes keep the two kinds of id apart, so player 7 is d:7 and account 7 is f:7.
    const std::string entrant = "case when coalesce(p.facebook_id, '') = '' then 'd:' || cast(p.id as text) "
                                "else 'f:' || p.facebook_id end";
    // On the quiz boards there must be one entry for each quiz and entrant with a result that is
    // not held.
    EXPECT_EQ(
        count("select count(*) from board_entries where board > 0"),
        count("select count(*) from (select r.quiz_id, " + entrant +
              " from results r join players p on p.id = r.player_id where r.held = 0 group by r.quiz_id, " +
              entrant + ") g"));
    // The overall board must have one entry for each entrant in the totals.
    EXPECT_EQ(count("select count(*) from board_entries where board = 0"),
              count("select count(*) from (select " + entrant +
                    " from totals t join players p on p.id = t.player_id group by " + entrant + ") g"));
    // An entry's score must be the best of the entrant's results that are not held. An entry
    // without such a result compares with null and is not counted here; the comparison of the
    // numbers above is what catches it.
    EXPECT_EQ(
        count("select count(*) from board_entries e where e.board > 0 and e.score <> (select max(r.score) "
              "from results r join players p on p.id = r.player_id where r.held = 0 and r.quiz_id = e.board "
              "and " +
              entrant + " = e.entrant)"),
        0);
    // The same for the overall board, where an account with several devices stands with the best
    // of their totals.
    EXPECT_EQ(
        count("select count(*) from board_entries e where e.board = 0 and e.score <> (select max(t.score) "
              "from totals t join players p on p.id = t.player_id where " +
              entrant + " = e.entrant)"),
        0);
    // Scores are counted in bands of 1024 by whole-number division: 2500 falls in band 2, which
    // runs from 2048 to 3071. Each stored count must equal the entries in its band.
    EXPECT_EQ(count("select count(*) from rank_counts c where c.players <> (select count(*) from "
                    "board_entries e where e.board = c.board and e.score / 1024 = c.band)"),
              0);
    // The other direction: the check above starts from the stored bands, so entries whose band has
    // no row at all would go unnoticed there.
    EXPECT_EQ(count("select count(*) from board_entries e where not exists (select 1 from rank_counts c "
                    "where c.board = e.board and c.band = e.score / 1024)"),
              0);
}
} // namespace servertest
