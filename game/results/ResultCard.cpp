/*
 * Builds the picture, publish button and continue line that the result cards share, and runs
 * publishing and leaving. A tap on publish makes the card the Facebook listener, then shares at
 * once or asks for permission first, in which case onPermission carries on. A successful share
 * ends in continuePressed, as a tap on the continue line does. The quiz pointer doubles as the
 * sign that the question scene is still there: cleanup clears it, and later callbacks check it
 * before sharing.
 */
#include "game/results/ResultCard.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Navigator.h"
#include "game/app/Plugins.h"
#include "game/results/GameScoreLayer.h"
#include "game/results/ResultSharing.h"
#include "game/store/Quiz.h"
#include "game/ui/CardFit.h"

namespace
{
constexpr float kLeaveFadeSeconds = 1.f;
constexpr float kAutoContinueSeconds = 0.5f;
constexpr const char* kAutoContinueKey = "autoContinue";
} // namespace

ResultCard::~ResultCard() = default;

bool ResultCard::initCard(const std::string& picture)
{
    if (!Layer::init())
        return false;
    auto* director = engine::Director::getInstance();
    const engine::Size vs = director->getVisibleSize();
    const engine::Vec2 vo = director->getVisibleOrigin();

    background = engine::Sprite::create(picture);
    background->setName("resultCard");
    // Together with the top-centre anchor set next, this pins the card's top edge, so scaling
    // draws in the sides and bottom and leaves the top margin as it is.
    background->setPosition(vs.width / 2 + vo.x, vs.height + vo.y - CardFit::kCardTopMargin);
    background->setAnchorPoint({0.5f, 1.f});
    // Like the question card it replaces: smaller on screens wider than 3:2, so it fits.
    background->setScale(CardFit::cardScale(vs, background->getContentSize()));
    addChild(background);
    // The unscaled size: children are placed in the picture's own coordinates and shrink with it.
    const engine::Size card = background->getContentSize();

    publishButton = engine::ui::Button::create("quizscreen/publish_score_button.png");
    publishButton->setName("publishButton");
    publishButton->setPosition(card.width / 2, 35);
    publishButton->setTitleFontName("fonts/Brandon_bld.otf");
    publishButton->setTitleFontSize(5);
    publishButton->addTouchEventListener([this](engine::Ref* sender, engine::ui::Widget::TouchEventType type)
                                         { publishFb(sender, type); });
    background->addChild(publishButton);

    continueLabel = engine::Label::createWithTTF("CONTINUE WITHOUT PUBLISHING", "fonts/Brandon_bld.otf", 5);
    continueLabel->setTextColor(engine::Color4B(166, 166, 166, 255));
    continueItem = engine::MenuItemLabel::create(continueLabel,
                                                 [this](engine::Ref* sender) { continuePressed(sender); });
    auto* menu = engine::Menu::createWithItem(continueItem);
    menu->setPosition(card.width / 2, 15);
    background->addChild(menu);
    return true;
}

void ResultCard::fillScorePanel()
{
    // Has to come before storedResult, which is worked out from the loaded answers.
    quiz->loadAnswers();
    // From the stored answer log, which is what the server is sent: the card never shows a result
    // the server does not get.
    const Quiz::StoredResult stored = quiz->storedResult();
    scoreLayer->setYouGot(stored.correct, quiz->no_of_questions);
    scoreLayer->setScore(stored.score);
}

void ResultCard::leaveFor(QuizType type)
{
    // A second tap during the fade, or the timed continue after a tap, would otherwise replace the
    // scene twice.
    if (leaving)
        return;
    leaving = true;
    // A new carousel of the mode, as the question scene's exit opens.
    Navigator::replaceWithCarousel(type, kLeaveFadeSeconds);
}

void ResultCard::autoContinue(float)
{
    // Goes through the virtual method, so each kind of card leaves for its own list.
    continuePressed(this);
}

void ResultCard::publishFb(engine::Ref* sender, engine::ui::Widget::TouchEventType type)
{
    // A touch reports several events; acting on the last alone gives one publish per tap.
    if (type != engine::ui::Widget::TouchEventType::ENDED)
        return;
    FacebookPlugin& facebook = plugins::facebook();
    // Set before anything is asked of the plugin, so that its answers come to this card.
    facebook.setListener(this);
    if (GameApplication* app = GameApplication::shared())
        app->playSoundEffect(Globals::GENERAL_CLICK_1);
    if (auto* button = dynamic_cast<engine::ui::Widget*>(sender))
        button->setTouchEnabled(false);

    if (hasPublishPermission(facebook.getPermissionList()))
    {
        shareScore();
        return;
    }
    // The flag pairs one retain with one release, however often permission is asked for. The hold
    // keeps the card alive if its scene goes while the permission dialog is open, and is taken
    // before the request so that even an immediate answer finds it in place.
    if (!holdingForPermission)
    {
        holdingForPermission = true;
        retain();
    }
    facebook.requestPublishPermissions({kPublishPermission});
}

void ResultCard::shareScore()
{
    if (!quiz)
        return;
    plugins::facebook().share(shareInfoFor(*quiz, scoreLayer ? scoreLayer->getShareUrl() : std::string()));
}

void ResultCard::onPermission(bool granted, const std::string&)
{
    // The hold is given back last: it may be the card's last reference.
    const bool sceneStillHere = quiz && isRunning();
    // A refusal shares nothing but still gives the hold back below.
    if (granted && sceneStillHere)
        shareScore();
    releasePermissionHold();
}

void ResultCard::onSharedSuccess(const std::string& message)
{
    engine::log("##FB onSharedSuccess:%s", message.c_str());
    publishButton->setVisible(false);
    auto* tick = engine::Sprite::create("quizscreen/publish_success_tick.png");
    tick->setName("publishTick");
    tick->setPosition(publishButton->getPosition());
    background->addChild(tick);
    continueLabel->setVisible(false);
    // Hidden, the item would still take a tap on the empty line.
    continueItem->setEnabled(false);
    // The short delay lets the player see the tick before the card leaves.
    scheduleOnce([this](float delta) { autoContinue(delta); }, kAutoContinueSeconds, kAutoContinueKey);
}

void ResultCard::onSharedFailed(const std::string& message)
{
    engine::messageBox().show(message, "share failed");
}

void ResultCard::cleanup()
{
    Layer::cleanup();
    // The question scene is going, and the quiz with it.
    quiz = nullptr;
    // Runs after quiz is cleared, since the check reads it, and comes last because the release may
    // destroy the card.
    releaseHoldIfUnreachable();
}

void ResultCard::onListenerReplaced()
{
    releaseHoldIfUnreachable();
}

void ResultCard::releaseHoldIfUnreachable()
{
    // Both conditions are needed. While the quiz is set, cleanup is still to come and will check
    // again; while the card is still the listener, onPermission can still arrive and gives the
    // hold back itself.
    if (!quiz && plugins::facebook().getListener() != this)
        releasePermissionHold(); // may be the card's last reference
}

void ResultCard::releasePermissionHold()
{
    if (!holdingForPermission)
        return;
    // Cleared before release, which may delete the card: no member may be touched after that call.
    holdingForPermission = false;
    release();
}
