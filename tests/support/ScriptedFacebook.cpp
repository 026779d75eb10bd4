/*
 * Plays the Facebook plug-in from two sides. Calls from the game are written down as text lines
 * and answered from state the test has set, while the deliver methods push results to the current
 * listener synchronously. Nothing links a request to its result: login() or share() stays pending
 * until the test delivers an outcome. Only the login delivery also changes the stored state; the
 * others just pass on their arguments.
 */
#include "support/ScriptedFacebook.h"

#include "game/app/Plugins.h"
#include "support/SecretScan.h"

#include <memory>

namespace
{
// Joins with a comma and no space: {"a", "b"} gives "a,b", and an empty list gives "", so "login "
// then keeps its trailing space.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}
} // namespace

ScriptedFacebook& ScriptedFacebook::install()
{
    auto plugin = std::make_unique<ScriptedFacebook>();
    // Taken while the unique_ptr still owns the object; after the move it is null.
    ScriptedFacebook& ref = *plugin;
    plugins::setFacebook(std::move(plugin));
    return ref;
}

void ScriptedFacebook::init()
{
    m_calls.emplace_back("init");
}
bool ScriptedFacebook::isLoggedIn() const
{
    return m_loggedIn;
}

// Does not log in: isLoggedIn() keeps its value until deliverLogin() or setLoggedIn() changes it.
void ScriptedFacebook::login(const std::vector<std::string>& readPermissions)
{
    m_calls.push_back("login " + joined(readPermissions));
}

// Permissions and friends survive a logout; only the session flag and the token go.
void ScriptedFacebook::logout()
{
    m_calls.emplace_back("logout");
    m_loggedIn = false;
    m_token.clear();
}

std::string ScriptedFacebook::getAccessToken() const
{
    return m_loggedIn ? m_token : std::string();
}
std::vector<std::string> ScriptedFacebook::getPermissionList() const
{
    return m_permissions;
}

void ScriptedFacebook::requestPublishPermissions(const std::vector<std::string>& permissions)
{
    m_calls.push_back("requestPublishPermissions " + joined(permissions));
}

void ScriptedFacebook::api(const std::string& path, const std::string& method, const std::string& tag)
{
    m_calls.push_back("api " + path + " " + method + " " + tag);
}

std::vector<FacebookUser> ScriptedFacebook::getFriends() const
{
    m_calls.emplace_back("getFriends");
    return m_friends;
}

// Recorded twice: the call line has just the title, m_shares the whole info. clearCalls() empties
// only the former, so the two lists need not line up afterwards.
void ScriptedFacebook::share(const FacebookShareInfo& info)
{
    m_calls.push_back("share " + info.title);
    m_shares.push_back(info);
}

// Matches from the start of the line, so "log" counts both "login ..." and "logout", and an empty
// prefix counts every line. A line shorter than the prefix does not match.
int ScriptedFacebook::countCalls(const std::string& prefix) const
{
    int count = 0;
    for (const std::string& call : m_calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            ++count;
    return count;
}

void ScriptedFacebook::setLoggedIn(bool loggedIn, const std::string& token)
{
    // Registered before it is stored, so the log check knows the token by the time the game can
    // read it. This happens even when loggedIn is false and the token is then dropped.
    test::registerSecret(token);
    m_loggedIn = loggedIn;
    m_token = loggedIn ? token : std::string();
}

void ScriptedFacebook::deliverLogin(bool success, const std::string& message, const std::string& token)
{
    // The state changes before the callback, so a listener that reads isLoggedIn() or
    // getAccessToken() inside onLogin() sees the new session. A failure leaves an existing session
    // untouched.
    if (success)
        setLoggedIn(true, token);
    if (auto* listener = getListener())
        listener->onLogin(success, message);
}

void ScriptedFacebook::deliverUserInfo(const FacebookUser& user)
{
    if (auto* listener = getListener())
        listener->onGetUserInfo(user);
}

void ScriptedFacebook::deliverApi(const std::string& tag, const std::string& jsonText)
{
    if (auto* listener = getListener())
        listener->onAPI(tag, jsonText);
}

// The list from getPermissionList() does not follow `granted`; call setPermissions() first if the
// listener will read it.
void ScriptedFacebook::deliverPermission(bool granted, const std::string& message)
{
    if (auto* listener = getListener())
        listener->onPermission(granted, message);
}

void ScriptedFacebook::deliverShareSuccess(const std::string& message)
{
    if (auto* listener = getListener())
        listener->onSharedSuccess(message);
}

void ScriptedFacebook::deliverShareFailed(const std::string& message)
{
    if (auto* listener = getListener())
        listener->onSharedFailed(message);
}

void ScriptedFacebook::deliverShareCancel()
{
    if (auto* listener = getListener())
        listener->onSharedCancel();
}

// Carries no friends itself: getFriends() returns what setFriends() stored earlier.
void ScriptedFacebook::deliverFetchFriends(bool success, const std::string& message)
{
    if (auto* listener = getListener())
        listener->onFetchFriends(success, message);
}

void ScriptedFacebook::deliverInvitableFriends(const std::vector<FacebookUser>& friends)
{
    if (auto* listener = getListener())
        listener->onRequestInvitableFriends(friends);
}

void ScriptedFacebook::deliverInviteWithIdsResult(bool ok, const std::string& message)
{
    if (auto* listener = getListener())
        listener->onInviteFriendsWithInviteIdsResult(ok, message);
}

void ScriptedFacebook::deliverInviteResult(bool ok, const std::string& message)
{
    if (auto* listener = getListener())
        listener->onInviteFriendsResult(ok, message);
}
