/*
 * Writes the API's JSON and sends it in the encoding a client takes. Answers made per request go
 * through sendJson, which compresses them on the spot, while sendPrepared picks among forms
 * compressed beforehand and can answer 304. Refusals take a shorter way: refuse wraps the message
 * with failureJson, sets the status and logs the reason.
 */
#include "server/routes/JsonAnswer.h"

#include "server/Catalog.h"
#include "server/Compression.h"
#include "server/Log.h"
#include "server/RankLabel.h"
#include "server/Storage.h"
#include "server/http/RequestStream.h"
#include "server/routes/RequestLog.h"

namespace quizserver
{
namespace
{
// Smaller answers gain little from compression.
constexpr std::size_t kCompressFrom = 1024;

struct Keys
{
    const char* score;
    const char* correct;
    const char* rankLabel;
};
Keys keysFor(bool quizKeys)
{
    if (quizKeys)
        return {"quiz_score", "quiz_correct_answers", "quiz_rank_label"};
    return {"sum_score", "sum_correct_answers", "sum_rank_label"};
}
} // namespace

void writeString(JsonWriter& w, const char* key, const std::string& value)
{
    w.Key(key);
    // The length is passed along, so a value with a zero byte inside is written whole.
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void writeStringOrNull(JsonWriter& w, const char* key, const std::string& value)
{
    if (value.empty())
    {
        w.Key(key);
        w.Null();
        return;
    }
    writeString(w, key, value);
}

std::string failureJson(const std::string& message)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("success");
    w.Bool(false);
    writeString(w, "message", message);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The size is tested first: 1023 bytes go out plain whatever the client accepts. sendJson uses
// this same test, so a caller can tell beforehand which form it will try to send.
bool sendsGzip(const std::string& acceptEncoding, std::size_t size)
{
    return size >= kCompressFrom && chooseEncoding(acceptEncoding, false) == Encoding::Gzip;
}

std::shared_ptr<const std::string>
sendJson(const httplib::Request& req, httplib::Response& res, std::string body)
{
    std::string compressed;
    // If compression fails, the body is still intact and goes out plain without the encoding
    // header.
    if (sendsGzip(req.get_header_value("Accept-Encoding"), body.size()) && gzipCompress(body, 6, compressed))
    {
        res.set_header("Content-Encoding", "gzip");
        body = std::move(compressed);
    }
    res.set_header("Vary", "Accept-Encoding");
    auto shared = std::make_shared<const std::string>(std::move(body));
    setSharedContent(res, shared, kJson);
    return shared;
}

// `prepared` must belong to `owner`: the response keeps only `owner` alive and points into it.
void sendPrepared(const httplib::Request& req,
                  httplib::Response& res,
                  const std::shared_ptr<const void>& owner,
                  const PreparedBody& prepared)
{
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("ETag", prepared.etag);
    // Vary and ETag are already set, so a 304 carries them as well; it has no body.
    if (req.has_header("If-None-Match") && etagMatches(req.get_header_value("If-None-Match"), prepared.etag))
    {
        res.status = 304;
        return;
    }
    // Brotli is offered only when a Brotli form exists, so its branch needs no test for an empty
    // body; the gzip branch does, and otherwise the plain form is sent.
    const Encoding encoding =
        chooseEncoding(req.get_header_value("Accept-Encoding"), !prepared.brotli.empty());
    const std::string* body = &prepared.identity;
    if (encoding == Encoding::Brotli)
    {
        res.set_header("Content-Encoding", "br");
        body = &prepared.brotli;
    }
    else if (encoding == Encoding::Gzip && !prepared.gzip.empty())
    {
        res.set_header("Content-Encoding", "gzip");
        body = &prepared.gzip;
    }
    // Shares the owner's reference count but points at the chosen string, so nothing is copied and
    // the bytes last until the send is done.
    setSharedContent(res, std::shared_ptr<const std::string>(owner, body), kJson);
}

void refuse(httplib::Response& res, const std::string& message, int status)
{
    res.status = status;
    res.set_content(failureJson(message), kJson);
    // The message can repeat what a client sent, hence logSafe before it reaches the log.
    note("refused: " + logSafe(message));
}

// Asks the client to wait 60 seconds; unlike a plain refuse, the status itself says that a retry
// makes sense.
void refuseForNow(httplib::Response& res, const std::string& message)
{
    res.set_header("Retry-After", "60");
    refuse(res, message, 429);
}

void writeStanding(JsonWriter& w, const char* key, const Standing& s, bool quizKeys)
{
    const Keys keys = keysFor(quizKeys);
    w.Key(key);
    w.StartObject();
    w.Key(keys.score);
    w.Int64(s.score);
    w.Key(keys.correct);
    w.Int(s.correct_answers);
    writeString(w, keys.rankLabel, rankLabel(s.rank, s.of));
    w.EndObject();
}

// Writes one row as an object without a key, to be placed inside an array the caller has opened. A
// missing picture becomes null, whereas a missing name is replaced, so player 42 reads "Player
// 42".
void writeEntry(JsonWriter& w, const BoardEntry& e, bool quizKeys)
{
    const Keys keys = keysFor(quizKeys);
    w.StartObject();
    // A player who never logged in to Facebook has no name; a numbered one keeps the list readable.
    writeString(
        w, "display_name", e.display_name.empty() ? "Player " + std::to_string(e.player_id) : e.display_name);
    writeStringOrNull(w, "fb_picture_url", e.picture_url);
    w.Key(keys.score);
    w.Int64(e.score);
    w.Key(keys.correct);
    w.Int(e.correct_answers);
    writeString(w, keys.rankLabel, rankLabel(e.rank, e.of));
    w.EndObject();
}
} // namespace quizserver
