/*
 * Answers the question download from the current collection's prepared body.
 */
#include "server/routes/Download.h"

#include "server/Catalog.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"

#include <memory>
#include <string>

namespace quizserver
{
void answerDownload(RouteContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const std::shared_ptr<const Catalog> current = ctx.catalog.current();
    // The collection is passed as owner too, so its bytes stay alive while being sent, even if a
    // newer one takes over.
    sendPrepared(req, res, current, current->download());
    note(res.status == 304 ? "not modified" : std::to_string(current->questions().size()) + " questions");
}
} // namespace quizserver
