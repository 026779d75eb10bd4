/*
 * Answers the health check and the metrics request from the state of the storage and the process's
 * counters.
 */
#include "server/routes/Health.h"

#include "server/Metrics.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"

namespace quizserver
{
void answerHealth(RouteContext& ctx, const httplib::Request&, httplib::Response& res)
{
    const bool reached = ctx.storage.reachable();
    // Writing is tried only when the database was reached, so the answer names the first thing
    // that failed.
    const bool up = reached && ctx.storage.writable();
    res.status = up ? 200 : 503;
    res.set_content(up        ? "ok\n"
                    : reached ? "the database takes no writes: results cannot be stored\n"
                              : "the database cannot be reached\n",
                    "text/plain; charset=utf-8");
    note(up ? "healthy" : reached ? "database takes no writes" : "database unreachable");
}

void answerMetrics(RouteContext& ctx, const httplib::Request&, httplib::Response& res)
{
    long long stored = -1;
    // Reset because a failed call may have changed it; -1 stands for "not known", and the other
    // counts are still sent.
    if (!ctx.storage.storedResults(stored))
        stored = -1;
    res.set_content(ctx.metrics.text(stored), "text/plain; version=0.0.4; charset=utf-8");
}
} // namespace quizserver
