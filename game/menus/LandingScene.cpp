#include "game/menus/LandingScene.h"

#include "engine/actions/ActionInterval.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Navigator.h"
#include "game/app/Plugins.h"
#include "game/store/User.h"
#include "game/ui/FacebookLayer.h"

#include <algorithm>

namespace
{
constexpr const char* kShownSocialLayerKey = "shownSocialLayer";
constexpr const char* kSoundEffectsKey = "sound_effects";
constexpr const char* kSoundOnPicture = "landing/sound_enabled.png";
constexpr const char* kSoundOffPicture = "landing/sound_disabled.png";
constexpr const char* kShareInfoLabel = "shareInfoLabel";
// The glow turns 8 degrees a second: its rays' visible ends, some 100 pixels out on a large screen,
// move under a pixel and a half in a tenth of a second, where the rays have faded to a tint, so it
// steps that often rather than every frame: each step redraws the glow's box on the processor, and
// an idle screen draws 10 frames a second instead of 60.
constexpr float kGlowStepSeconds = 1.f / 10.f;

// The height the menu column is laid out for: the design height.
constexpr float kMenuHeight = 320.f;

engine::ui::Button*
makeMenuButton(const std::string& normal, const std::string& pressed, const std::string& title)
{
    auto* button = engine::ui::Button::create(normal, pressed, pressed);
    button->setTitleText(title);
    button->setTitleFontName("fonts/Brandon_bld.otf");
    button->setTitleFontSize(6);
    return button;
}
} // namespace

// LandingScene is added as a child of a plain Scene, and it is that outer Scene the caller
// receives and shows.
engine::Scene* LandingScene::createScene()
{
    auto* scene = engine::Scene::create();
    if (auto* layer = LandingScene::create())
        scene->addChild(layer);
    return scene;
}

// Autorelease is called only after init succeeds; a menu that fails to initialise is deleted
// directly, so it must not be in the pool by then.
LandingScene* LandingScene::create()
{
    auto* scene = new LandingScene();
    if (scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

LandingScene::~LandingScene()
{
    // The menu can outlive the Director at shutdown (the Director's teardown releases it, or a
    // caller still holds it); then the listener went with the dispatcher, and asking for the
    // Director would build a new one.
    if (auto* director = engine::Director::peekInstance(); director && loginListener)
        director->getEventDispatcher()->removeEventListener(loginListener);
}

bool LandingScene::init()
{
    // The code below uses the layers and buttons made in setupUI, so they must exist by the time
    // this call returns. Work that needs them belongs after it.
    if (!BaseScene::init())
        return false;

    auto& settings = engine::settings();
    // The prompt needs both conditions: logged out now, and never shown before. A player who is
    // already logged in goes straight to the menu without the flag being written, so the prompt
    // can still appear on a later start after a logout.
    if (!plugins::facebook().isLoggedIn() && !settings.getBoolForKey(kShownSocialLayerKey, false))
    {
        // Written before anything else happens, so a player who quits on the prompt never sees it again.
        settings.setBoolForKey(kShownSocialLayerKey, true);
        socialSignInLayer->setVisible(true);
    }
    else
    {
        showMain();
    }

    // setupUI gives the button the sound-on picture, so the saved choice is applied here. With
    // nothing saved yet, sound counts as on.
    soundButton->loadTextureNormal(settings.getBoolForKey(kSoundEffectsKey, true) ? kSoundOnPicture
                                                                                  : kSoundOffPicture);

    // A login from either panel of this scene, or from a panel elsewhere, arrives here. The prompt
    // is hidden even if it was not showing, and the menu's own panel is told to offer logout
    // because the login may have come through another one. The callback captures this, so the
    // destructor has to remove the listener.
    loginListener = engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        FacebookLayer::kLoginEvent,
        [this](engine::EventCustom*)
        {
            socialSignInLayer->setVisible(false);
            facebookLayer->setLogoutState();
            showMain();
        },
        1);
    return true;
}

void LandingScene::setupUI()
{
    BaseScene::setupUI();

    mainLayer = engine::LayerColor::create(engine::Color4B(6, 42, 100, 0));
    mainLayer->setVisible(false);
    // The menu column needs the full design height. A screen wider than 3:2 shows less of it (the
    // no-border policy crops top and bottom), so there the menu is laid out at full height and
    // scaled down to the visible height instead of running off the screen.
    const float fit = std::min(1.f, visibleSize.height / kMenuHeight);
    mainLayer->setContentSize(visibleSize / fit);
    mainLayer->setScale(fit);
    mainLayer->setIgnoreAnchorPointForPosition(false);
    mainLayer->setAnchorPoint({0.5f, 0.5f});
    mainLayer->setPosition(visibleOrigin + engine::Vec2{visibleSize.width / 2, visibleSize.height / 2});
    addChild(mainLayer);
    const engine::Size main = mainLayer->getContentSize();

    // Positions inside mainLayer are in its own coordinates, which already start at the visible
    // origin; adding the origin again would push the tower and the Facebook panel up by the
    // cropped margin on wide screens.
    auto* tower = engine::Sprite::create("shared/tower.png");
    tower->setName("tower");
    tower->setPosition(30, main.height - 10);
    tower->setRotation(40);
    tower->setScale(1.4f);
    mainLayer->addChild(tower, 3);

    auto* logo = engine::Sprite::create("shared/tarncup.png");
    logo->setName("tarncup");
    logo->setPosition(main.width / 2, main.height - 55);
    mainLayer->addChild(logo, 3);

    auto* ridizoroArt = engine::Sprite::create("shared/ridizoro-quiz.png");
    ridizoroArt->setPosition(main.width / 2, logo->getPositionY() - 25);
    mainLayer->addChild(ridizoroArt, 1);

    auto* dottedLine = engine::Sprite::create("shared/dotted-line.png");
    dottedLine->setPosition(main.width / 2, ridizoroArt->getPositionY() - 17);
    dottedLine->setScale(1.4f);
    mainLayer->addChild(dottedLine);

    using TouchType = engine::ui::Widget::TouchEventType;
    ridizoroButton =
        makeMenuButton("landing/ridizoro_button.png", "landing/ridizoro_button_pressed.png", "RIDIZORO QUIZ");
    ridizoroButton->setPosition(main.width / 2, dottedLine->getPositionY() - 50);
    ridizoroButton->setTag(1);
    ridizoroButton->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                          { startQuizPressed(sender, type, QuizType::RIDIZORO); });
    mainLayer->addChild(ridizoroButton);

    // The picture names are crossed on purpose: the "leaderboard" art is the stages button's.
    stagesButton = makeMenuButton(
        "landing/leaderboard_button.png", "landing/leaderboard_button_pressed.png", "WARM UP STAGES");
    stagesButton->setPosition(main.width / 2, ridizoroButton->getPositionY() - 28);
    stagesButton->setTag(0);
    stagesButton->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                        { startQuizPressed(sender, type, QuizType::STAGE); });
    mainLayer->addChild(stagesButton);

    leaderboardButton =
        makeMenuButton("landing/warmup_button.png", "landing/warmup_button_pressed.png", "LEADERBOARD");
    leaderboardButton->setPosition(main.width / 2, stagesButton->getPositionY() - 45);
    leaderboardButton->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                             { leaderboardPressed(sender, type); });
    mainLayer->addChild(leaderboardButton);

    facebookLayer = FacebookLayer::create();
    facebookLayer->setIgnoreAnchorPointForPosition(false);
    facebookLayer->setAnchorPoint({0.5f, 0.5f});
    facebookLayer->setPosition(main.width / 2, 30);
    mainLayer->addChild(facebookLayer);

    auto* lowerLine = engine::Sprite::create("shared/dotted-line.png");
    lowerLine->setPosition(main.width / 2, facebookLayer->getPositionY() + 27);
    lowerLine->setScale(1.4f);
    mainLayer->addChild(lowerLine);

    setupSocialSignIn();

    soundButton = engine::ui::Button::create(kSoundOnPicture);
    soundButton->setName("soundButton");
    // It has no pressed picture, so it grows a little while held to show the press.
    soundButton->setPressedActionEnabled(true);
    soundButton->setPosition(main.width - 15, main.height - 15);
    soundButton->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                       { soundTogglePressed(sender, type); });
    mainLayer->addChild(soundButton, 10);

    // The slow glow behind the logo, cut to a window beside it.
    auto* twist = engine::Sprite::create("landing/twist.png");
    const engine::Size twistSize = twist->getContentSize();
    auto* clipper = engine::ClippingRectangleNode::create(
        engine::Rect(logo->getPositionX() - 70, logo->getPositionY() - 5, twistSize.width, twistSize.height));
    clipper->setTag(1);
    mainLayer->addChild(clipper, 1);
    twist->setTag(2);
    twist->setOpacity(150);
    twist->setAnchorPoint({0.5f, 0.5f});
    twist->setPosition(logo->getPosition());
    auto* turning = engine::RepeatForever::create(engine::RotateBy::create(45, 360));
    turning->setStepInterval(kGlowStepSeconds);
    twist->runAction(turning);
    clipper->addChild(twist);
}

void LandingScene::setupSocialSignIn()
{
    socialSignInLayer = engine::LayerColor::create(engine::Color4B(6, 42, 100, 110), visibleSize.width, 100);
    socialSignInLayer->setVisible(false);
    socialSignInLayer->setIgnoreAnchorPointForPosition(false);
    socialSignInLayer->setAnchorPoint({0.5f, 0.5f});
    socialSignInLayer->setPosition(visibleOrigin +
                                   engine::Vec2{visibleSize.width / 2, visibleSize.height / 2});
    addChild(socialSignInLayer);
    const engine::Size prompt = socialSignInLayer->getContentSize();

    auto* panel = FacebookLayer::create();
    panel->setIgnoreAnchorPointForPosition(false);
    panel->setAnchorPoint({0.5f, 1.f});
    // The panel's top is anchored at 86 of the prompt's 100; being 40 tall it ends at 46, which
    // leaves room for the divider at 36 and "No thanks" at 22.
    panel->setPosition(prompt.width / 2, prompt.height - 14);
    socialSignInLayer->addChild(panel);

    auto* divider = engine::Sprite::create("white-divider.png");
    divider->setPosition(prompt.width / 2, panel->getPositionY() - 50);
    divider->setOpacity(100);
    socialSignInLayer->addChild(divider);

    auto* noThanksLabel = engine::Label::createWithTTF("No thanks", "fonts/Brandon_bld.otf", 9);
    auto* noThanks = engine::MenuItemLabel::create(
        noThanksLabel, [this](engine::Ref* sender) { socialSignInNoThanksPressed(sender); });
    auto* menu = engine::Menu::createWithItem(noThanks);
    menu->setPosition(prompt.width / 2, divider->getPositionY() - 14);
    socialSignInLayer->addChild(menu, 1);

    auto* shareInfo = engine::Label::createWithTTF(
        "We will never publish information without your consent", "fonts/WhitneyMedium.ttf", 6);
    shareInfo->setTextColor(engine::Color4B(166, 166, 166, 255));
    shareInfo->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    // This line is a child of the scene layer, not of the prompt, so it needs the visible origin
    // added to sit at the bottom of the screen. Hiding the prompt does not hide it; showMain finds
    // it by name and does that.
    shareInfo->setPosition(visibleOrigin.x + visibleSize.width / 2, visibleOrigin.y + 8);
    shareInfo->setName(kShareInfoLabel);
    addChild(shareInfo);
}

// Does not hide the prompt, so callers coming from it do that themselves. Calling this again when
// the menu is already visible changes nothing.
void LandingScene::showMain()
{
    if (auto* shareInfo = getChildByName(kShareInfoLabel))
        shareInfo->setVisible(false);
    mainLayer->setVisible(true);
}

// Clears the username as well, which a logout on the Facebook panel leaves in place. The shown
// flag needs no write here, since init saved it before revealing the prompt.
void LandingScene::socialSignInNoThanksPressed(engine::Ref*)
{
    User& user = User::getInstance();
    user.fb_access_token.clear();
    user.username.clear();
    user.facebook_id.clear();
    User::save();
    socialSignInLayer->setVisible(false);
    showMain();
}

// Covers the three buttons that open another scene; the sound button and the Facebook panel stay
// usable.
void LandingScene::setMenuTouchEnabled(bool enabled)
{
    ridizoroButton->setTouchEnabled(enabled);
    stagesButton->setTouchEnabled(enabled);
    leaderboardButton->setTouchEnabled(enabled);
}

void LandingScene::startQuizPressed(engine::Ref*, engine::ui::Widget::TouchEventType type, QuizType quizType)
{
    if (type != engine::ui::Widget::TouchEventType::ENDED)
        return;
    setMenuTouchEnabled(false); // a double tap opens one carousel
    if (app)
        app->playSoundEffect(Globals::GENERAL_CLICK_2);
    if (!Navigator::openCarousel(quizType))
        setMenuTouchEnabled(true);
}

void LandingScene::leaderboardPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    if (type != engine::ui::Widget::TouchEventType::ENDED)
        return;
    if (app)
        app->playSoundEffect(Globals::GENERAL_CLICK_2);
    setMenuTouchEnabled(false);
    if (!Navigator::openLeaderboard())
        setMenuTouchEnabled(true);
}

void LandingScene::soundTogglePressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    if (type == engine::ui::Widget::TouchEventType::ENDED)
        setSoundStatus();
}

void LandingScene::setSoundStatus()
{
    auto& settings = engine::settings();
    // The saved setting, not the picture or the application's flag, decides the direction. On a
    // first press with nothing saved, this reads true, so false is stored and the sound-off
    // picture appears.
    const bool wasOn = settings.getBoolForKey(kSoundEffectsKey, true);
    settings.setBoolForKey(kSoundEffectsKey, !wasOn);
    // The application keeps its own copy of the setting, so it is updated too and the two stay in
    // step.
    if (app)
        app->soundEffects = !wasOn;
    soundButton->loadTextureNormal(wasOn ? kSoundOffPicture : kSoundOnPicture);
}

void LandingScene::onEnter()
{
    BaseScene::onEnter();
    if (laidOutForAnotherScreen())
        screenSizeChanged();
    setMenuTouchEnabled(true);
}

void LandingScene::screenSizeChanged()
{
    const bool prompting = socialSignInLayer && socialSignInLayer->isVisible();
    const bool touchable = !ridizoroButton || ridizoroButton->isTouchEnabled();
    layOutAgain();
    if (prompting)
        socialSignInLayer->setVisible(true);
    else
        showMain();
    soundButton->loadTextureNormal(
        engine::settings().getBoolForKey(kSoundEffectsKey, true) ? kSoundOnPicture : kSoundOffPicture);
    setMenuTouchEnabled(touchable);
}
