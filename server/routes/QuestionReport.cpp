/*
 * Takes a device's report of questions, checks all of it, then applies the limits per address and
 * per device, and stores it in one call. A bad id refuses the whole report before anything is
 * saved.
 */
#include "server/routes/QuestionReport.h"

#include "server/Catalog.h"
#include "server/Form.h"
#include "server/Upload.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quizserver
{
// A device's reports of questions it finds wrong or unclear: "device_token=...&question_ids=1,2".
// Only questions the server serves are taken, and at most a few dozen at once, which is more than a
// player reports between two launches.
void answerQuestionReport(RouteContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    constexpr std::size_t kMostQuestions = 64;
    std::map<std::string, std::string> fields;
    std::string error;
    if (!parseForm(req.body, fields, error))
        return refuse(res, error);
    const std::string device = fields["device_token"];
    if (!validDeviceToken(device))
        return refuse(res, "device_token is missing or not a device token");
    // One collection is held for the whole list, so a change of questions halfway cannot split the
    // check.
    const std::shared_ptr<const Catalog> current = ctx.catalog.current();
    std::vector<int> ids;
    const std::string& list = fields["question_ids"];
    // For "1,2" the items start at 0 and 2, and the next start, 4, lies past the size of 3 and
    // ends the loop. The "<=" gives an empty list or a trailing comma one more, empty item, which
    // is put to the parser like any other.
    for (std::size_t start = 0; start <= list.size();)
    {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        long long id = 0;
        if (!parsePlainInt(list.substr(start, comma - start), 1'000'000'000, id))
            return refuse(res, "question_ids must be question ids separated by commas");
        // The limit of 1,000,000,000 passed to the parser lies within a 32-bit int, so the cast
        // keeps the id.
        if (!current->question(static_cast<int>(id)))
            return refuse(res, "question " + std::to_string(id) + " is not served here");
        // A repeated id is kept once and does not count towards the limit: 64 different ids pass,
        // the 65th is refused.
        if (std::find(ids.begin(), ids.end(), static_cast<int>(id)) == ids.end())
            ids.push_back(static_cast<int>(id));
        if (ids.size() > kMostQuestions)
            return refuse(res, "more than " + std::to_string(kMostQuestions) + " questions in one report");
        start = comma + 1;
    }
    // The limits come after the checks, so a malformed report uses up none of a device's or an
    // address's allowance.
    if (ctx.limitsAddress(req) && !ctx.addressReports.take(ctx.clientKey(req)))
        return refuseForNow(res, "too many reports from this address; send them again later");
    if (!ctx.deviceReports.take(device))
        return refuseForNow(res, "too many reports from this device; send them again later");
    if (!ctx.storage.saveQuestionReports(device, ids))
        return refuse(res, "the reports could not be stored; send them again later", 500);
    sendJson(req, res, R"({"success":true,"message":"stored"})");
    note("stored " + std::to_string(ids.size()) + " question report(s)");
}
} // namespace quizserver
