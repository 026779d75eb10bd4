#pragma once

#include "server/Httplib.h"

namespace quizserver
{
struct RouteContext;

// GET scoreboard: one quiz's board or the totals', everyone's (kept for a moment and shared by
// every reader) and the player's friends', with the player's own standing in each.
void answerScoreboard(RouteContext& ctx, const httplib::Request& req, httplib::Response& res);
} // namespace quizserver
