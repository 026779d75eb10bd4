#pragma once

#include <map>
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
} // namespace quizserver
