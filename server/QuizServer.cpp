#include "server/QuizServer.h"

#include "game/app/Globals.h"
#include "server/BoardCache.h"
#include "server/Catalog.h"
#include "server/ClientAddress.h"
#include "server/Compression.h"
#include "server/Connections.h"
#include "server/FacebookResolver.h"
#include "server/Form.h"
#include "server/Httplib.h"
#include "server/Metrics.h"
#include "server/RankLabel.h"
#include "server/RefusalLog.h"
#include "server/ReviewQueue.h"
#include "server/Storage.h"
#include "server/Upload.h"
#include "server/UploadLimiter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

namespace quizserver
{
namespace
{
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using Clock = std::chrono::steady_clock;

// With the charset named, the library leaves the body alone (it compresses only "application/json"
// itself, and with Brotli at its slowest setting on every request); sendJson compresses instead.
constexpr const char* kJson = "application/json; charset=utf-8";
// Smaller answers gain little from compression.
constexpr std::size_t kCompressFrom = 1024;

// What one request thread knows about the request it is answering, for its log line. The logger
// runs on the thread that answered, after the answer is written.
struct RequestNote
{
    bool started = false;
    Clock::time_point start;
    std::string outcome;
    std::string peer;
};
thread_local RequestNote t_note;

void note(const std::string& outcome)
{
    t_note.outcome = outcome;
}

void writeString(JsonWriter& w, const char* key, const std::string& value)
{
    w.Key(key);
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

// Answers `body`, gzipped on the fly when the client takes it and the body is worth it. The bytes
// are handed to the connection as they are, not copied into the library's answer.
void sendJson(const httplib::Request& req, httplib::Response& res, std::string body)
{
    std::string compressed;
    if (chooseEncoding(req.get_header_value("Accept-Encoding"), false) == Encoding::Gzip &&
        body.size() >= kCompressFrom && gzipCompress(body, 6, compressed))
    {
        res.set_header("Content-Encoding", "gzip");
        body = std::move(compressed);
    }
    res.set_header("Vary", "Accept-Encoding");
    setSharedContent(res, std::make_shared<const std::string>(std::move(body)), kJson);
}

// Answers the prepared body (the same for everybody, compressed once) in the encoding the client
// takes, from the bytes `owner` keeps, without a copy; or 304 when the client already has it.
void sendPrepared(const httplib::Request& req,
                  httplib::Response& res,
                  const std::shared_ptr<const void>& owner,
                  const PreparedBody& prepared)
{
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("ETag", prepared.etag);
    if (req.has_header("If-None-Match") && etagMatches(req.get_header_value("If-None-Match"), prepared.etag))
    {
        res.status = 304;
        return;
    }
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
    setSharedContent(res, std::shared_ptr<const std::string>(owner, body), kJson);
}

// A refusal the game reads as "success": false, with the reason in its log.
void refuse(httplib::Response& res, const std::string& message, int status = 200)
{
    res.status = status;
    res.set_content(failureJson(message), kJson);
    note("refused: " + logSafe(message));
}

// A refusal the client should send again later.
void refuseForNow(httplib::Response& res, const std::string& message)
{
    res.set_header("Retry-After", "60");
    refuse(res, message, 429);
}

// The keys of a leaderboard kind: "quiz_" for one quiz, "sum_" for the totals.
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

std::string isoNow();

// One request's log line, of fixed fields only: time, peer, method, path, status, time taken and
// the outcome, each cut to its own length, so no request can make its line longer or split it.
std::string requestLine(const std::string& peer,
                        const std::string& method,
                        const std::string& path,
                        int status,
                        std::optional<long long> micros,
                        const std::string& outcome)
{
    std::string line = isoNow() + " " + logSafe(peer.empty() ? "-" : peer, 64) + " " +
                       logSafe(method.empty() ? "-" : method, 16) + " " + logSafe(path.empty() ? "-" : path) +
                       " " + std::to_string(status);
    if (micros)
        line += " " + std::to_string(*micros / 1000) + "." + std::to_string(*micros % 1000 / 100) + "ms";
    if (!outcome.empty())
        line += " " + logSafe(outcome);
    return line;
}

std::string isoNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The Date header: the game holds quiz release dates against the server's clock rather than the
// device's, which a player can set.
std::string httpDateNow()
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    std::snprintf(text,
                  sizeof text,
                  "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[utc.tm_wday],
                  utc.tm_mday,
                  kMonths[utc.tm_mon],
                  utc.tm_year + 1900,
                  utc.tm_hour,
                  utc.tm_min,
                  utc.tm_sec);
    return text;
}

bool loopback(const std::string& address)
{
    return address.compare(0, 4, "127.") == 0 || address == "::1" ||
           address.compare(0, 11, "::ffff:127.") == 0;
}

} // namespace

struct QuizServer::Impl
{
    ServerConfig config;
    CatalogSource& catalog;
    Storage& storage;
    const FacebookResolver* facebook;
    LogSink log;
    RefusalLog refusals;
    EventServer http;
    UploadLimiter deviceUploads;
    UploadLimiter addressUploads;
    UploadLimiter deviceReports;
    UploadLimiter addressReports;
    UploadLimiter newDevicesByAddress;
    UploadLimiter newDevicesByAccount;
    BoardCache boards;
    Metrics metrics;
    std::optional<StaticSite> site;
    int port = 0;
    socket_t listening = INVALID_SOCKET;
    std::thread thread;

    Impl(ServerConfig c, CatalogSource& cat, Storage& s, const FacebookResolver* fb, LogSink l)
        : config(std::move(c))
        , catalog(cat)
        , storage(s)
        , facebook(fb)
        , log(std::move(l))
        , refusals(log)
        , http(
              doorLimits(config),
              [this](const DoorRefusal& r) { return refusedAtDoor(r); },
              [](const std::string& peer) {
                  t_note = RequestNote{true, Clock::now(), {}, peer};
              })
        , deviceUploads(config.uploadBurstPerDevice, config.uploadsPerMinutePerDevice)
        , addressUploads(config.uploadBurstPerAddress, config.uploadsPerMinutePerAddress)
        , deviceReports(config.uploadBurstPerDevice, config.uploadsPerMinutePerDevice)
        , addressReports(config.uploadBurstPerAddress, config.uploadsPerMinutePerAddress)
        , newDevicesByAddress(config.newDeviceBurstPerAddress, config.newDevicesPerHourPerAddress / 60)
        , newDevicesByAccount(config.newDeviceBurstPerAccount, config.newDevicesPerHourPerAccount / 60)
        , boards(std::chrono::milliseconds(config.boardCacheMilliseconds))
    {
    }

    static DoorLimits doorLimits(const ServerConfig& c)
    {
        DoorLimits limits;
        limits.workers = c.threads;
        limits.maxConnections = c.maxConnections;
        limits.maxConnectionsPerClient = c.maxConnectionsPerClient;
        limits.maxReadingPerClient = c.maxReadingPerClient;
        limits.trustedProxies = c.trustedProxies;
        limits.maxHeadBytes = c.maxHeadBytes;
        limits.maxHeaderLines = c.maxHeaderLines;
        limits.maxBodyBytes = c.maxBodyBytes;
        limits.requestDeadlineMs = c.requestDeadlineSeconds * 1000;
        limits.idleTimeoutMs = c.keepAliveSeconds * 1000;
        return limits;
    }

    // A request refused before it reached a route: its log line and the body of its answer.
    std::string refusedAtDoor(const DoorRefusal& r)
    {
        metrics.record(r.path, r.status, 0, "refused: " + r.message);
        refusals.write(
            std::to_string(r.status) + " " + r.message,
            requestLine(r.peer, r.method, r.path, r.status, std::nullopt, "refused: " + r.message));
        return failureJson(r.message);
    }

    void setUp();
    void download(const httplib::Request& req, httplib::Response& res);
    void save(const httplib::Request& req, httplib::Response& res);
    void scoreboard(const httplib::Request& req, httplib::Response& res);
    void questionReport(const httplib::Request& req, httplib::Response& res);
    void logRequest(const httplib::Request& req, const httplib::Response& res);
    // Where players reach this server, for the pages' links; "" when not known.
    std::string publicUrl() const;

    // The key per-client limits count by (an IPv6 client by its /64), and whether this client is
    // counted at all.
    static std::string clientKey(const httplib::Request& req)
    {
        return quizserver::clientKey(req.remote_addr);
    }
    bool limitsAddress(const httplib::Request& req) const
    {
        return config.limitLoopbackAddresses || !loopback(req.remote_addr);
    }
    ReviewLine reviewLine() const { return {config.reviewMeanRightAnswerMs, config.reviewFromRightAnswers}; }

    enum class Admission
    {
        Admitted,
        TooManyNew,
        Failed,
    };
    // A device the server has not seen takes a place from its address's and its account's
    // buckets of new devices; a known one passes.
    Admission admitDevice(const httplib::Request& req,
                          const std::string& device,
                          const std::optional<FacebookIdentity>& identity)
    {
        bool known = false;
        if (!storage.knownDevice(device, known))
            return Admission::Failed;
        if (known)
            return Admission::Admitted;
        if (identity && !newDevicesByAccount.take(identity->user_id))
            return Admission::TooManyNew;
        if (limitsAddress(req) && !newDevicesByAddress.take(clientKey(req)))
            return Admission::TooManyNew;
        return Admission::Admitted;
    }

    // The identity of a Facebook token, or nullopt (with a note) when there is none.
    std::optional<FacebookIdentity> identityOf(const std::string& token, const httplib::Request& req)
    {
        if (token.empty())
            return std::nullopt;
        if (!facebook)
        {
            note("facebook off");
            return std::nullopt;
        }
        std::optional<FacebookIdentity> identity = facebook->resolveFor(token, clientKey(req));
        if (!identity)
            note("facebook token not recognised");
        return identity;
    }

    static PlayerIdentity playerOf(const std::string& device, const std::optional<FacebookIdentity>& identity)
    {
        PlayerIdentity player;
        player.device_token = device;
        if (identity)
        {
            player.facebook_id = identity->user_id;
            player.display_name = identity->name;
            player.picture_url = identity->picture_url;
        }
        return player;
    }

    // Names come from Facebook in every script; they are kept and sent on as UTF-8, so a name (or
    // id, or picture address) that is not is refused rather than stored and served broken.
    static bool storable(const PlayerIdentity& player)
    {
        return validUtf8(player.device_token) && validUtf8(player.facebook_id) &&
               validUtf8(player.display_name) && validUtf8(player.picture_url);
    }
    static constexpr const char* kNotUtf8 = "the Facebook profile's name or picture is not UTF-8";

    static std::string fingerprintOf(const PlayerIdentity& p)
    {
        return p.device_token + '\0' + p.facebook_id + '\0' + p.display_name + '\0' + p.picture_url;
    }

    static BoardScope friendsScope(int quizId, const FacebookIdentity& identity)
    {
        BoardScope scope;
        scope.quiz_id = quizId;
        scope.friendsOnly = true;
        scope.facebook_ids = identity.friend_ids;
        scope.facebook_ids.push_back(identity.user_id);
        return scope;
    }
};

void QuizServer::Impl::setUp()
{
    // The connections, their deadlines and the limits on a request's head and body are the event
    // loop's (Connections.h); the library handles each request once it has arrived whole.
    http.set_payload_max_length(config.maxBodyBytes);
    http.set_socket_options(
        [this](socket_t socket)
        {
            // Not the library's SO_REUSEPORT: with it a second server on a port in use binds
            // too and takes half the connections. SO_REUSEADDR only lets a restart bind past
            // the last run's closing connections.
            const int reuse = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            // An answer goes out as headers, then body; without this the body waits for the
            // client's delayed acknowledgement (40 ms on Linux). Accepted sockets inherit it.
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            listening = socket;
        });
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res)
        {
            res.set_header("Date", httpDateNow());
            if (req.target.size() > config.maxTargetBytes)
            {
                refuse(res,
                       "the address is longer than " + std::to_string(config.maxTargetBytes) + " bytes",
                       414);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res)
        {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string message = res.status == 404   ? "no such address"
                                        : res.status == 413 ? "the request body is too large"
                                        : res.status == 414 ? "the address is too long"
                                        : res.status == 400 ? "the request is not well-formed HTTP"
                                                            : "the request failed";
            res.set_content(failureJson(message), kJson);
            note(message);
            return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep)
        {
            std::string what = "unknown";
            try
            {
                std::rethrow_exception(ep);
            }
            catch (const std::exception& e)
            {
                what = e.what();
            }
            catch (...)
            {
            }
            refuse(res, "the server failed to answer; try again later", 500);
            // On the request's own line, not one of its own.
            note("internal error: " + logSafe(what, 100));
        });
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res)
                    { logRequest(req, res); });

    // For the operator and the load balancer, beside the quiz API.
    http.Get("/healthz",
             [this](const httplib::Request&, httplib::Response& res)
             {
                 const bool reached = storage.reachable();
                 const bool up = reached && storage.writable();
                 res.status = up ? 200 : 503;
                 res.set_content(up        ? "ok\n"
                                 : reached ? "the database takes no writes: results cannot be stored\n"
                                           : "the database cannot be reached\n",
                                 "text/plain; charset=utf-8");
                 note(up ? "healthy" : reached ? "database takes no writes" : "database unreachable");
             });
    http.Get("/metrics",
             [this](const httplib::Request&, httplib::Response& res)
             {
                 long long stored = -1;
                 if (!storage.storedResults(stored))
                     stored = -1;
                 res.set_content(metrics.text(stored), "text/plain; version=0.0.4; charset=utf-8");
             });

    const std::string base = Globals::kQuizApiPath;
    http.Get(base + "ridizoroQuizzes",
             [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
    http.Post(base + "score/save",
              [this](const httplib::Request& req, httplib::Response& res) { save(req, res); });
    http.Get(base + "scoreboard",
             [this](const httplib::Request& req, httplib::Response& res) { scoreboard(req, res); });
    http.Post(base + "question/report",
              [this](const httplib::Request& req, httplib::Response& res) { questionReport(req, res); });
    // The other method on a known address gets a clear refusal rather than "no such address".
    const auto wrongMethod = [](const char* method)
    {
        return [method](const httplib::Request&, httplib::Response& res)
        { refuse(res, std::string("this address takes ") + method, 405); };
    };
    http.Post(base + "ridizoroQuizzes", wrongMethod("GET"));
    http.Get(base + "score/save", wrongMethod("POST"));
    http.Post(base + "scoreboard", wrongMethod("GET"));
    http.Get(base + "question/report", wrongMethod("POST"));

    if (!config.web.root.empty())
    {
        std::string error;
        site = StaticSite::open(config.web.root, error);
        if (!site)
            log(error);
    }
    installWebSite(http, site ? &*site : nullptr, config.web.corsOrigins, base);
    if (config.pages.enabled)
        pages::installPages(http,
                            {&catalog,
                             &storage,
                             config.boardSize,
                             config.pages.imageUrl,
                             [this] { return publicUrl(); },
                             [](const std::string& outcome) { note(outcome); }});
}

std::string QuizServer::Impl::publicUrl() const
{
    std::string url = config.pages.publicUrl;
    if (url.empty() && port > 0 && config.listen != "0.0.0.0" && config.listen != "::" &&
        !config.listen.empty())
        url = "http://" +
              (config.listen.find(':') != std::string::npos ? "[" + config.listen + "]" : config.listen) +
              ":" + std::to_string(port);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

void QuizServer::Impl::logRequest(const httplib::Request& req, const httplib::Response& res)
{
    std::optional<long long> micros;
    if (t_note.started)
        micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t_note.start).count();
    metrics.record(req.path, res.status, static_cast<double>(micros.value_or(0)) / 1e6, t_note.outcome);
    const std::string line = requestLine(req.remote_addr.empty() ? t_note.peer : req.remote_addr,
                                         req.method,
                                         req.path,
                                         res.status,
                                         micros,
                                         t_note.outcome);
    // Refusals come as fast as a client can send them: repeated ones are counted, not all written.
    if (res.status >= 400 || t_note.outcome.rfind("refused: ", 0) == 0)
        refusals.write(std::to_string(res.status) + " " + logSafe(t_note.outcome, 100), line);
    else
        log(line);
    t_note = RequestNote{};
}

void QuizServer::Impl::download(const httplib::Request& req, httplib::Response& res)
{
    const std::shared_ptr<const Catalog> current = catalog.current();
    sendPrepared(req, res, current, current->download());
    note(res.status == 304 ? "not modified" : std::to_string(current->questions().size()) + " questions");
}

void QuizServer::Impl::save(const httplib::Request& req, httplib::Response& res)
{
    std::map<std::string, std::string> fields;
    std::string error;
    Upload upload;
    if (!parseForm(req.body, fields, error) || !readUpload(fields, upload, error))
        return refuse(res, error);
    // The buckets come after the checks that cost nothing, so a malformed flood makes no keys.
    const std::shared_ptr<const Catalog> current = catalog.current();
    CheckedResult checked;
    if (!checkUpload(upload, *current, static_cast<long long>(std::time(nullptr)), checked, error))
        return refuse(res, "quiz " + std::to_string(upload.quiz_id) + ": " + error);
    if (limitsAddress(req) && !addressUploads.take(clientKey(req)))
        return refuseForNow(res, "too many uploads from this address; send them again later");
    if (!deviceUploads.take(upload.device_token))
        return refuseForNow(res, "too many uploads from this device; send them again later");

    const std::optional<FacebookIdentity> identity = identityOf(upload.fb_access_token, req);
    const PlayerIdentity player = playerOf(upload.device_token, identity);
    if (!storable(player))
        return refuse(res, kNotUtf8);
    switch (admitDevice(req, upload.device_token, identity))
    {
    case Admission::Admitted:
        break;
    case Admission::TooManyNew:
        return refuseForNow(res, "too many new devices from this network or account; send it again later");
    case Admission::Failed:
        return refuse(res, "the result could not be stored; send it again later", 500);
    }
    const ResultRecord record{upload.quiz_id,
                              checked.score,
                              checked.correct_answers,
                              upload.answers,
                              heldFor(upload, reviewLine())};
    const SaveOutcome outcome = storage.saveResult(player, record);
    if (outcome == SaveOutcome::Failed)
        return refuse(res, "the result could not be stored; send it again later", 500);
    if (outcome == SaveOutcome::Stored)
        boards.resultStored(upload.quiz_id);
    if (identity && outcome != SaveOutcome::Failed)
        boards.playerNoted(fingerprintOf(player));
    if (outcome == SaveOutcome::Conflict)
        return refuse(res,
                      "a different result for quiz " + std::to_string(upload.quiz_id) +
                          " is already stored for this device");

    BoardScope everyone;
    everyone.quiz_id = upload.quiz_id;
    std::optional<Standing> global;
    std::optional<Standing> friends;
    // Read where the result was written: a replica may not have it yet.
    if (!storage.standing(upload.device_token, everyone, global, ReadFrom::Primary) ||
        (identity &&
         !storage.standing(
             upload.device_token, friendsScope(upload.quiz_id, *identity), friends, ReadFrom::Primary)))
        return refuse(res, "the result is stored, but the ranks could not be read", 500);

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("success");
    w.Bool(true);
    writeString(w, "message", outcome == SaveOutcome::Stored ? "stored" : "already stored");
    if (global)
        writeStanding(w, "my_global_score", *global, true);
    if (friends)
        writeStanding(w, "my_friends_score", *friends, true);
    // The page of this result, which the game then shares; an older server sends none.
    std::string shareToken;
    const std::string base = config.pages.enabled ? publicUrl() : "";
    if (!base.empty() &&
        storage.shareTokenOf(upload.device_token, upload.quiz_id, shareToken, ReadFrom::Primary))
    {
        const std::string url = pages::resultUrl(base, shareToken);
        if (!url.empty())
            writeString(w, "share_url", url);
    }
    w.EndObject();
    sendJson(req, res, std::string(buffer.GetString(), buffer.GetSize()));
    const std::string rank = global ? " " + rankLabel(global->rank, global->of) : "";
    note(std::string(outcome == SaveOutcome::Stored ? "stored" : "already stored") + " quiz " +
         std::to_string(upload.quiz_id) + " score " + std::to_string(checked.score) + rank +
         (record.held_for.empty() ? "" : ", held for review"));
}

// A device's reports of questions it finds wrong or unclear: "device_token=...&question_ids=1,2".
// Only questions the server serves are taken, and at most a few dozen at once, which is more than a
// player reports between two launches.
void QuizServer::Impl::questionReport(const httplib::Request& req, httplib::Response& res)
{
    constexpr std::size_t kMostQuestions = 64;
    std::map<std::string, std::string> fields;
    std::string error;
    if (!parseForm(req.body, fields, error))
        return refuse(res, error);
    const std::string device = fields["device_token"];
    if (!validDeviceToken(device))
        return refuse(res, "device_token is missing or not a device token");
    const std::shared_ptr<const Catalog> current = catalog.current();
    std::vector<int> ids;
    const std::string& list = fields["question_ids"];
    for (std::size_t start = 0; start <= list.size();)
    {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        long long id = 0;
        if (!parsePlainInt(list.substr(start, comma - start), 1'000'000'000, id))
            return refuse(res, "question_ids must be question ids separated by commas");
        if (!current->question(static_cast<int>(id)))
            return refuse(res, "question " + std::to_string(id) + " is not served here");
        if (std::find(ids.begin(), ids.end(), static_cast<int>(id)) == ids.end())
            ids.push_back(static_cast<int>(id));
        if (ids.size() > kMostQuestions)
            return refuse(res, "more than " + std::to_string(kMostQuestions) + " questions in one report");
        start = comma + 1;
    }
    if (limitsAddress(req) && !addressReports.take(clientKey(req)))
        return refuseForNow(res, "too many reports from this address; send them again later");
    if (!deviceReports.take(device))
        return refuseForNow(res, "too many reports from this device; send them again later");
    if (!storage.saveQuestionReports(device, ids))
        return refuse(res, "the reports could not be stored; send them again later", 500);
    sendJson(req, res, R"({"success":true,"message":"stored"})");
    note("stored " + std::to_string(ids.size()) + " question report(s)");
}

void QuizServer::Impl::scoreboard(const httplib::Request& req, httplib::Response& res)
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
        if (quizId > 0 && !catalog.current()->quiz(quizId))
            return refuse(res, "there is no quiz " + std::to_string(quizId));
    }
    else if (type != "all")
        return refuse(res, "type must be quiz or all");
    // The keys follow the kind asked for, the rows the quiz id: "type=quiz&quiz_id=0" is the
    // overall board under "quiz_" keys, which is how a reader of one-quiz boards reads it.
    const bool quizKeys = type == "quiz";

    const std::optional<FacebookIdentity> identity = identityOf(token, req);
    // Linking here as well as on upload lets a player who logged in after playing appear among
    // their friends straight away.
    if (identity && !device.empty())
    {
        const PlayerIdentity player = playerOf(device, identity);
        if (!storable(player))
            return refuse(res, kNotUtf8);
        // A new device beyond its account's share is linked at a later look, or its first upload.
        const Admission admission = admitDevice(req, device, identity);
        if (admission == Admission::Failed ||
            (admission == Admission::Admitted && !storage.notePlayer(player)))
            return refuse(res, "the leaderboard could not be read; try again later", 500);
        boards.playerNoted(fingerprintOf(player));
    }

    BoardScope everyone;
    everyone.quiz_id = quizId;
    std::vector<BoardEntry> globalEntries;
    std::vector<BoardEntry> friendEntries;
    std::optional<Standing> myGlobal;
    std::optional<Standing> myFriends;
    bool ok = device.empty() || storage.standing(device, everyone, myGlobal);
    // A device with a result held for review sees it on its board, which is then its own; every
    // other reader shares the board's kept top.
    const bool ownBoard = myGlobal && myGlobal->held;
    BoardCache::Ticket ticket;
    std::shared_ptr<const std::string> globalScores =
        ownBoard ? nullptr : boards.find(quizId, quizKeys, ticket);
    ok = ok && (globalScores || storage.board(everyone, config.boardSize, globalEntries));
    if (identity)
    {
        const BoardScope friends = friendsScope(quizId, *identity);
        ok = ok && storage.board(friends, config.boardSize, friendEntries);
        ok = ok && (device.empty() || storage.standing(device, friends, myFriends));
    }
    if (!ok)
        return refuse(res, "the leaderboard could not be read; try again later", 500);
    if (ownBoard)
        showHeldToItsDevice(globalEntries, *myGlobal, config.boardSize);
    if (myFriends)
        showHeldToItsDevice(friendEntries, *myFriends, config.boardSize);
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
            boards.keep(ticket, globalScores);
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
    sendJson(req, res, std::string(buffer.GetString(), buffer.GetSize()));
    if (t_note.outcome.empty())
        note(quizId > 0 ? "quiz " + std::to_string(quizId) : "all");
    else
        note(t_note.outcome + (quizId > 0 ? ", quiz " + std::to_string(quizId) : ", all"));
}

QuizServer::QuizServer(ServerConfig config,
                       CatalogSource& catalog,
                       Storage& storage,
                       const FacebookResolver* facebook,
                       LogSink log)
    : m_impl(std::make_unique<Impl>(std::move(config), catalog, storage, facebook, std::move(log)))
{
    m_impl->setUp();
}

QuizServer::~QuizServer()
{
    stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool QuizServer::bind(std::string& error)
{
    Impl& impl = *m_impl;
    errno = 0;
    if (impl.config.port == 0)
        impl.port = impl.http.bind_to_any_port(impl.config.listen);
    else if (impl.http.bind_to_port(impl.config.listen, impl.config.port))
        impl.port = impl.config.port;
    else
        impl.port = -1;
    if (impl.port <= 0)
    {
        const int reason = errno;
        error = "cannot listen on " + impl.config.listen + " port " + std::to_string(impl.config.port);
        if (reason == EADDRINUSE)
            error += ": the address is in use (is another server running on it?)";
        else if (reason != 0)
            error += ": " + std::string(std::strerror(reason));
        return false;
    }
    // The library listens with a backlog of 5; fifty players connecting at once would see their
    // surplus connections dropped and retried a second later. Listening again only raises it.
    if (impl.listening != INVALID_SOCKET)
        ::listen(impl.listening, 256);
    return true;
}

int QuizServer::port() const
{
    return m_impl->port;
}

void QuizServer::run()
{
    m_impl->http.listen_after_bind();
}

void QuizServer::start()
{
    m_impl->thread = std::thread([this] { run(); });
    // stop() does nothing until the accept loop runs, so wait for it: a short test would otherwise
    // never get its server to stop.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!m_impl->http.is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void QuizServer::stop()
{
    m_impl->http.stop();
}
} // namespace quizserver
