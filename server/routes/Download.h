#pragma once

#include "server/Httplib.h"

namespace quizserver
{
struct RouteContext;

// GET ridizoroQuizzes: the question collection as served now, prepared once per collection (ETag,
// gzip and Brotli), or 304 when the game already has it.
void answerDownload(RouteContext& ctx, const httplib::Request& req, httplib::Response& res);
} // namespace quizserver
