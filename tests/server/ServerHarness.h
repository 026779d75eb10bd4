#pragma once

#include "game/store/QuestionAnswer.h"
#include "game/sync/ServerApi.h"
#include "server/Catalog.h"
#include "server/FacebookResolver.h"
#include "server/QuizServer.h"
#include "server/SqliteStorage.h"
#include "support/TempDir.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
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

// The whole server in the test's process on 127.0.0.1 and a free port: the fixture content (or the
// given folder), a fresh SQLite file, the development Facebook resolver with an optional graph.
class RunningServer
{
public:
    struct Options
    {
        std::string contentDir;      // "" for the fixture content
        std::string correctionsPath; // "" for none
        std::string friendsGraph;    // JSON text of the friends graph, "" for none
        std::string dbPath;          // "" for a fresh file in the server's own folder
    };
    RunningServer();
    explicit RunningServer(Options options);
    ~RunningServer();

    [[nodiscard]] int port() const { return m_server->port(); }
    // "http://127.0.0.1:<port>/api/v1/quiz/", what the game's BASE_URL would be.
    [[nodiscard]] std::string baseUrl() const;
    [[nodiscard]] const std::string& dbPath() const { return m_dbPath; }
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
    std::string m_dbPath;
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<quizserver::CatalogSource> m_catalog;
    std::unique_ptr<quizserver::SqliteStorage> m_storage;
    quizserver::DevFacebookResolver m_facebook;
    std::unique_ptr<quizserver::QuizServer> m_server;
};

// A number from the results file, for checks the HTTP answers cannot make ("stored once").
[[nodiscard]] long long countInDatabase(const std::string& dbPath, const std::string& sql);
} // namespace servertest
