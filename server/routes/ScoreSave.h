#pragma once

#include "server/Httplib.h"

namespace quizserver
{
struct RouteContext;

// POST score/save: a played quiz's result, checked against the rule that scored it, limited per
// device and address, stored (or held for review), and answered with the player's ranks.
void answerScoreSave(RouteContext& ctx, const httplib::Request& req, httplib::Response& res);
} // namespace quizserver
