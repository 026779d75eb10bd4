#pragma once

#include "server/Httplib.h"

namespace quizserver
{
struct RouteContext;

// Every route of the server on `http`: the operator's (/healthz, /metrics) and the quiz API's below
// Globals::kQuizApiPath, each also under its other method, which gets a clear refusal (405) rather
// than "no such address". The handlers borrow `ctx`, which must outlive `http`'s serving.
void installRoutes(httplib::Server& http, RouteContext& ctx);

// The public result pages and leaderboards (pages/Pages.h), unless the configuration turns them
// off, with the routes' catalog, storage and public address and their outcome on the log line.
void installPages(httplib::Server& http, RouteContext& ctx);
} // namespace quizserver
