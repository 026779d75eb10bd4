#pragma once

#include "game/app/FacebookPlugin.h"

#include <string>
#include <vector>

// A Facebook backend for tests: it records every call the game makes and calls back only when the
// test says so, always to the listener registered at that moment (as the real plug-in does).
// Delivering with no listener registered is a no-op, like a plug-in whose listener went away.
//
//     auto& fb = ScriptedFacebook::install();   // becomes plugins::facebook()
//     tap(loginButton);
//     EXPECT_EQ(fb.calls().back(), "login user_friends,public_profile,email");
//     fb.deliverLogin(true);
class ScriptedFacebook final : public FacebookPlugin
{
public:
    // Installs a new instance as plugins::facebook() and returns it (owned by the plug-in slot;
    // valid until another backend is installed).
    static ScriptedFacebook& install();

    // ---- FacebookPlugin ----
    void init() override;
    [[nodiscard]] bool isLoggedIn() const override;
    void login(const std::vector<std::string>& readPermissions) override;
    void logout() override;
    [[nodiscard]] std::string getAccessToken() const override;
    [[nodiscard]] std::vector<std::string> getPermissionList() const override;
    void requestPublishPermissions(const std::vector<std::string>& permissions) override;
    void api(const std::string& path, const std::string& method, const std::string& tag) override;
    [[nodiscard]] std::vector<FacebookUser> getFriends() const override;
    void share(const FacebookShareInfo& info) override;

    // ---- What the game did ----
    // One line per call, e.g. "init", "login user_friends,public_profile,email", "logout",
    // "api me GET me", "requestPublishPermissions publish_actions", "share <title>", "getFriends".
    // Queries that only read state (isLoggedIn, getAccessToken, getPermissionList) are not listed.
    [[nodiscard]] const std::vector<std::string>& calls() const { return m_calls; }
    [[nodiscard]] int countCalls(const std::string& prefix) const;
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] const std::vector<FacebookShareInfo>& shares() const { return m_shares; }

    // ---- State the game reads ----
    void setLoggedIn(bool loggedIn, const std::string& token = "scripted-token");
    void setPermissions(std::vector<std::string> permissions) { m_permissions = std::move(permissions); }
    void setFriends(std::vector<FacebookUser> friends) { m_friends = std::move(friends); }

    // ---- Callbacks on demand ----
    // A successful login also logs the fake in with `token`, as the real plug-in would.
    void
    deliverLogin(bool success, const std::string& message = "", const std::string& token = "scripted-token");
    void deliverUserInfo(const FacebookUser& user);
    void deliverApi(const std::string& tag, const std::string& jsonText);
    void deliverPermission(bool granted, const std::string& message = "");
    void deliverShareSuccess(const std::string& message = "");
    void deliverShareFailed(const std::string& message);
    void deliverShareCancel();
    void deliverFetchFriends(bool success, const std::string& message = "");
    void deliverInvitableFriends(const std::vector<FacebookUser>& friends);
    void deliverInviteWithIdsResult(bool ok, const std::string& message);
    void deliverInviteResult(bool ok, const std::string& message);

private:
    mutable std::vector<std::string> m_calls; // getFriends() is recorded too
    std::vector<FacebookShareInfo> m_shares;
    bool m_loggedIn = false;
    std::string m_token;
    std::vector<std::string> m_permissions;
    std::vector<FacebookUser> m_friends;
};
