/*
 * Follows a request from its start to its log line. beginRequest, note and answered share one
 * thread-local note, so they must run on the same thread and in that order. Requests answered on
 * the event loop or refused at the door bring their own values and leave the note alone. Every
 * finished request is counted in the metrics, and its line goes to either the plain log or the
 * refusal log.
 */
#include "server/routes/RequestLog.h"

#include "server/Metrics.h"
#include "server/RefusalLog.h"

#include <cstdio>
#include <ctime>

namespace quizserver
{
namespace
{
using Clock = std::chrono::steady_clock;

// `start` means something only when `started` is true; otherwise the line goes out without a time.
struct RequestNote
{
    bool started = false;
    Clock::time_point start;
    std::string outcome;
    std::string peer;
};
thread_local RequestNote t_note;

std::string isoNow()
{
    // Written once a second per thread, not once a request.
    thread_local std::time_t last = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != last)
    {
        // gmtime_r fills this local struct, where gmtime would use one that other threads may
        // overwrite.
        std::tm utc{};
        gmtime_r(&now, &utc);
        char written[32];
        std::strftime(written, sizeof written, "%Y-%m-%dT%H:%M:%SZ", &utc);
        text = written;
        last = now;
    }
    return text;
}
} // namespace

void beginRequest(const std::string& peer)
{
    // Replaces the whole note, so an outcome left by an earlier request on this thread cannot
    // reach the new one's line.
    t_note = RequestNote{true, Clock::now(), {}, peer};
}

void note(const std::string& outcome)
{
    // The last call wins. A route that wants to add to an earlier note joins it with noted()
    // first, as answerScoreboard does.
    t_note.outcome = outcome;
}

const std::string& noted()
{
    return t_note.outcome;
}

std::string requestLine(const std::string& peer,
                        const std::string& method,
                        const std::string& path,
                        int status,
                        std::optional<long long> micros,
                        const std::string& outcome)
{
    // An empty field becomes "-", so the later fields keep their position in the line.
    std::string line = isoNow() + " " + logSafe(peer.empty() ? "-" : peer, 64) + " " +
                       logSafe(method.empty() ? "-" : method, 16) + " " + logSafe(path.empty() ? "-" : path) +
                       " " + std::to_string(status);
    // Whole milliseconds and one digit, cut rather than rounded: 12390 gives 12, then 390 / 100 =
    // 3, so "12.3ms".
    if (micros)
        line += " " + std::to_string(*micros / 1000) + "." + std::to_string(*micros % 1000 / 100) + "ms";
    if (!outcome.empty())
        line += " " + logSafe(outcome);
    return line;
}

std::string httpDateNow()
{
    // Fixed English names, as HTTP dates require; strftime's would follow the locale. tm_wday
    // counts from Sunday and tm_mon from January, both from 0, so they index these directly.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    thread_local std::time_t last = -1;
    thread_local std::string written;
    const std::time_t now = std::time(nullptr);
    if (now == last)
        return written;
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    std::snprintf(text,
                  sizeof text,
                  "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[utc.tm_wday],
                  utc.tm_mday,
                  kMonths[utc.tm_mon],
                  utc.tm_year + 1900,
                  utc.tm_hour,
                  utc.tm_min,
                  utc.tm_sec);
    written = text;
    last = now;
    return written;
}

RequestLog::RequestLog(LogSink& log, RefusalLog& refusals, Metrics& metrics)
    : m_log(log)
    , m_refusals(refusals)
    , m_metrics(metrics)
{
}

void RequestLog::answered(const httplib::Request& req, const httplib::Response& res)
{
    std::optional<long long> micros;
    if (t_note.started)
        micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t_note.start).count();
    // The library's address is preferred; the one given to beginRequest fills in when it is empty.
    write(req.remote_addr.empty() ? t_note.peer : req.remote_addr,
          req.method,
          req.path,
          res.status,
          micros,
          t_note.outcome);
    // Cleared so that a later request logged here without beginRequest shows neither this one's
    // time nor its outcome.
    t_note = RequestNote{};
}

void RequestLog::answeredOnLoop(const std::string& peer,
                                const std::string& method,
                                const std::string& path,
                                int status,
                                long long micros,
                                const std::string& outcome)
{
    // Counted in addition to the record that write() makes.
    m_metrics.answeredOnLoop();
    write(peer, method, path, status, micros, outcome);
}

void RequestLog::write(const std::string& peer,
                       const std::string& method,
                       const std::string& path,
                       int status,
                       std::optional<long long> micros,
                       const std::string& outcome)
{
    // The metrics take seconds: 2500 micros become 0.0025, and an unknown time counts as 0.
    m_metrics.record(path, status, static_cast<double>(micros.value_or(0)) / 1e6, outcome);
    const std::string line = requestLine(peer, method, path, status, micros, outcome);
    // rfind from position 0 tests for a prefix. It also catches refusals whose status is below
    // 400.
    if (status >= 400 || outcome.rfind("refused: ", 0) == 0)
        m_refusals.write(std::to_string(status) + " " + logSafe(outcome, 100), line);
    else
        m_log(line);
}

void RequestLog::refusedAtDoor(const std::string& peer,
                               const std::string& method,
                               const std::string& path,
                               int status,
                               const std::string& message)
{
    // `message` comes without the "refused: " prefix. It is added for the metrics and the line,
    // but not for the text that repeats are told by.
    m_metrics.record(path, status, 0, "refused: " + message);
    m_refusals.write(std::to_string(status) + " " + message,
                     requestLine(peer, method, path, status, std::nullopt, "refused: " + message));
}
} // namespace quizserver
