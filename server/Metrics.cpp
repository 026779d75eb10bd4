/*
 * Counts answered requests and writes the counts out in the Prometheus text format. record reduces
 * a path to an endpoint label and a refusal to a reason, then updates the counters, the histogram
 * buckets and the sum under one mutex. text holds the same mutex while it writes, so a request is
 * seen in all of these or in none.
 */
#include "server/Metrics.h"

#include "game/app/Globals.h"

#include <cstdio>

namespace quizserver
{
namespace
{
// Gives labels from a fixed set, so made-up paths cannot add time series without end. The API
// names must match the whole rest of the path: "scoreboard" followed by anything more falls
// through to "other".
std::string endpointOf(const std::string& path)
{
    // Asked for every request: the API's addresses are made once.
    static const std::string base = Globals::kQuizApiPath;
    if (path.compare(0, base.size(), base) == 0)
        for (const char* known : {"ridizoroQuizzes", "score/save", "scoreboard", "question/report"})
            if (path.compare(base.size(), std::string::npos, known) == 0)
                return known;
    if (path == "/healthz" || path == "/metrics")
        return path.substr(1);
    // The public pages, by kind: a result's address names the result, which is no label.
    if (path.rfind("/results/", 0) == 0)
        return "result_page";
    if (path.rfind("/boards", 0) == 0)
        return "boards";
    return "other";
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}
} // namespace

// The status decides first; the message is searched only for statuses not handled above it. These
// searches depend on the wording of the messages: a reworded one falls through to a later reason,
// at the end "malformed". "is already stored" is tested before the "quiz " prefix, so a message
// with both counts as different_result.
std::string Metrics::refusalReason(int status, const std::string& message)
{
    if (status == 404)
        return "not_found";
    if (status == 405)
        return "wrong_method";
    if (status == 413 || status == 414)
        return "too_large";
    if (status == 429)
        return "too_many";
    if (status >= 500)
        return "server_failure";
    if (contains(message, "is already stored"))
        return "different_result";
    if (contains(message, "there is no quiz"))
        return "unknown_quiz";
    // The checks of an upload's answers name the quiz first ("quiz 3: ...").
    if (message.rfind("quiz ", 0) == 0)
        return "answers_refused";
    return "malformed";
}

void Metrics::record(const std::string& path, int status, double seconds, const std::string& outcome)
{
    const std::string endpoint = endpointOf(path);
    // An outcome marked "refused: " counts even with status 200. A health check with another
    // status is counted among the requests but not as a refusal, unless its outcome is marked so.
    const bool refused = outcome.rfind("refused: ", 0) == 0 || (status != 200 && endpoint != "healthz");
    // 9 is the length of "refused: ", cut off so that the prefix tests in refusalReason see the
    // start of the message itself.
    const std::string reason =
        refused ? refusalReason(status, outcome.substr(outcome.rfind("refused: ", 0) == 0 ? 9 : 0)) : "";
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests[{endpoint, status}];
    if (refused)
        ++m_refusals[reason];
    // Buckets are cumulative, as the format wants: a request of 0.3 seconds adds one to each
    // bucket whose bound is 0.3 or more. One slower than the largest bound appears only in
    // m_count.
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (seconds <= kBounds[i])
            ++m_buckets[i];
    ++m_count;
    m_sum += seconds;
}

std::string Metrics::text(long long storedResults) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    out += "# HELP tarncup_requests_total Requests answered, by endpoint and HTTP status.\n";
    out += "# TYPE tarncup_requests_total counter\n";
    // Label values are written without escaping, which holds as long as endpointOf and
    // refusalReason return only their own plain words.
    for (const auto& [key, count] : m_requests)
        out += "tarncup_requests_total{endpoint=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    out += "# HELP tarncup_refusals_total Requests refused, by reason.\n";
    out += "# TYPE tarncup_refusals_total counter\n";
    for (const auto& [reason, count] : m_refusals)
        out += "tarncup_refusals_total{reason=\"" + reason + "\"} " + std::to_string(count) + "\n";
    out += "# HELP tarncup_request_duration_seconds Time from a request's arrival to its answer.\n";
    out += "# TYPE tarncup_request_duration_seconds histogram\n";
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        out += "tarncup_request_duration_seconds_bucket{le=\"" + number(kBounds[i]) + "\"} " +
               std::to_string(m_buckets[i]) + "\n";
    // The +Inf bucket takes in every request, so it is m_count itself and equals the _count line
    // below.
    out += "tarncup_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_count) + "\n";
    out += "tarncup_request_duration_seconds_sum " + number(m_sum) + "\n";
    out += "tarncup_request_duration_seconds_count " + std::to_string(m_count) + "\n";
    out += "# HELP tarncup_requests_answered_on_loop_total Requests answered from a ready answer without a "
           "request thread.\n";
    out += "# TYPE tarncup_requests_answered_on_loop_total counter\n";
    out += "tarncup_requests_answered_on_loop_total " + std::to_string(m_onLoop.load()) + "\n";
    // A negative number leaves the gauge out altogether, while 0 is reported as a count.
    if (storedResults >= 0)
    {
        out += "# HELP tarncup_stored_results Results kept in the database, over all quizzes.\n";
        out += "# TYPE tarncup_stored_results gauge\n";
        out += "tarncup_stored_results " + std::to_string(storedResults) + "\n";
    }
    return out;
}
} // namespace quizserver
