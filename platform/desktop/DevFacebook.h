#pragma once

#include "engine/base/Pollable.h"
#include "game/app/FacebookPlugin.h"

#include <functional>
#include <string>
#include <vector>

// The desktop's development Facebook: a local profile that logs in and out, answers the "me"
// request, has a few friends, grants permissions and "shares" by appending one JSON line per post
// to <writable>/shares.jsonl. Every flow that needs Facebook can be played and checked on a desktop
// without a Facebook application or network.
//
// State (logged in, token, granted permissions, the profile it belongs to) is kept in
// <writable>/dev_facebook.json, written atomically, so a restart stays logged in; a file for
// another profile id, or one that cannot be read, starts logged out. The token is
// "dev.<user id>.<32 random hex digits>": made up here, a secret of nobody, and recognisable by a
// development quiz server as a development token.
//
// Callbacks are queued and delivered by poll(), which the host registers with the Director, so
// they arrive on the main thread on the next frame, never inside the call that caused them, and
// always to the listener registered at delivery time.
class DevFacebook final : public FacebookPlugin, public engine::Pollable
{
public:
    struct Profile
    {
        std::string userId = "dev-1001";
        std::string firstName = "Alex";
    };

    // `writableDir` with or without a trailing '/'.
    DevFacebook(Profile profile, std::string writableDir);

    void init() override;
    [[nodiscard]] bool isLoggedIn() const override { return m_loggedIn; }
    void login(const std::vector<std::string>& readPermissions) override;
    void logout() override;
    [[nodiscard]] std::string getAccessToken() const override { return m_loggedIn ? m_token : std::string(); }
    [[nodiscard]] std::vector<std::string> getPermissionList() const override;
    void requestPublishPermissions(const std::vector<std::string>& permissions) override;
    void api(const std::string& path, const std::string& method, const std::string& tag) override;
    [[nodiscard]] std::vector<FacebookUser> getFriends() const override;
    void share(const FacebookShareInfo& info) override;

    // Delivers the callbacks queued before this call; ones queued while delivering wait for the next.
    void poll() override;
    [[nodiscard]] bool isIdle() const override { return m_pending.empty(); }
    [[nodiscard]] std::size_t pendingCallbacks() const { return m_pending.size(); }

    [[nodiscard]] const Profile& profile() const { return m_profile; }
    [[nodiscard]] std::string statePath() const;
    [[nodiscard]] std::string sharesPath() const;
    // The development friends every profile has.
    [[nodiscard]] static std::vector<FacebookUser> developmentFriends();

private:
    void load();
    void save() const;
    void post(std::function<void(FacebookListener&)> callback);
    [[nodiscard]] bool appendShare(const FacebookShareInfo& info, std::string& error) const;

    Profile m_profile;
    std::string m_dir;
    bool m_loggedIn = false;
    std::string m_token;
    std::vector<std::string> m_permissions;
    std::vector<std::function<void(FacebookListener&)>> m_pending;
};
