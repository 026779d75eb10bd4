#include "ServerHarness.h"

#include "game/play/Scoring.h"
#include "server/Httplib.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace servertest
{
namespace
{
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string questionText(int id, int difficulty)
{
    const std::string n = std::to_string(id);
    return "q " + n + " d" + std::to_string(difficulty) + "\nQuestion " + n + "?\n- Wrong " + n +
           " a\n* Right " + n + "\n- Wrong " + n + " b\n- Wrong " + n + " c\n\n";
}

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

int fixtureQuestionCount(int quizId)
{
    return quizId == 1 ? 4 : quizId == 2 ? 3 : 16;
}

void writeFixtureContent(const std::string& folder)
{
    writeText(folder + "/stage-1.quiz", quizText(1, "stage", 1, 4, 2, {11, 12, 13, 14}));
    writeText(folder + "/stage-2.quiz", quizText(2, "stage", 2, 3, 2, {21, 22, 23}));
    std::vector<int> shootout;
    for (int q = 301; q <= 316; ++q)
        shootout.push_back(q);
    writeText(folder + "/shootout-1.quiz", quizText(3, "shootout", 1, 16, 0, shootout));
}

std::map<int, QuestionAnswer> answerLog(int quizId, const std::vector<Answer>& answers)
{
    std::map<int, QuestionAnswer> log;
    for (const Answer& a : answers)
    {
        const int points = Scoring::calculateScore(static_cast<unsigned long>(a.time_ms),
                                                   a.correct,
                                                   fixtureDifficulty(a.question_id),
                                                   fixtureQuestionCount(quizId));
        const int position = static_cast<int>(log.size());
        log[position] = QuestionAnswer(1, 1, a.question_id, a.correct, a.time_ms, points);
    }
    return log;
}

std::string devToken(const std::string& userId)
{
    return "dev." + userId + ".0123456789abcdef0123456789abcdef";
}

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

std::string messageOf(const ServerApi::Response& response)
{
    rapidjson::Document doc;
    doc.Parse(response.body.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("message") || !doc["message"].IsString())
        return {};
    return doc["message"].GetString();
}

RunningServer::RunningServer()
    : RunningServer(Options{})
{
}

RunningServer::RunningServer(Options options)
{
    const quizserver::LogSink log = [this](const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_log.push_back(line);
    };
    std::string contentDir = options.contentDir;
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
        writeText(m_dir.file("friends.json"), options.friendsGraph);
        if (!m_facebook.loadGraph(m_dir.file("friends.json"), error))
            ADD_FAILURE() << error;
    }
    m_dbPath = options.dbPath.empty() ? m_dir.file("results.db") : options.dbPath;
    m_storage = std::make_unique<quizserver::SqliteStorage>(log);
    if (!m_storage->open(m_dbPath, error))
        ADD_FAILURE() << error;
    quizserver::ServerConfig config;
    config.port = 0;
    m_server = std::make_unique<quizserver::QuizServer>(config, *m_catalog, *m_storage, &m_facebook, log);
    if (!m_server->bind(error))
        ADD_FAILURE() << error;
    m_server->start();
}

RunningServer::~RunningServer()
{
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
    const std::size_t hostEnd = url.find('/', url.find("//") + 2);
    return url.substr(hostEnd);
}
} // namespace

ServerApi::Response RunningServer::download() const
{
    return httpGet(port(), pathOf(ServerApi::questionsUrl(baseUrl())));
}

ServerApi::Response RunningServer::upload(int quizId,
                                          const std::string& device,
                                          const std::string& fbToken,
                                          const std::map<int, QuestionAnswer>& answers) const
{
    return uploadForm(ServerApi::scoreUploadForm(quizId, device, fbToken, answers));
}

ServerApi::Response RunningServer::uploadForm(const std::string& form) const
{
    return httpPost(port(), pathOf(ServerApi::scoreSaveUrl(baseUrl())), form);
}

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

std::vector<std::string> RunningServer::logLines() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

std::vector<std::string> RunningServer::logLinesAtLeast(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logLines().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return logLines();
}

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
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}
} // namespace servertest
