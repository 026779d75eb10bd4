/*
 * Turns access tokens into identities in two ways: from a friends graph held in memory, or by
 * asking the Graph API over HTTP. The development resolver checks the shape of a token, cuts the
 * user id out of it and looks that up in the map loadGraph filled. The Graph resolver looks in its
 * cache first, calls ask on a miss, and stores what ask could settle. Both build their friend
 * lists through addFriend, which keeps them free of duplicates and of the user's own id.
 */
#include "server/FacebookResolver.h"

#include "server/Httplib.h"
#include "tools/QuizContent.h"

#include <algorithm>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace quizserver
{
namespace
{
// A missing or null member counts as success and leaves `out` as it was; only a value of another
// type fails. Callers thus start from an empty string.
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
    // The member is tested here first because optionalString alone would accept an object without
    // an id.
    return object.IsObject() && object.HasMember("id") && object["id"].IsString() &&
           optionalString(object, "id", out) && !out.empty();
}

void addFriend(FacebookIdentity& user, const std::string& friendId)
{
    // user_id must be set before the first call, or the user's own id could not be told from a
    // friend's. The linear search keeps the friends in the order they were found.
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
    // call stack.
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

    // Users and friendships are gathered in locals and m_users is replaced only at the end, so a
    // graph that fails halfway leaves the earlier one in place.
    std::map<std::string, FacebookIdentity> users;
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
                // Friendships wait until all users are read: a friend may be listed further down,
                // and an entry made for it now would make that later listing look like a
                // duplicate.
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
        // The id is copied so that the map key does not depend on a user that is being moved from.
        const std::string id = user.user_id;
        users.emplace(id, std::move(user));
    }
    for (const auto& [a, b] : friendships)
    {
        // Each pair is applied in both directions: "dev-1001" listing "dev-1002" adds each to the
        // other's friends. If both list each other, addFriend drops the repeat.
        for (const auto& [self, other] : {std::make_pair(a, b), std::make_pair(b, a)})
        {
            // operator[] creates an entry for a friend who has no listing of their own, which is
            // why user_id is set here; such a user has friends but no name.
            FacebookIdentity& user = users[self];
            user.user_id = self;
            addFriend(user, other);
        }
    }
    m_users = std::move(users);
    return true;
}

std::string DevFacebookResolver::userIdOf(const std::string& token)
{
    constexpr std::size_t kHexDigits = 32;
    const std::string prefix = "dev.";
    // The shortest token has the prefix, an id of one character, a dot and the digits: 4 + 2 + 32
    // = 38 characters. This also keeps the subtraction below from wrapping.
    if (token.size() < prefix.size() + 2 + kHexDigits || token.compare(0, prefix.size(), prefix) != 0)
        return {};
    // The dot is located from the end, so the id itself may contain dots. For "dev.dev-1001." and
    // 32 digits the size is 45, the dot is at 12, and the id is the 8 characters from 4.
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
    // Only printable ASCII without spaces passes. Bytes above 0x7f fail whether char is signed
    // (negative, so below 0x20) or unsigned (above 0x7e).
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
    // The map is read without a lock, so loadGraph must have finished before request threads call
    // this.
    const auto it = m_users.find(id);
    if (it != m_users.end())
        return it->second;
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

GraphFacebookResolver::GraphFacebookResolver(Settings settings)
    : m_settings(std::move(settings))
{
    // An address that cannot be split is not reported here. The empty m_schemeHostPort makes ask
    // answer Unavailable each time, so validBaseUrl is the way to learn the reason beforehand.
    if (!splitBaseUrl(m_settings.baseUrl, m_schemeHostPort, m_pathPrefix))
        m_schemeHostPort.clear();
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

GraphFacebookResolver::Answer GraphFacebookResolver::ask(const std::string& token,
                                                         FacebookIdentity& identity) const
{
    if (m_schemeHostPort.empty())
        return Answer::Unavailable;
    httplib::Client client(m_schemeHostPort);
    // The library takes whole seconds and the remaining microseconds: 2500 ms becomes 2 and
    // 500000. The limits apply to connecting, reading and writing separately, so a call can last
    // longer than one timeout.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_settings.timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(m_settings.timeout - seconds);
    client.set_connection_timeout(seconds.count(), micros.count());
    client.set_read_timeout(seconds.count(), micros.count());
    client.set_write_timeout(seconds.count(), micros.count());
    const httplib::Result result = client.Get((m_pathPrefix + "/me?fields=id,name,picture,friends").c_str(),
                                              httplib::Headers{{"Authorization", "Bearer " + token}});
    if (!result)
        return Answer::Unavailable;
    // These statuses are a verdict on the token, which resolve may remember; the other failures
    // may pass and must not lock a player out.
    if (result->status == 400 || result->status == 401 || result->status == 403)
        return Answer::Refused;
    if (result->status != 200 || result->body.size() > 1024 * 1024)
        return Answer::Unavailable;
    rapidjson::Document doc;
    doc.Parse(result->body.data(), result->body.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("id") || !doc["id"].IsString() ||
        doc["id"].GetStringLength() == 0 || !optionalString(doc, "name", identity.name))
        return Answer::Unavailable;
    identity.user_id = doc["id"].GetString();
    const auto picture = doc.FindMember("picture");
    // A missing or odd picture leaves picture_url empty and does not spoil the login; likewise,
    // friends without a usable id are skipped below.
    if (picture != doc.MemberEnd() && picture->value.IsObject() && picture->value.HasMember("data") &&
        picture->value["data"].IsObject())
        (void)optionalString(picture->value["data"], "url", identity.picture_url);
    const auto friends = doc.FindMember("friends");
    if (friends != doc.MemberEnd() && friends->value.IsObject() && friends->value.HasMember("data") &&
        friends->value["data"].IsArray())
        for (const rapidjson::Value& f : friends->value["data"].GetArray())
        {
            std::string id;
            if (requiredId(f, id))
                addFriend(identity, id);
        }
    return Answer::Known;
}

std::optional<FacebookIdentity> GraphFacebookResolver::resolve(const std::string& token) const
{
    if (token.empty())
        return std::nullopt;
    // Taken before the call to Graph, so an entry's lifetime includes the time spent waiting for
    // the answer.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_cache.find(token);
        // A remembered refusal is a hit too: it returns nullopt without a new call.
        if (it != m_cache.end() && it->second.until > now)
            return it->second.identity;
    }
    FacebookIdentity identity;
    // The mutex is not held during the network call, so a slow answer does not block other
    // threads. Two threads may ask about the same token at once; the later one overwrites the
    // entry.
    const Answer answer = ask(token, identity);
    if (answer == Answer::Unavailable)
        return std::nullopt;
    std::optional<FacebookIdentity> known;
    if (answer == Answer::Known)
        known = std::move(identity);
    const auto keep = known ? m_settings.cacheFor : m_settings.refusalCacheFor;
    if (keep.count() > 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Expired entries are swept only when the cache is full. If it is still full of live ones,
        // the new answer is returned but not kept, which bounds the map at maxCached.
        if (m_cache.size() >= m_settings.maxCached)
            for (auto it = m_cache.begin(); it != m_cache.end();)
                it = it->second.until <= now ? m_cache.erase(it) : std::next(it);
        if (m_cache.size() < m_settings.maxCached)
            m_cache[token] = Cached{known, now + keep};
    }
    return known;
}
} // namespace quizserver
