/*
 * Turns a login token into a Facebook identity: id, name, picture and friends. DevFacebookResolver
 * answers from a graph loaded from a JSON file and takes the user id out of the token's own text.
 * GraphFacebookResolver asks the Graph API over libcurl: resolveFor looks in its caches, ask makes
 * the request, read parses the answer, and resolveFor stores the outcome. The caches, the count of
 * calls under way and the refusals per client are shared between threads under m_mutex, which is
 * released while the network call runs.
 */
#include "server/FacebookResolver.h"

#include "tools/QuizContent.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace quizserver
{
namespace
{
// A missing or null member is fine and leaves `out` as it was; only a value of another type fails.
// The length comes from the parser, so a NUL inside the text does not cut it short.
bool optionalString(const rapidjson::Value& object, const char* key, std::string& out)
{
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || it->value.IsNull())
        return true;
    if (!it->value.IsString())
        return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool requiredId(const rapidjson::Value& object, std::string& out)
{
    // The type is tested before optionalString, which would accept a missing or null id. IsObject
    // comes first because looking up a member needs an object.
    return object.IsObject() && object.HasMember("id") && object["id"].IsString() &&
           optionalString(object, "id", out) && !out.empty();
}

// Keeps the list free of the user's own id and of duplicates, so a friendship named from both
// sides counts once. `user_id` must be set before the first call.
void addFriend(FacebookIdentity& user, const std::string& friendId)
{
    if (friendId != user.user_id &&
        std::find(user.friend_ids.begin(), user.friend_ids.end(), friendId) == user.friend_ids.end())
        user.friend_ids.push_back(friendId);
}
} // namespace

bool DevFacebookResolver::loadGraph(const std::string& path, std::string& error)
{
    std::string json;
    if (!quizcontent::readWholeFile(path, json))
    {
        error = "the friends graph " + path + " cannot be read";
        return false;
    }
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested JSON cannot exhaust the
    // thread's stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    const auto fail = [&](const std::string& what)
    {
        error = "the friends graph " + path + ": " + what;
        return false;
    };
    if (doc.HasParseError())
        return fail(std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject() || !doc.HasMember("users") || !doc["users"].IsArray())
        return fail("no \"users\" array");

    // Everything is built in locals and moved into m_users at the very end, so a graph that fails
    // half way leaves the earlier one in place.
    std::map<std::string, FacebookIdentity> users;
    // Friendships wait until all users are read, because a friend may be listed further down or
    // not at all.
    std::vector<std::pair<std::string, std::string>> friendships;
    for (const rapidjson::Value& entry : doc["users"].GetArray())
    {
        FacebookIdentity user;
        if (!requiredId(entry, user.user_id) || !optionalString(entry, "name", user.name) ||
            !optionalString(entry, "picture_url", user.picture_url))
            return fail(
                "a user without a string \"id\", or with a \"name\" or \"picture_url\" that is not text");
        if (users.count(user.user_id))
            return fail("user " + user.user_id + " is listed twice");
        if (entry.HasMember("friends"))
        {
            if (!entry["friends"].IsArray())
                return fail("the \"friends\" of " + user.user_id + " are not an array");
            for (const rapidjson::Value& f : entry["friends"].GetArray())
            {
                if (!f.IsString() || f.GetStringLength() == 0)
                    return fail("a friend of " + user.user_id + " is not a user id");
                friendships.emplace_back(user.user_id, f.GetString());
            }
        }
        if (entry.HasMember("invitable"))
        {
            if (!entry["invitable"].IsArray())
                return fail("the \"invitable\" friends of " + user.user_id + " are not an array");
            for (const rapidjson::Value& f : entry["invitable"].GetArray())
            {
                FacebookFriend invitable;
                if (!requiredId(f, invitable.id) || !optionalString(f, "name", invitable.name) ||
                    !optionalString(f, "picture_url", invitable.picture_url))
                    return fail("an invitable friend of " + user.user_id + " has no string \"id\"");
                user.invitable.push_back(std::move(invitable));
            }
        }
        // The key is copied first, as the user it comes from is moved in the same call.
        const std::string id = user.user_id;
        users.emplace(id, std::move(user));
    }
    for (const auto& [a, b] : friendships)
    {
        // Each friendship is entered in both directions. If user "1" lists "2", then "2" also gets
        // "1" as a friend, and when "2" has no entry of its own, users[self] creates one with
        // nothing but the id.
        for (const auto& [self, other] : {std::make_pair(a, b), std::make_pair(b, a)})
        {
            FacebookIdentity& user = users[self];
            user.user_id = self;
            addFriend(user, other);
        }
    }
    m_users = std::move(users);
    return true;
}

// Accepts "dev.", an id of at least one character, a dot and 32 lower-case hex digits, and returns
// the id; anything else gives "". For "dev.7." and 32 digits the size is 38, the least allowed,
// the dot is at 38 - 32 - 1 = 5, and the id is the one character from position 4.
std::string DevFacebookResolver::userIdOf(const std::string& token)
{
    constexpr std::size_t kHexDigits = 32;
    const std::string prefix = "dev.";
    if (token.size() < prefix.size() + 2 + kHexDigits || token.compare(0, prefix.size(), prefix) != 0)
        return {};
    // Counted from the end, so the id itself may contain dots.
    const std::size_t dot = token.size() - kHexDigits - 1;
    if (token[dot] != '.')
        return {};
    for (std::size_t i = dot + 1; i < token.size(); ++i)
    {
        const char c = token[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    const std::string id = token.substr(prefix.size(), dot - prefix.size());
    for (const char c : id)
        if (c <= 0x20 || c > 0x7e)
            return {};
    return id;
}

std::optional<FacebookIdentity> DevFacebookResolver::resolve(const std::string& token) const
{
    const std::string id = userIdOf(token);
    if (id.empty())
        return std::nullopt;
    const auto it = m_users.find(id);
    if (it != m_users.end())
        return it->second;
    // A well-formed token for an id outside the graph still resolves, to a user without name,
    // picture or friends.
    FacebookIdentity unknown;
    unknown.user_id = id;
    return unknown;
}

namespace
{
// Splits "https://host:port/path" into "https://host:port" and "/path" (without a trailing '/').
bool splitBaseUrl(const std::string& url, std::string& schemeHostPort, std::string& path)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos ||
        (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0))
        return false;
    const std::size_t slash = url.find('/', scheme + 3);
    schemeHostPort = url.substr(0, slash);
    path = slash == std::string::npos ? std::string() : url.substr(slash);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return schemeHostPort.size() > scheme + 3;
}
} // namespace

namespace
{
struct CleanUpCurl
{
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct FreeHeaders
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// The answer's body, up to its cap: a longer one ends the transfer at the byte that passes it.
struct Body
{
    std::string bytes;
    std::size_t cap = 0;
    bool tooLong = false;
};
// libcurl's write callback. Returning less than it was given makes curl_easy_perform fail, which
// is how a body past the cap stops the transfer; a body of exactly `cap` bytes still fits.
std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    Body& body = *static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (body.bytes.size() + n > body.cap)
    {
        body.tooLong = true;
        return 0;
    }
    body.bytes.append(data, n);
    return n;
}

// `text` within `bound` bytes, cut before the character that would cross it.
std::string cutAt(std::string text, std::size_t bound)
{
    if (text.size() <= bound)
        return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so `end` steps back to where that
    // character starts. With a bound of 4, "abc" and a two-byte character (5 bytes) has a
    // continuation byte at 4, so the cut falls at 3 and leaves "abc".
    std::size_t end = bound;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.resize(end);
    return text;
}
} // namespace

GraphFacebookResolver::GraphFacebookResolver(Settings settings)
    : m_settings(std::move(settings))
    , m_refusalsByClient(m_settings.refusalBurstPerClient, m_settings.refusalsPerMinutePerClient)
{
    std::string schemeHostPort;
    std::string path;
    // A bad address does not fail the construction; ask() then answers Unavailable to each token.
    // validBaseUrl applies the same test beforehand and gives a reason.
    m_valid = splitBaseUrl(m_settings.baseUrl, schemeHostPort, path);
    m_url = schemeHostPort + path + "/me?fields=id,name,picture,friends";
    // Once, before any request thread can race it.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

bool GraphFacebookResolver::validBaseUrl(const std::string& url, std::string& error)
{
    std::string schemeHostPort;
    std::string path;
    if (splitBaseUrl(url, schemeHostPort, path))
        return true;
    error = "the Graph API address " + url + " is not an http:// or https:// address";
    return false;
}

// Makes one blocking request, without touching the caches or taking m_mutex. Refused means that
// Graph turned the token down, Unavailable that nothing was learnt about it; resolveFor holds only
// the first against the client.
GraphFacebookResolver::Answer GraphFacebookResolver::ask(const std::string& token,
                                                         FacebookIdentity& identity) const
{
    if (!m_valid)
        return Answer::Unavailable;
    const std::unique_ptr<CURL, CleanUpCurl> curl(curl_easy_init());
    // The token is printable ASCII (the form's check), so it cannot end the header line.
    const std::unique_ptr<curl_slist, FreeHeaders> headers(
        curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str()));
    if (!curl || !headers)
        return Answer::Unavailable;
    Body body;
    body.cap = m_settings.maxAnswerBytes;
    const long ms = static_cast<long>(m_settings.timeout.count());
    curl_easy_setopt(curl.get(), CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // Bounds the whole transfer, not just a pause in it, so an answer that trickles in cannot hold
    // the thread longer. libcurl takes zero as no limit.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, ms);
    // Keeps libcurl from using signals for its timeouts, which is not safe in a program with
    // several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // Stops an answer early when its announced size is over the cap; takeBody covers answers that
    // announce none.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.cap));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, takeBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    if (curl_easy_perform(curl.get()) != CURLE_OK || body.tooLong)
        return Answer::Unavailable;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status == 400 || status == 401 || status == 403)
        return Answer::Refused;
    // Redirects end here too, as libcurl does not follow them unless told to.
    if (status != 200)
        return Answer::Unavailable;
    return read(body.bytes, identity);
}

// Reads the body of a 200 answer. Without a usable id, or with a name that is not text, it is
// Unavailable rather than Refused, so a malformed answer is not counted against the client.
// Picture and friends are optional, and odd shapes there are passed over.
GraphFacebookResolver::Answer GraphFacebookResolver::read(const std::string& body,
                                                          FacebookIdentity& identity) const
{
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("id") || !doc["id"].IsString() ||
        doc["id"].GetStringLength() == 0 || doc["id"].GetStringLength() > kMaxNameBytes ||
        !optionalString(doc, "name", identity.name))
        return Answer::Unavailable;
    identity.user_id = doc["id"].GetString();
    identity.name = cutAt(std::move(identity.name), kMaxNameBytes);
    const auto picture = doc.FindMember("picture");
    if (picture != doc.MemberEnd() && picture->value.IsObject() && picture->value.HasMember("data") &&
        picture->value["data"].IsObject())
        (void)optionalString(picture->value["data"], "url", identity.picture_url);
    // Dropped whole instead of cut like the name, since a shortened URL would no longer lead to
    // the picture.
    if (identity.picture_url.size() > kMaxPictureUrlBytes)
        identity.picture_url.clear();
    const auto friends = doc.FindMember("friends");
    if (friends != doc.MemberEnd() && friends->value.IsObject() && friends->value.HasMember("data") &&
        friends->value["data"].IsArray())
        for (const rapidjson::Value& f : friends->value["data"].GetArray())
        {
            std::string id;
            // The cap on friends also bounds the work of addFriend, which searches the whole list
            // for each new id. An entry without a usable id is skipped and the rest still count.
            if (identity.friend_ids.size() < kMaxFriends && requiredId(f, id) && id.size() <= kMaxNameBytes)
                addFriend(identity, id);
        }
    return Answer::Known;
}

std::optional<FacebookIdentity> GraphFacebookResolver::resolve(const std::string& token) const
{
    return resolveFor(token, "");
}

// Returns nullopt alike for a refused token, a Graph that cannot be reached and a call held back
// by the limits, so the caller cannot tell them apart. Two threads with the same new token may
// both ask Graph; the code that stores the outcome allows for that.
std::optional<FacebookIdentity> GraphFacebookResolver::resolveFor(const std::string& token,
                                                                  const std::string& client) const
{
    if (token.empty())
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto known = m_cache.find(token);
        if (known != m_cache.end() && known->second.until > now)
            return known->second.identity;
        const auto refused = m_refused.find(token);
        if (refused != m_refused.end() && refused->second.until > now)
            return std::nullopt;
        // A client whose made-up tokens Graph keeps refusing waits before the next is asked about.
        if (!m_refusalsByClient.has(client, now) || m_calls >= m_settings.maxCallsAtOnce)
            return std::nullopt;
        ++m_calls;
    }
    FacebookIdentity identity;
    const Answer answer = ask(token, identity);
    // Taken anew after the call, so cached outcomes last their full time from the answer, not from
    // the start of a slow request.
    const auto done = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_calls;
    // Nothing is cached, so the next attempt with this token may ask Graph again.
    if (answer == Answer::Unavailable)
        return std::nullopt;
    if (answer == Answer::Refused)
    {
        (void)m_refusalsByClient.take(client, done);
        if (m_settings.refusalCacheFor.count() > 0 && m_settings.maxCachedRefusals > 0)
        {
            // An entry may already exist, either expired or just added by another thread. Then
            // only its end time is renewed, and its place in m_refusedByAge stays.
            auto [it, fresh] = m_refused.try_emplace(token);
            if (fresh)
            {
                // The new token is in the map but not yet in the list, so the front is an older
                // one. With a maximum of 2, the third token makes the size 3 and pushes out the
                // first; map and list hold the same tokens again afterwards.
                if (m_refused.size() > m_settings.maxCachedRefusals)
                {
                    m_refused.erase(m_refusedByAge.front());
                    m_refusedByAge.pop_front();
                }
                m_refusedByAge.push_back(token);
                it->second.use = std::prev(m_refusedByAge.end());
            }
            it->second.until = done + m_settings.refusalCacheFor;
        }
        return std::nullopt;
    }
    if (m_settings.cacheFor.count() > 0)
    {
        // Expired identities are swept out only when the cache is full. If all are still current,
        // the new one is returned without being stored, and no current entry is pushed out.
        if (m_cache.size() >= m_settings.maxCached)
            for (auto it = m_cache.begin(); it != m_cache.end();)
                it = it->second.until <= done ? m_cache.erase(it) : std::next(it);
        if (m_cache.size() < m_settings.maxCached)
            m_cache[token] = Cached{identity, done + m_settings.cacheFor};
    }
    return identity;
}
} // namespace quizserver
