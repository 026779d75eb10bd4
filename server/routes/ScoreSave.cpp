/*
 * Takes a played result from form to stored record and answers with the player's standing. Checks
 * of the content come first, then the rate limits, then the Facebook identity and the place for a
 * new device, and storage is written last. After the save the kept boards are told before the
 * ranks are read. A failure past that point changes the answer but does not undo the save.
 */
#include "server/routes/ScoreSave.h"

#include "server/Catalog.h"
#include "server/Form.h"
#include "server/RankLabel.h"
#include "server/Upload.h"
#include "server/pages/Pages.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"

#include <ctime>
#include <map>
#include <string>

namespace quizserver
{
void answerScoreSave(RouteContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> fields;
    std::string error;
    Upload upload;
    // readUpload runs only on a form that parsed; whichever of the two fails has put its reason in
    // `error`.
    if (!parseForm(req.body, fields, error) || !readUpload(fields, upload, error))
        return refuse(res, error);
    // The buckets come after the checks that cost nothing, so a malformed flood makes no keys.
    const std::shared_ptr<const Catalog> current = ctx.catalog.current();
    CheckedResult checked;
    // Checked against the server's clock. The score used from here on is the one in `checked`.
    if (!checkUpload(upload, *current, static_cast<long long>(std::time(nullptr)), checked, error))
        return refuse(res, "quiz " + std::to_string(upload.quiz_id) + ": " + error);
    // The address is tried first, so an upload refused here takes nothing from the device's own
    // bucket.
    if (ctx.limitsAddress(req) && !ctx.addressUploads.take(ctx.clientKey(req)))
        return refuseForNow(res, "too many uploads from this address; send them again later");
    if (!ctx.deviceUploads.take(upload.device_token))
        return refuseForNow(res, "too many uploads from this device; send them again later");

    // Placed after the limits, so a refused flood causes no token lookups. Without an identity the
    // result is still stored, under the device alone.
    const std::optional<FacebookIdentity> identity = ctx.identityOf(upload.fb_access_token, req);
    const PlayerIdentity player = playerOf(upload.device_token, identity);
    if (!storable(player))
        return refuse(res, kNotUtf8);
    switch (ctx.admitDevice(req, upload.device_token, identity))
    {
    case RouteContext::Admission::Admitted:
        break;
    case RouteContext::Admission::TooManyNew:
        return refuseForNow(res, "too many new devices from this network or account; send it again later");
    case RouteContext::Admission::Failed:
        return refuse(res, "the result could not be stored; send it again later", 500);
    }
    // The answers are kept as sent, beside the checked score. An empty held_for means the result
    // is not held for review.
    const ResultRecord record{upload.quiz_id,
                              checked.score,
                              checked.correct_answers,
                              upload.answers,
                              heldFor(upload, ctx.reviewLine())};
    const SaveOutcome outcome = ctx.storage.saveResult(player, record);
    if (outcome == SaveOutcome::Failed)
        return refuse(res, "the result could not be stored; send it again later", 500);
    // Just a newly stored result can change a board; a repeat or a conflict leaves the kept ones
    // valid.
    if (outcome == SaveOutcome::Stored)
        ctx.boards.resultStored(upload.quiz_id);
    // A conflicting result passes here too: its score is refused below, but the player's name or
    // picture may have changed.
    if (identity && outcome != SaveOutcome::Failed)
        ctx.boards.playerNoted(fingerprintOf(player));
    if (outcome == SaveOutcome::Conflict)
        return refuse(res,
                      "a different result for quiz " + std::to_string(upload.quiz_id) +
                          " is already stored for this device");

    BoardScope everyone;
    everyone.quiz_id = upload.quiz_id;
    // Each stays empty when there is no standing to show, and its key is then left out of the
    // answer.
    std::optional<Standing> global;
    std::optional<Standing> friends;
    // Read where the result was written: a replica may not have it yet.
    if (!ctx.storage.standing(upload.device_token, everyone, global, ReadFrom::Primary) ||
        (identity &&
         !ctx.storage.standing(
             upload.device_token, friendsScope(upload.quiz_id, *identity), friends, ReadFrom::Primary)))
        return refuse(res, "the result is stored, but the ranks could not be read", 500);

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("success");
    w.Bool(true);
    // A resent result counts as success, so a device that lost the first answer can send again and
    // still get its ranks.
    writeString(w, "message", outcome == SaveOutcome::Stored ? "stored" : "already stored");
    if (global)
        writeStanding(w, "my_global_score", *global, true);
    if (friends)
        writeStanding(w, "my_friends_score", *friends, true);
    // The page of this result, which the game then shares; an older server sends none.
    std::string shareToken;
    // An empty std::function throws when called, so it is tested first. Pages turned off, no
    // function or an unknown address all end as "".
    const std::string base = ctx.config.pages.enabled && ctx.publicUrl ? ctx.publicUrl() : "";
    if (!base.empty() &&
        ctx.storage.shareTokenOf(upload.device_token, upload.quiz_id, shareToken, ReadFrom::Primary))
    {
        // The link is an extra: without a token or a URL the answer still reports success and
        // leaves out share_url.
        const std::string url = pages::resultUrl(base, shareToken);
        if (!url.empty())
            writeString(w, "share_url", url);
    }
    w.EndObject();
    sendJson(req, res, std::string(buffer.GetString(), buffer.GetSize()));
    const std::string rank = global ? " " + rankLabel(global->rank, global->of) : "";
    // Gives, for example, "stored quiz 3 score 900", then the rank if there is one and ", held for
    // review" if it applies. The choices need their parentheses, as + binds tighter than ?:.
    note(std::string(outcome == SaveOutcome::Stored ? "stored" : "already stored") + " quiz " +
         std::to_string(upload.quiz_id) + " score " + std::to_string(checked.score) + rank +
         (record.held_for.empty() ? "" : ", held for review"));
}
} // namespace quizserver
