#pragma once

#include "server/Httplib.h"
#include "server/Log.h"

#include <chrono>
#include <optional>
#include <string>

namespace quizserver
{
class Metrics;
class RefusalLog;

// What a route says about the request it answered ("stored quiz 3 score 900", "refused: ..."),
// kept for the request's log line. One per request thread: the logger runs on the thread that
// answered, after the answer is written.
void beginRequest(const std::string& peer);
void note(const std::string& outcome);
[[nodiscard]] const std::string& noted();

// One request's log line, of fixed fields only: time, peer, method, path, status, time taken and
// the outcome, each cut to its own length, so no request can make its line longer or split it.
[[nodiscard]] std::string requestLine(const std::string& peer,
                                      const std::string& method,
                                      const std::string& path,
                                      int status,
                                      std::optional<long long> micros,
                                      const std::string& outcome);

// The Date header: the game holds quiz release dates against the server's clock rather than the
// device's, which a player can set.
[[nodiscard]] std::string httpDateNow();

// Writes each answered request's line and counts it in the metrics. Refusals come as fast as a
// client can send them: their lines go through the refusal log, which counts repeated ones rather
// than writing them all. Borrows everything.
class RequestLog
{
public:
    RequestLog(LogSink& log, RefusalLog& refusals, Metrics& metrics);

    // For the library's logger: the request just answered on this thread.
    void answered(const httplib::Request& req, const httplib::Response& res);
    // A request the event loop answered itself (QuickAnswers.h), taking `micros`.
    void answeredOnLoop(const std::string& peer,
                        const std::string& method,
                        const std::string& path,
                        int status,
                        long long micros,
                        const std::string& outcome);
    // A request refused before it reached a route (no time taken is known).
    void refusedAtDoor(const std::string& peer,
                       const std::string& method,
                       const std::string& path,
                       int status,
                       const std::string& message);

private:
    void write(const std::string& peer,
               const std::string& method,
               const std::string& path,
               int status,
               std::optional<long long> micros,
               const std::string& outcome);

    LogSink& m_log;
    RefusalLog& m_refusals;
    Metrics& m_metrics;
};
} // namespace quizserver
