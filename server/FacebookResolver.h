#pragma once

#include "server/UploadLimiter.h"

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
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
    // The same for a request of `client` (the key its limits count under): a resolver that pays for
    // each lookup counts what a client costs it.
    [[nodiscard]] virtual std::optional<FacebookIdentity> resolveFor(const std::string& token,
                                                                     const std::string& client) const
    {
        (void)client;
        return resolve(token);
    }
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
// 400, 401 or 403) is remembered for a short time too; a slow, failed or unreadable answer is not
// remembered and counts as not logged in for this request. Friends are those Graph lists under
// "friends" (the friends who use the game); Graph offers no invitable friends.
//
// Every call is bounded, as the answer comes from outside: one deadline for the whole call, the
// answer read no further than its cap and parsed without recursion, a cap on calls at once (a
// request beyond it counts as not logged in rather than waiting), names cut as the game cuts them.
// Tokens that Graph refuses are made up for nothing, so they are kept apart from the known ones,
// and each client may have only so many refused before its unknown tokens are no longer asked
// about for a while: made-up tokens neither push the players' tokens out nor tie up the calls.
class GraphFacebookResolver final : public FacebookResolver
{
public:
    struct Settings
    {
        std::string baseUrl = "https://graph.facebook.com"; // scheme, host, optional port and path
        std::chrono::milliseconds timeout{3000};            // for the whole call, connecting included
        std::chrono::seconds cacheFor{300};
        std::chrono::seconds refusalCacheFor{30};
        std::size_t maxCached = 10000;
        std::size_t maxCachedRefusals = 10000;
        std::size_t maxAnswerBytes = 1024 * 1024;
        int maxCallsAtOnce = 16;
        // Refused tokens a client may bring: a player's token expires now and then; a burst covers
        // the players behind one address logging in again after a Facebook outage.
        double refusalBurstPerClient = 20;
        double refusalsPerMinutePerClient = 6;
    };

    explicit GraphFacebookResolver(Settings settings);

    // False, with the reason, when the base address is not an http or https address.
    [[nodiscard]] static bool validBaseUrl(const std::string& url, std::string& error);

    [[nodiscard]] std::optional<FacebookIdentity> resolve(const std::string& token) const override;
    [[nodiscard]] std::optional<FacebookIdentity> resolveFor(const std::string& token,
                                                             const std::string& client) const override;

    // The longest name kept, in bytes, cut at a whole character: the game cuts there too.
    static constexpr std::size_t kMaxNameBytes = 128;
    // A longer picture address is none: a cut one names another picture or none.
    static constexpr std::size_t kMaxPictureUrlBytes = 2048;
    // Graph lists at most this many friends.
    static constexpr std::size_t kMaxFriends = 5000;

private:
    enum class Answer
    {
        Known,
        Refused,
        Unavailable,
    };
    [[nodiscard]] Answer ask(const std::string& token, FacebookIdentity& identity) const;
    [[nodiscard]] Answer read(const std::string& body, FacebookIdentity& identity) const;

    struct Cached
    {
        FacebookIdentity identity;
        std::chrono::steady_clock::time_point until;
    };
    struct Refusal
    {
        std::chrono::steady_clock::time_point until;
        std::list<std::string>::iterator use;
    };
    Settings m_settings;
    std::string m_url;
    bool m_valid = false;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, Cached> m_cache;
    mutable std::unordered_map<std::string, Refusal> m_refused;
    mutable std::list<std::string> m_refusedByAge; // oldest first
    mutable int m_calls = 0;                       // under way
    mutable UploadLimiter m_refusalsByClient;
};
} // namespace quizserver
