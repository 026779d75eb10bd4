#pragma once

#include "engine/scene/LayerColor.h"
#include "engine/ui/Widget.h"
#include "game/app/FacebookPlugin.h"

namespace engine
{
class Label;
}

// The Facebook login panel, 160 x 40: a Facebook button, "Compete against your friends" and a
// caption that offers login or logout. Shown on the main menu, in the one-time sign-in prompt and
// in the leaderboard panel.
//
// Every panel makes itself the plug-in's listener when it is created (so the newest panel hears the
// answers) and again when it is pressed to log in (so an answer never waits for a panel that has
// gone with its scene). A successful login is announced to the whole game with the custom event
// "fb_login_successful", and the scenes update their own panels. A destroyed panel detaches itself,
// so no answer reaches it.
class FacebookLayer : public engine::LayerColor, public FacebookListener
{
public:
    static constexpr const char* kLoginEvent = "fb_login_successful";

    // Autoreleased; null when the layer cannot be initialised.
    static FacebookLayer* create();
    bool init() override;

    // The logged-out look: offers login. Also empties and saves the stored Facebook identity.
    void setLoginState();
    // The logged-in look: offers logout. Leaves the stored identity and `loggedIn` alone.
    void setLogoutState();

    void fbPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);

    // ---- Facebook listener ----
    void onLogin(bool success, const std::string& message) override;
    void onFetchFriends(bool success, const std::string& message) override;
    void onRequestInvitableFriends(const std::vector<FacebookUser>& friends) override;
    void onInviteFriendsWithInviteIdsResult(bool ok, const std::string& message) override;
    void onInviteFriendsResult(bool ok, const std::string& message) override;
    void onGetUserInfo(const FacebookUser& user) override;

    [[nodiscard]] bool isLoggedIn() const { return loggedIn; }
    [[nodiscard]] const char* getTypeName() const override { return "FacebookLayer"; }

protected:
    FacebookLayer() = default;

private:
    // The panel's idea of the login state: from the plug-in at creation and at every press, the
    // login answer, and a logout press.
    bool loggedIn = false;
    engine::Label* buttonLabel = nullptr; // owned by the node tree
};
