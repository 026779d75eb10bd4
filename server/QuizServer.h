#pragma once

#include "server/Log.h"
#include "server/ServerConfig.h"

#include <memory>

namespace quizserver
{
class CatalogSource;
class FacebookResolver;
class Storage;

// The quiz API over HTTP, below "/api/v1/quiz/": the question download ("ridizoroQuizzes"), the
// score upload ("score/save") and the leaderboards ("scoreboard"). Every answer is a JSON object
// with "success"; a request the server refuses gets "success": false and a "message" saying why
// (status 200 when the request reached its endpoint, so the game's log shows the message; an HTTP
// error status for an unknown path, a wrong method, an oversized request or a storage failure).
// One log line per request, without its query text or body, which carry the tokens.
class QuizServer
{
public:
    // Borrows everything; each must outlive the server. `facebook` may be null: no Facebook
    // identities, so no friends leaderboards.
    QuizServer(ServerConfig config,
               CatalogSource& catalog,
               Storage& storage,
               const FacebookResolver* facebook,
               LogSink log);
    ~QuizServer();
    QuizServer(const QuizServer&) = delete;
    QuizServer& operator=(const QuizServer&) = delete;

    // Binds the listening socket. False, with the reason in `error`, when the address or port
    // cannot be had.
    [[nodiscard]] bool bind(std::string& error);
    // The port bound (the chosen one when the configuration asked for 0).
    [[nodiscard]] int port() const;
    // Serves on the calling thread until stop().
    void run();
    // Serves on a thread of its own until stop() or destruction.
    void start();
    // Ends serving: run() returns once the requests in progress are answered. Safe from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace quizserver
