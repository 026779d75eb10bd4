/*
 * Gathers the player's unsent question reports into one form post and settles them in the reply
 * callback. A reply that is neither accepted nor a missing address marks and logs nothing here, so
 * those reports are not recorded as sent.
 */
#include "game/sync/QuestionReportUpload.h"

#include "engine/base/Log.h"
#include "engine/services/Http.h"
#include "engine/services/Services.h"
#include "game/store/QuestionReport.h"
#include "game/store/User.h"
#include "game/sync/ServerApi.h"

#include <vector>

bool sendQuestionReports(const std::string& baseUrl,
                         const User& user,
                         const engine::HttpOwner& owner,
                         std::function<void()> onNoSuchAddress)
{
    const std::vector<QuestionReport> reports = QuestionReport::getAllUnsent(user.id);
    if (reports.empty())
        return false;
    // The two lists serve different sides: a report with id 7 on question 42 sends 42 to the
    // server and later marks 7 locally.
    std::vector<int> questionIds;
    std::vector<int> reportIds;
    for (const QuestionReport& report : reports)
    {
        questionIds.push_back(report.question_id);
        reportIds.push_back(report.id);
    }
    auto* request = new engine::HttpRequest();
    request->setRequestType(engine::HttpRequest::Type::POST);
    request->setUrl(ServerApi::questionReportUrl(baseUrl));
    request->setRequestData(ServerApi::questionReportForm(user.device_id, questionIds));
    request->setTag("question report");
    request->setMaxResponseBytes(ServerApi::kMaxReplyBodyBytes);
    request->setOwner(owner);
    // The ids are captured by value because the callback must not depend on this function's
    // locals, which end when it returns.
    request->setResponseCallback(
        [reportIds, onNoSuchAddress = std::move(onNoSuchAddress)](engine::HttpClient*,
                                                                  engine::HttpResponse* response)
        {
            const ServerApi::QuestionReportReply reply =
                ServerApi::readQuestionReport(ServerApi::fromHttp(response));
            if (reply.accepted)
            {
                QuestionReport::markSent(reportIds);
                engine::log("The quiz server took %zu question report(s)", reportIds.size());
            }
            else if (reply.noSuchAddress)
            {
                engine::log("The quiz server takes no question reports; they stay on the device until the "
                            "next launch");
                // Calling an empty std::function throws, so a caller may pass none.
                if (onNoSuchAddress)
                    onNoSuchAddress();
            }
        });
    engine::http().send(request);
    request->release();
    // True means a request was handed over, not that the server accepted it.
    return true;
}
