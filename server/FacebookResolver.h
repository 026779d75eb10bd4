#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quizserver
{
struct FacebookFriend
{
    std::string id;
    std::string name;
    std::string picture_url; // "" when there is none
};

// Who a Facebook token belongs to, and their friends: those who play (by Facebook user id; they
// appear on the friends leaderboard once they have a score) and those who could be invited.
struct FacebookIdentity
{
    std::string user_id;
    std::string name;        // "" when unknown
    std::string picture_url; // "" when unknown
    std::vector<std::string> friend_ids;
    std::vector<FacebookFriend> invitable;
};

// Turns a Facebook access token into the identity it belongs to. Called from many request threads
// at once, so an implementation is safe for that. nullopt when the token is not recognised.
class FacebookResolver
{
public:
    virtual ~FacebookResolver() = default;
    [[nodiscard]] virtual std::optional<FacebookIdentity> resolve(const std::string& token) const = 0;
};

// The development resolver. It knows the tokens of the game's development Facebook backend,
// "dev.<user id>.<32 lowercase hex digits>", takes the user id from them and looks the user up in a
// friends graph read once from a JSON file:
//
//     {"users": [{"id": "dev-1001", "name": "Alex", "picture_url": "...",
//                 "friends": ["dev-1002", "dev-1003"],
//                 "invitable": [{"id": "inv-1", "name": "Jordan"}]}]}
//
// Friendship goes both ways: a friend listed on one side is a friend of both. A development user
// the graph does not list is known, with no name and no friends. Every other token is refused.
class DevFacebookResolver final : public FacebookResolver
{
public:
    // An empty graph: development tokens resolve, with no names and no friends.
    DevFacebookResolver() = default;

    // Reads the graph file. False, with the reason in `error`, when it cannot be read or is not of
    // the shape above.
    [[nodiscard]] bool loadGraph(const std::string& path, std::string& error);

    [[nodiscard]] std::optional<FacebookIdentity> resolve(const std::string& token) const override;

    // The user id of a development token, or "" when `token` is not one.
    [[nodiscard]] static std::string userIdOf(const std::string& token);

private:
    std::map<std::string, FacebookIdentity> m_users;
};

// The production resolver: asks Facebook's Graph API who a token belongs to ("/me", with the token
// as a bearer credential, never in the address) and keeps the answer for a short time, so a
// player's requests within it cost one call. A refused token (an expired or revoked one, status
// 400 or 401) is remembered for a short time too; a slow, failed or unreadable answer is not
// remembered and counts as not logged in for this request. Friends are those Graph lists under
// "friends" (the friends who use the game); Graph offers no invitable friends.
class GraphFacebookResolver final : public FacebookResolver
{
public:
    struct Settings
    {
        std::string baseUrl = "https://graph.facebook.com"; // scheme, host, optional port and path
        std::chrono::milliseconds timeout{3000};            // to connect, and for the answer
        std::chrono::seconds cacheFor{300};
        std::chrono::seconds refusalCacheFor{30};
        std::size_t maxCached = 10000;
    };

    explicit GraphFacebookResolver(Settings settings);

    // False, with the reason, when the base address is not an http or https address.
    [[nodiscard]] static bool validBaseUrl(const std::string& url, std::string& error);

    [[nodiscard]] std::optional<FacebookIdentity> resolve(const std::string& token) const override;

private:
    enum class Answer
    {
        Known,
        Refused,
        Unavailable,
    };
    [[nodiscard]] Answer ask(const std::string& token, FacebookIdentity& identity) const;

    struct Cached
    {
        std::optional<FacebookIdentity> identity; // nullopt: refused
        std::chrono::steady_clock::time_point until;
    };
    Settings m_settings;
    std::string m_schemeHostPort;
    std::string m_pathPrefix;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, Cached> m_cache;
};
} // namespace quizserver
