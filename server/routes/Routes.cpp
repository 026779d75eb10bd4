/*
 * Ties the server's addresses to the functions that answer them. The library calls handlers with a
 * request and a response, so each route is wrapped to receive the shared context as well. An API
 * address is registered for both GET and POST, one leading to the route and the other to a
 * refusal.
 */
#include "server/routes/Routes.h"

#include "game/app/Globals.h"
#include "server/pages/Pages.h"
#include "server/routes/Download.h"
#include "server/routes/Health.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/QuestionReport.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"
#include "server/routes/ScoreSave.h"
#include "server/routes/Scoreboard.h"

#include <string>

namespace quizserver
{
namespace
{
using Answer = void (*)(RouteContext&, const httplib::Request&, httplib::Response&);

httplib::Server::Handler bound(RouteContext& ctx, Answer answer)
{
    // `ctx` is captured by reference, the function pointer by value.
    return [&ctx, answer](const httplib::Request& req, httplib::Response& res) { answer(ctx, req, res); };
}

// The handler keeps the bare pointer, so `method` must outlive it; the string literals passed
// below do.
httplib::Server::Handler wrongMethod(const char* method)
{
    return [method](const httplib::Request&, httplib::Response& res)
    { refuse(res, std::string("this address takes ") + method, 405); };
}
} // namespace

void installRoutes(httplib::Server& http, RouteContext& ctx)
{
    http.Get("/healthz", bound(ctx, answerHealth));
    http.Get("/metrics", bound(ctx, answerMetrics));

    // Names are joined on without a slash. answerQuickly builds two of these addresses the same
    // way, so a renamed one must change there too.
    const std::string base = Globals::kQuizApiPath;
    http.Get(base + "ridizoroQuizzes", bound(ctx, answerDownload));
    http.Post(base + "score/save", bound(ctx, answerScoreSave));
    http.Get(base + "scoreboard", bound(ctx, answerScoreboard));
    http.Post(base + "question/report", bound(ctx, answerQuestionReport));
    // The argument is the method the address does take, so a POST here is told "GET".
    http.Post(base + "ridizoroQuizzes", wrongMethod("GET"));
    http.Get(base + "score/save", wrongMethod("POST"));
    http.Post(base + "scoreboard", wrongMethod("GET"));
    http.Get(base + "question/report", wrongMethod("POST"));
}

void installPages(httplib::Server& http, RouteContext& ctx)
{
    // Leaves the page addresses unregistered. answerScoreSave tests the same setting before it
    // offers a link to a page.
    if (!ctx.config.pages.enabled)
        return;
    // Values are matched by position, so their order matters. The lambda puts a page's outcome in
    // the note that the routes use.
    pages::installPages(http,
                        {&ctx.catalog,
                         &ctx.storage,
                         ctx.config.boardSize,
                         ctx.config.pages.imageUrl,
                         ctx.publicUrl,
                         [](const std::string& outcome) { note(outcome); }});
}
} // namespace quizserver
