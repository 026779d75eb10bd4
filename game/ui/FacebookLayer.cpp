/*
 * Runs a login panel on top of the Facebook plug-in and keeps the identity in the User record in
 * step with it. A press either logs out at once or starts a login, whose answer arrives later in
 * onLogin(). That announces the login and then requests the profile, and onGetUserInfo() stores
 * the id and token. The caption is changed only by setLoginState() and setLogoutState(); onLogin()
 * leaves it to whoever handles the event.
 */
#include "game/ui/FacebookLayer.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Label.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/store/User.h"

namespace
{
constexpr float kWidth = 160.f;
constexpr float kHeight = 40.f;
constexpr const char* kFriendsLabel = "friendsLabel";

// Empties the token and the id together and saves at once, so the stored record never keeps one
// without the other.
void clearStoredIdentity()
{
    User& user = User::getInstance();
    user.fb_access_token.clear();
    user.facebook_id.clear();
    User::save();
}
} // namespace

FacebookLayer* FacebookLayer::create()
{
    auto* layer = new FacebookLayer();
    if (layer->init())
    {
        layer->autorelease();
        return layer;
    }
    // init() fails only before it registers the listener, so the plug-in has not been given a
    // panel deleted here.
    delete layer;
    return nullptr;
}

bool FacebookLayer::init()
{
    // Fully transparent: the layer serves only as a 160 x 40 area to place the children in.
    if (!initWithColor(engine::Color4B(0, 0, 0, 0), kWidth, kHeight))
        return false;

    loggedIn = plugins::facebook().isLoggedIn();
    plugins::facebook().setListener(this);

    auto* button =
        engine::ui::Button::create("facebook-enabled.png", "facebook-selected.png", "facebook-selected.png");
    // Hangs the button from the panel's top edge at y 40. The labels are placed down from there:
    // the friends line at 13 and the caption at 3, or at 8 when logged in.
    button->setAnchorPoint({0.5f, 1.f});
    button->setPosition(kWidth / 2, kHeight);
    button->addTouchEventListener([this](engine::Ref* sender, engine::ui::Widget::TouchEventType type)
                                  { fbPressed(sender, type); });
    addChild(button);

    auto* friendsLabel =
        engine::Label::createWithTTF("Compete against your friends", "fonts/Brandon_light.otf", 7);
    friendsLabel->setTextColor(engine::Color4B(197, 197, 197, 255));
    // The state methods find the label by this name and use the result unchecked, so the name must
    // be set before either of them runs.
    friendsLabel->setName(kFriendsLabel);
    friendsLabel->setPosition(kWidth / 2, button->getPositionY() - 27);
    addChild(friendsLabel);

    buttonLabel =
        engine::Label::createWithTTF(loggedIn ? "LOGOUT" : "LOGIN WITH FACEBOOK", "fonts/Brandon_bld.otf", 9);
    buttonLabel->setPosition(kWidth / 2, friendsLabel->getPositionY() - 10);
    addChild(buttonLabel);

    // Needs both labels in place. The login branch does more than set the look: creating a panel
    // while logged out also wipes the stored identity.
    if (loggedIn)
        setLogoutState();
    else
        setLoginState();
    return true;
}

void FacebookLayer::setLoginState()
{
    auto* friendsLabel = getChildByName(kFriendsLabel);
    friendsLabel->setVisible(true);
    buttonLabel->setString("LOGIN WITH FACEBOOK");
    buttonLabel->setPosition(kWidth / 2, friendsLabel->getPositionY() - 10);
    clearStoredIdentity();
}

void FacebookLayer::setLogoutState()
{
    auto* friendsLabel = getChildByName(kFriendsLabel);
    friendsLabel->setVisible(false);
    buttonLabel->setString("LOGOUT");
    // The hidden label keeps its position, so it still serves as the reference point; the caption
    // moves up from 3 to 8 to fill part of the space.
    buttonLabel->setPosition(kWidth / 2, friendsLabel->getPositionY() - 5);
}

void FacebookLayer::fbPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    // One tap delivers several touch events; acting only on the last keeps it to one click sound
    // and one login or logout.
    if (type != engine::ui::Widget::TouchEventType::ENDED)
        return;
    if (GameApplication* app = GameApplication::shared())
        app->playSoundEffect(Globals::GENERAL_CLICK_1);

    // The plug-in is the truth: a panel switched to "LOGOUT" by another panel's login would
    // otherwise ask to log in again when pressed.
    loggedIn = plugins::facebook().isLoggedIn();
    if (loggedIn)
    {
        // No answer is awaited here: the flag, the caption and the stored identity change in the
        // same call.
        plugins::facebook().logout();
        loggedIn = false;
        setLoginState();
    }
    else
    {
        // The panel that was the listener may be gone with its scene; the pressed one hears the answer.
        plugins::facebook().setListener(this);
        // Neither the flag nor the caption changes yet; the outcome arrives through onLogin().
        plugins::facebook().login({"user_friends", "public_profile", "email"});
    }
}

void FacebookLayer::onLogin(bool success, const std::string&)
{
    // A failed login ends here with only the flag updated; the caption and the stored identity
    // stay as they were.
    loggedIn = success;
    if (!success)
        return;
    // Keeps this panel alive if a scene reacting to the event lets go of it.
    engine::RefPtr<FacebookLayer> keepAlive(this);
    // Sent before the profile is requested, so a handler cannot count on the User record already
    // holding this login's id and token.
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(kLoginEvent);
    plugins::facebook().api("me", "GET", "me");
}

void FacebookLayer::onGetUserInfo(const FacebookUser& user)
{
    User& record = User::getInstance();
    record.facebook_id = user.userId;
    // The token comes from the plug-in, not from the profile answer; it is saved together with the
    // id it belongs to.
    record.fb_access_token = plugins::facebook().getAccessToken();
    User::save();
}

void FacebookLayer::onFetchFriends(bool, const std::string&)
{
    // The list is read so the plug-in can refresh its cache; nothing on this panel shows it.
    (void)plugins::facebook().getFriends();
}

// This and the two invitation results below are only logged; they touch neither the panel nor the
// User record.
void FacebookLayer::onRequestInvitableFriends(const std::vector<FacebookUser>& friends)
{
    for (const FacebookUser& user : friends)
        engine::log("Invitable friend: %s", user.firstName.c_str());
}

void FacebookLayer::onInviteFriendsWithInviteIdsResult(bool ok, const std::string& message)
{
    engine::log("on invite friends with invite ids %s= '%s'", ok ? "ok" : "error", message.c_str());
}

void FacebookLayer::onInviteFriendsResult(bool ok, const std::string& message)
{
    engine::log("on invite friends %s= '%s'", ok ? "ok" : "error", message.c_str());
}
