/*
 * Serves two addresses, the quiz download and the scoreboard, from what is already in memory. The
 * path picks one of two helpers, which look up a prepared body and fill `answer` with headers,
 * outcome and shared bytes. Each `return false` comes before the first write to `answer`, so a
 * request left to its route starts with an untouched one; keep that order when adding a check.
 */
#include "server/routes/QuickAnswers.h"

#include "game/app/Globals.h"
#include "server/Catalog.h"
#include "server/Compression.h"
#include "server/Form.h"
#include "server/Upload.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"

#include <climits>
#include <map>
#include <string>

namespace quizserver
{
namespace
{
bool answerDownload(RouteContext& ctx, const QuickRequest& request, QuickAnswer& answer)
{
    // Holding the shared pointer keeps this catalog and its prepared bodies alive while they are
    // used here.
    std::shared_ptr<const Catalog> current = ctx.catalog.currentWithoutWaiting();
    if (!current)
        return false;
    const PreparedBody& prepared = current->download();
    answer.headers.emplace_back("Date", httpDateNow());
    answer.headers.emplace_back("Vary", "Accept-Encoding");
    answer.headers.emplace_back("ETag", prepared.etag);
    // A 304 has no body, so this leaves before Content-Type and the encoding are chosen. Date,
    // Vary and ETag are already added and go out with it.
    if (request.hasIfNoneMatch && etagMatches(std::string(request.ifNoneMatch), prepared.etag))
    {
        answer.status = 304;
        answer.outcome = "not modified";
        return true;
    }
    // The plain body is the fallback: when gzip is chosen but none was prepared, `body` stays here
    // and no Content-Encoding is sent.
    const std::string* body = &prepared.identity;
    switch (chooseEncoding(std::string(request.acceptEncoding), !prepared.brotli.empty()))
    {
    case Encoding::Brotli:
        answer.headers.emplace_back("Content-Encoding", "br");
        body = &prepared.brotli;
        break;
    case Encoding::Gzip:
        if (!prepared.gzip.empty())
        {
            answer.headers.emplace_back("Content-Encoding", "gzip");
            body = &prepared.gzip;
        }
        break;
    case Encoding::Identity:
        break;
    }
    answer.headers.emplace_back("Content-Type", kJson);
    answer.outcome = std::to_string(current->questions().size()) + " questions";
    if (prepared.file)
    {
        answer.file = prepared.file->fd();
        answer.fileAt = prepared.offsetOf(body);
    }
    // The pointer refers to the body but owns the whole catalog, so the bytes stay valid until the
    // answer lets go of them, without a copy. `current` is moved away here, which is why the
    // question count is read above.
    answer.share(std::shared_ptr<const std::string>(std::move(current), body));
    return true;
}

bool answerBoard(RouteContext& ctx, const QuickRequest& request, QuickAnswer& answer)
{
    std::map<std::string, std::string> fields;
    std::string error;
    // Reading with [] adds a missing field as "", so absent and empty count the same. A Facebook
    // token means a board with friends, which is not kept whole.
    if (!parseForm(request.query, fields, error) || !fields["fb_access_token"].empty())
        return false;
    const std::string& device = fields["device_token"];
    const std::string& type = fields["type"];
    if (!device.empty() && !validDeviceToken(device))
        return false;
    int quizId = 0;
    if (type == "quiz")
    {
        long long id = 0;
        // count() comes first because [] would create the key. The INT_MAX bound makes the cast
        // below fit.
        if (!fields.count("quiz_id") || !parsePlainInt(fields["quiz_id"], INT_MAX, id))
            return false;
        quizId = static_cast<int>(id);
        const std::shared_ptr<const Catalog> current = ctx.catalog.currentWithoutWaiting();
        if (!current || (quizId > 0 && !current->quiz(quizId)))
            return false;
    }
    else if (type != "all")
        return false;
    BoardCache::KeptAnswer kept;
    // "type=quiz&quiz_id=0" and "type=all" both arrive with id 0; the second argument tells them
    // apart, as their JSON keys differ.
    if (!ctx.boards.findAnswer(quizId, type == "quiz", device, kept))
        return false;
    const std::string_view head = kBoardAnswerHead;
    // The size tested is that of the whole body: a head of 20 bytes, scores of 3000 and a rest of
    // 80 count as 3100.
    if (sendsGzip(std::string(request.acceptEncoding), head.size() + kept.scores->size() + kept.rest->size()))
    {
        if (!kept.gzip)
            return false; // made by a request thread, once, for the next ones
        answer.headers.emplace_back("Content-Encoding", "gzip");
        answer.share(std::move(kept.gzip));
    }
    else
    {
        // Sent in three pieces: head, shared scores, rest. Joined in this order they are the body
        // that answerScoreboard cut up.
        answer.before = head;
        answer.share(std::move(kept.scores));
        answer.after = *kept.rest;
    }
    answer.headers.emplace_back("Content-Type", kJson);
    answer.headers.emplace_back("Date", httpDateNow());
    answer.headers.emplace_back("Vary", "Accept-Encoding");
    answer.outcome = quizId > 0 ? "quiz " + std::to_string(quizId) : "all";
    return true;
}
} // namespace

bool answerQuickly(RouteContext& ctx, const QuickRequest& request, QuickAnswer& answer)
{
    static const std::string download = std::string(Globals::kQuizApiPath) + "ridizoroQuizzes";
    static const std::string board = std::string(Globals::kQuizApiPath) + "scoreboard";
    // Longer addresses are refused before routing (QuizServer.cpp).
    if (request.target.size() > ctx.config.maxTargetBytes)
        return false;
    if (request.path == download)
        return answerDownload(ctx, request, answer);
    if (request.path == board)
        return answerBoard(ctx, request, answer);
    return false;
}
} // namespace quizserver
