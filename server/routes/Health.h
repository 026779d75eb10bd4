#pragma once

#include "server/Httplib.h"

namespace quizserver
{
struct RouteContext;

// GET /healthz, for the load balancer: 200 "ok" while results can be stored, 503 with the reason
// when the database cannot be reached or takes no writes.
void answerHealth(RouteContext& ctx, const httplib::Request& req, httplib::Response& res);
// GET /metrics, for the operator: the process's counts in Prometheus' text format.
void answerMetrics(RouteContext& ctx, const httplib::Request& req, httplib::Response& res);
} // namespace quizserver
