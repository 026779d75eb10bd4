#pragma once

#include "server/Httplib.h"

namespace quizserver
{
struct RouteContext;

// POST question/report: the questions a device reports as wrong or unclear.
void answerQuestionReport(RouteContext& ctx, const httplib::Request& req, httplib::Response& res);
} // namespace quizserver
