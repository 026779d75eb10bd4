#include "server/routes/Scoreboard.h"

#include "server/Catalog.h"
#include "server/Form.h"
#include "server/Upload.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quizserver
{
void answerScoreboard(RouteContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    const std::size_t mark = req.target.find('?');
    const std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
    std::map<std::string, std::string> fields;
    std::string error;
    if (!parseForm(query, fields, error))
        return refuse(res, error);
    const std::string device = fields["device_token"];
    const std::string token = fields["fb_access_token"];
    const std::string type = fields["type"];
    if (!device.empty() && !validDeviceToken(device))
        return refuse(res, "device_token is not 1 to 128 printable characters");
    if (!validFacebookToken(token))
        return refuse(res, "fb_access_token is not a token");
    int quizId = 0;
    if (type == "quiz")
    {
        long long id = 0;
        if (!fields.count("quiz_id") || !parsePlainInt(fields["quiz_id"], INT_MAX, id))
            return refuse(res, "type=quiz needs a quiz_id");
        quizId = static_cast<int>(id);
        if (quizId > 0 && !ctx.catalog.current()->quiz(quizId))
            return refuse(res, "there is no quiz " + std::to_string(quizId));
    }
    else if (type != "all")
        return refuse(res, "type must be quiz or all");
    // The keys follow the kind asked for, the rows the quiz id: "type=quiz&quiz_id=0" is the
    // overall board under "quiz_" keys, which is how a reader of one-quiz boards reads it.
    const bool quizKeys = type == "quiz";

    const std::optional<FacebookIdentity> identity = ctx.identityOf(token, req);
    // Linking here as well as on upload lets a player who logged in after playing appear among
    // their friends straight away.
    if (identity && !device.empty())
    {
        const PlayerIdentity player = playerOf(device, identity);
        if (!storable(player))
            return refuse(res, kNotUtf8);
        // A new device beyond its account's share is linked at a later look, or its first upload.
        const RouteContext::Admission admission = ctx.admitDevice(req, device, identity);
        if (admission == RouteContext::Admission::Failed ||
            (admission == RouteContext::Admission::Admitted && !ctx.storage.notePlayer(player)))
            return refuse(res, "the leaderboard could not be read; try again later", 500);
        ctx.boards.playerNoted(fingerprintOf(player));
    }

    BoardScope everyone;
    everyone.quiz_id = quizId;
    std::vector<BoardEntry> globalEntries;
    std::vector<BoardEntry> friendEntries;
    std::optional<Standing> myGlobal;
    std::optional<Standing> myFriends;
    // The ticket is taken before anything is read, so that a result stored meanwhile keeps what
    // is read here out of the kept boards and answers.
    BoardCache::Ticket ticket;
    std::shared_ptr<const std::string> globalScores = ctx.boards.find(quizId, quizKeys, ticket);
    bool ok = device.empty() || ctx.storage.standing(device, everyone, myGlobal);
    // A device with a result held for review sees it on its board, which is then its own; every
    // other reader shares the board's kept top.
    const bool ownBoard = myGlobal && myGlobal->held;
    if (ownBoard)
        globalScores = nullptr;
    ok = ok && (globalScores || ctx.storage.board(everyone, ctx.config.boardSize, globalEntries));
    if (identity)
    {
        const BoardScope friends = friendsScope(quizId, *identity);
        ok = ok && ctx.storage.board(friends, ctx.config.boardSize, friendEntries);
        ok = ok && (device.empty() || ctx.storage.standing(device, friends, myFriends));
    }
    if (!ok)
        return refuse(res, "the leaderboard could not be read; try again later", 500);
    if (ownBoard)
        showHeldToItsDevice(globalEntries, *myGlobal, ctx.config.boardSize);
    if (myFriends)
        showHeldToItsDevice(friendEntries, *myFriends, ctx.config.boardSize);
    if (!globalScores)
    {
        rapidjson::StringBuffer rendered;
        JsonWriter list(rendered);
        list.StartArray();
        for (const BoardEntry& e : globalEntries)
            writeEntry(list, e, quizKeys);
        list.EndArray();
        globalScores = std::make_shared<const std::string>(rendered.GetString(), rendered.GetSize());
        if (!ownBoard)
            ctx.boards.keep(ticket, globalScores);
    }

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("success");
    w.Bool(true);
    w.Key("global_scores");
    w.RawValue(globalScores->data(), globalScores->size(), rapidjson::kArrayType);
    w.Key("friend_scores");
    w.StartArray();
    for (const BoardEntry& e : friendEntries)
        writeEntry(w, e, quizKeys);
    if (identity)
        for (const FacebookFriend& f : identity->invitable)
        {
            w.StartObject();
            writeStringOrNull(w, "display_name", f.name);
            writeStringOrNull(w, "fb_picture_url", f.picture_url);
            w.Key("fb_invitable");
            w.Bool(true);
            w.EndObject();
        }
    w.EndArray();
    if (myGlobal)
        writeStanding(w, "my_global_score", *myGlobal, quizKeys);
    if (myFriends)
        writeStanding(w, "my_friends_score", *myFriends, quizKeys);
    w.EndObject();
    std::string body(buffer.GetString(), buffer.GetSize());
    // A look without Facebook is the same for every reader of this device until a result changes
    // the board: kept whole, for the event loop to answer the next one (QuickAnswers.h).
    std::shared_ptr<const std::string> rest;
    const std::string_view head = kBoardAnswerHead;
    if (!ownBoard && !identity && token.empty() && body.compare(0, head.size(), head) == 0 &&
        body.compare(head.size(), globalScores->size(), *globalScores) == 0)
        rest = std::make_shared<const std::string>(body.substr(head.size() + globalScores->size()));
    const std::shared_ptr<const std::string> sent = sendJson(req, res, std::move(body));
    if (rest)
        ctx.boards.keepAnswer(
            ticket,
            device,
            {globalScores, rest, res.get_header_value("Content-Encoding") == "gzip" ? sent : nullptr});
    if (noted().empty())
        note(quizId > 0 ? "quiz " + std::to_string(quizId) : "all");
    else
        note(noted() + (quizId > 0 ? ", quiz " + std::to_string(quizId) : ", all"));
}
} // namespace quizserver
