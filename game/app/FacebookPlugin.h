#pragma once

#include <memory>
#include <string>
#include <vector>

// The Facebook plug-in as the game sees it: one backend chosen at start-up (a real SDK on a phone,
// a development profile or nothing on the desktop, a scripted fake in tests) and exactly one
// listener, the one registered last. Every callback is delivered on the main thread.

struct FacebookUser
{
    std::string userId;
    std::string firstName;
};

struct FacebookShareInfo
{
    std::string type = "link";
    std::string link;
    std::string title;
    std::string text;
    std::string imageUrl;
};

class FacebookListener
{
public:
    // Detaches from the plug-in if this object is still its listener, so no callback reaches a
    // destroyed panel.
    virtual ~FacebookListener();

    virtual void onLogin(bool success, const std::string& message);
    virtual void onSharedSuccess(const std::string& message);
    virtual void onSharedFailed(const std::string& message);
    virtual void onSharedCancel();
    virtual void onAPI(const std::string& tag, const std::string& jsonText);
    virtual void onPermission(bool granted, const std::string& message);
    virtual void onFetchFriends(bool success, const std::string& message);
    virtual void onRequestInvitableFriends(const std::vector<FacebookUser>& friends);
    virtual void onInviteFriendsWithInviteIdsResult(bool ok, const std::string& message);
    virtual void onInviteFriendsResult(bool ok, const std::string& message);
    virtual void onGetUserInfo(const FacebookUser& user);
    // Another listener has just taken the plug-in's callbacks from this one: none reaches it any
    // more. The object may let itself go here; the plug-in does not touch it afterwards.
    virtual void onListenerReplaced();
};

class FacebookPlugin
{
public:
    virtual ~FacebookPlugin() = default;

    // Replaces the previous listener (not owned), and tells the one replaced, last.
    void setListener(FacebookListener* listener)
    {
        FacebookListener* previous = m_listener;
        m_listener = listener;
        if (previous && previous != listener)
            previous->onListenerReplaced();
    }
    [[nodiscard]] FacebookListener* getListener() const { return m_listener; }
    // Clears the listener when it is `listener`; called from the listener's destructor.
    void forgetListener(const FacebookListener* listener)
    {
        if (m_listener == listener)
            m_listener = nullptr;
    }

    virtual void init() = 0;
    [[nodiscard]] virtual bool isLoggedIn() const = 0;
    // Outcome through onLogin.
    virtual void login(const std::vector<std::string>& readPermissions) = 0;
    virtual void logout() = 0;
    // "" while logged out.
    [[nodiscard]] virtual std::string getAccessToken() const = 0;
    [[nodiscard]] virtual std::vector<std::string> getPermissionList() const = 0;
    // Outcome through onPermission.
    virtual void requestPublishPermissions(const std::vector<std::string>& permissions) = 0;
    // Graph API call; the answer arrives through onAPI and, for "me", onGetUserInfo.
    virtual void api(const std::string& path, const std::string& method, const std::string& tag) = 0;
    [[nodiscard]] virtual std::vector<FacebookUser> getFriends() const = 0;
    // Outcome through onSharedSuccess / onSharedFailed / onSharedCancel.
    virtual void share(const FacebookShareInfo& info) = 0;

private:
    FacebookListener* m_listener = nullptr; // not owned
};

// The backend without Facebook: never logged in, an empty token, no callbacks.
class NullFacebookPlugin final : public FacebookPlugin
{
public:
    void init() override {}
    [[nodiscard]] bool isLoggedIn() const override { return false; }
    void login(const std::vector<std::string>&) override {}
    void logout() override {}
    [[nodiscard]] std::string getAccessToken() const override { return {}; }
    [[nodiscard]] std::vector<std::string> getPermissionList() const override { return {}; }
    void requestPublishPermissions(const std::vector<std::string>&) override {}
    void api(const std::string&, const std::string&, const std::string&) override {}
    [[nodiscard]] std::vector<FacebookUser> getFriends() const override { return {}; }
    void share(const FacebookShareInfo&) override {}
};
