#pragma once

#include "server/http/QuickAnswer.h"

namespace quizserver
{
struct RouteContext;

// The answers the event loop gives without a request thread: the question download from the
// prepared collection, and a look at a board without Facebook that is kept whole (BoardCache).
// Each is the answer the route itself gives, byte for byte; anything else, or anything that would
// need the database or a wait, is left to the route. Notes its outcome in `answer`.
[[nodiscard]] bool answerQuickly(RouteContext& ctx, const QuickRequest& request, QuickAnswer& answer);
} // namespace quizserver
