#include "game/menus/QuizSelectionScene.h"

#include "engine/actions/ActionInterval.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "engine/ui/TableView.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Navigator.h"
#include "game/app/Plugins.h"
#include "game/leaderboards/ScoreboardLayer.h"
#include "game/menus/StageButton.h"
#include "game/menus/StageStates.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"
#include "game/ui/FacebookLayer.h"
#include "game/ui/HintDialog.h"

#include <algorithm>
#include <cmath>

namespace
{
using TouchType = engine::ui::Widget::TouchEventType;

// The carousel's geometry on the 480 x 320 design screen.
constexpr float kDesignWidth = 480.f;
constexpr float kDesignHeight = 320.f;
constexpr float kListTopMargin = 20.f; // between the top of the screen and the list
constexpr float kButtonSize = 135.f;   // the stage buttons, and the list's height
constexpr float kItemsMargin = 5.f;
// The glow turns 8 degrees a second: its rays' visible ends, some 100 pixels out on a large screen,
// move under a pixel and a half in a tenth of a second, where the rays have faded to a tint, so it
// steps that often rather than every frame: each step redraws the glow's box on the processor, and
// an idle screen draws 10 frames a second instead of 60.
constexpr float kGlowStepSeconds = 1.f / 10.f;

constexpr float kDotSpacing = 5.f;
constexpr float kDotMargin = 5.f;
// The design placed the dots at the list's x minus half its height, a height that only matches the
// list on a screen of the design's own shape (on a 19.5:9 phone it would put the dots over the
// buttons). They keep the design screen's distance above the list's bottom edge instead.
constexpr float kDotsAboveListBottom =
    (kDesignWidth / 2 - kButtonSize / 2) - (kDesignHeight - kListTopMargin - kButtonSize);
// On the design screen the first bracket is 240 - 67.5 = 172.5 and the second, the list's bottom
// edge, is 320 - 20 - 135 = 165, which leaves 7.5. Changing the screen, margin or button size
// above breaks the build here until the dot offset has been looked at again.
static_assert(kDotsAboveListBottom == 7.5f);

constexpr const char* kDot = "quizselection/dot.png";
constexpr const char* kDotSelected = "quizselection/dot-selected.png";
constexpr const char* kCountdownKey = "refreshCountdowns";
} // namespace

engine::Scene* QuizSelectionScene::createScene(QuizType quizType)
{
    QuizSelectionScene* layer = QuizSelectionScene::create(quizType);
    if (!layer)
        return nullptr;
    auto* scene = engine::Scene::create();
    scene->addChild(layer);
    return scene;
}

// The kind must be set between the constructor and init, because init builds widgets that depend
// on it. A scene whose init fails is deleted here and the caller gets null; otherwise the
// autorelease pool holds it until a parent retains it.
QuizSelectionScene* QuizSelectionScene::create(QuizType quizType)
{
    auto* scene = new QuizSelectionScene();
    // setupUI, run from init, already needs the kind.
    scene->quizType = quizType;
    if (scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool QuizSelectionScene::init()
{
    if (!BaseScene::init())
        return false;

    // The active quiz counts as current before the list has moved to it; setDefaultStagePosition
    // scrolls there later and asks for its scores.
    currentQuizId = activeQuizId = Quiz::getActiveQuizId(quizType);
    // The order matters: BaseScene::init has already made the list through setupUI, populateStages
    // and populateDots read the loaded quizzes, and refreshCountdowns further down needs the
    // finished buttons.
    loadQuizzes();
    quizChangePending = false;
    populateStages();
    populateDots();

    FacebookPlugin& facebook = plugins::facebook();
    User::updateFbToken(facebook.isLoggedIn(), facebook.getAccessToken());

    // The login listener is added with a fixed priority instead of a node, so it isn't tied to
    // this scene's life. Its callback captures this, which is why the destructor has to remove it.
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    // A login from the leaderboard's friends tab: the player's line takes the login panel's place,
    // and the quiz in view is asked for again, since the answer in hand was fetched while logged out
    // and holds no friends.
    loginListener = dispatcher->addCustomEventListener(
        FacebookLayer::kLoginEvent,
        [this](engine::EventCustom*)
        {
            engine::Node* card = scoreboard->getChildByName("highscoreBg");
            if (engine::Node* panel = card ? card->getChildByName("fbLayer") : nullptr)
                panel->setVisible(false);
            if (engine::Node* mine = card ? card->getChildByName("myScoreLayer") : nullptr)
                mine->setVisible(true);
            scoreboard->getTableView()->reloadData();
            // A zero id means that no scores have been asked for yet; the first request, made when
            // the default position is set, will then already run with the login in place.
            if (scoresQuizId != 0)
                scoreboard->fetchScores(scoresQuizId);
        },
        1);
    // Heard only while this carousel is the scene shown.
    const auto onKey = [this, dispatcher](const char* key, std::function<void()> action)
    {
        dispatcher->addCustomEventListener(
            key, [action = std::move(action)](engine::EventCustom*) { action(); }, this);
    };
    // The help box is modal: the back key closes it first, and the arrows leave the list behind it
    // alone, as touches do.
    onKey(engine::kBackKeyEvent,
          [this]
          {
              if (HintDialog* help = openHelp())
                  help->closePressed(help);
              else
                  backButtonPressed(this, TouchType::ENDED);
          });
    onKey(engine::kLeftKeyEvent,
          [this]
          {
              if (!openHelp())
                  stepCarousel(-1);
          });
    onKey(engine::kRightKeyEvent,
          [this]
          {
              if (!openHelp())
                  stepCarousel(+1);
          });

    plugins::adColony().setListener(this);
    plugins::chartboost().setListener(this);

    if (app)
        app->registerLocationNotifications();

    // This first pass decides whether a timer is needed at all: with no button counting down,
    // nothing is scheduled.
    if (refreshCountdowns())
        schedule([this](float) { tickCountdowns(); }, 1.0f, kCountdownKey);
    return true;
}

void QuizSelectionScene::tickCountdowns()
{
    if (!refreshCountdowns())
        unschedule(kCountdownKey);
}

bool QuizSelectionScene::refreshCountdowns()
{
    bool counting = false;
    for (int i = 0; i < int(quizzes.size()); ++i)
        if (StageButton* button = buttonAt(i))
            counting = button->refreshCountdown(*quizzes[std::size_t(i)]) || counting;
    return counting;
}

QuizSelectionScene::~QuizSelectionScene()
{
    if (auto* director = engine::Director::peekInstance())
        director->getEventDispatcher()->removeEventListener(loginListener);
    // The listener bases detach from the plug-ins, which fall back to their default listeners. A
    // video asked for here that never called back has nobody left to unlock for.
    if (app)
        app->advertRequesterLeft(this);
}

void QuizSelectionScene::setupUI()
{
    BaseScene::setupUI();

    // The carousel and the leaderboard below it need the full design height. A screen wider than
    // 3:2 shows less of it (the no-border policy crops top and bottom), so there everything is laid
    // out at full height and scaled down to the visible height instead of running off the screen.
    const float fit = std::min(1.f, visibleSize.height / kDesignHeight);
    contentLayer = engine::Node::create();
    contentLayer->setContentSize(visibleSize / fit);
    contentLayer->setScale(fit);
    contentLayer->setAnchorPoint({0.5f, 0.5f});
    contentLayer->setPosition(visibleOrigin + engine::Vec2{visibleSize.width / 2, visibleSize.height / 2});
    addChild(contentLayer);
    // Positions below are in contentLayer, whose corner is the visible origin.
    const engine::Size view = contentLayer->getContentSize();

    const engine::Vec2 title{view.width / 2, view.height - 20};
    setSceneTitle(quizType == QuizType::STAGE ? "STAGES" : "RIDIZORO");
    titleLabel->setPosition(convertToNodeSpace(contentLayer->convertToWorldSpace(title)));
    titleLabel->setScale(fit);
    setSceneTitleVisible(true);

    auto* back = engine::ui::Button::create("shared/back-arrow.png");
    back->setName("backButton");
    back->setPosition(title.x - 80, title.y);
    back->setScale(1.2f);
    back->addTouchEventListener([this](engine::Ref* sender, TouchType type)
                                { backButtonPressed(sender, type); });
    contentLayer->addChild(back, 100);

    auto* help = engine::ui::Button::create("quizselection/help_icon.png");
    help->setName("helpButton");
    help->setPosition(title.x + 70, title.y);
    help->addTouchEventListener([this](engine::Ref* sender, TouchType type) { helpPressed(sender, type); });
    contentLayer->addChild(help, 10);

    stageList = engine::ui::ListView::create();
    stageList->setName("stageList");
    stageList->setDirection(engine::ui::ScrollView::Direction::HORIZONTAL);
    stageList->setTouchEnabled(true);
    stageList->setBounceEnabled(true);
    stageList->setScrollBarEnabled(false);
    stageList->setContentSize({view.width, kButtonSize});
    stageList->setAnchorPoint({0.5f, 1.f});
    stageList->setPosition(view.width / 2, view.height - kListTopMargin);
    stageList->setClippingEnabled(true);
    stageList->setMagneticType(engine::ui::ListView::MagneticType::CENTER);
    stageList->setMagneticAllowedOutOfBoundary(true);
    stageList->setInnerContainerSize({130, 130});
    stageList->setSwallowTouches(false);
    stageList->setInertiaScrollEnabled(false);
    stageList->setItemsMargin(kItemsMargin);
    stageList->setGravity(engine::ui::ListView::Gravity::CENTER_HORIZONTAL);
    stageList->addEventListener([this](engine::Ref* sender, engine::ui::ScrollView::EventType type)
                                { selectedItemEventScrollView(sender, type); });
    contentLayer->addChild(stageList, 2);

    auto* glow = engine::Sprite::create("landing/twist.png");
    glow->setName("glow");
    glow->setOpacity(170);
    glow->setAnchorPoint({0.5f, 0.5f});
    glow->setPosition(view.width / 2, stageList->getPositionY() - kButtonSize / 2);
    auto* turning = engine::RepeatForever::create(engine::RotateBy::create(45, 360));
    turning->setStepInterval(kGlowStepSeconds);
    glow->runAction(turning);
    contentLayer->addChild(glow, 1);

    // The panel centres its card on the visible screen, so it lives in the scene's own coordinates;
    // on a screen shorter than the design it shrinks about its header like the rest.
    const engine::Vec2 header = convertToNodeSpace(contentLayer->convertToWorldSpace(
        {view.width / 2, stageList->getPositionY() - kButtonSize / 2 - 80}));
    const engine::Size panelSize{visibleSize.width - 5, std::trunc(header.y)};
    scoreboard = ScoreboardLayer::create(panelSize, header, &User::getInstance(), ScoreboardType::PER_QUIZ);
    scoreboard->setName("scoreboard");
    if (panelSize.width > 0.f && panelSize.height > 0.f)
        scoreboard->setAnchorPoint({header.x / panelSize.width, header.y / panelSize.height});
    scoreboard->setScale(fit);
    addChild(scoreboard);
}

// Button callbacks and the score panel keep raw pointers to these quizzes, so the container has to
// keep them alive for as long as the buttons exist. Loading again without rebuilding the list
// would leave those pointers dangling.
void QuizSelectionScene::loadQuizzes()
{
    quizzes = Quiz::getAll(quizType, false);
}

void QuizSelectionScene::populateStages()
{
    for (int i = 0; i < int(quizzes.size()); ++i)
    {
        const Quiz* before = i > 0 ? quizzes[std::size_t(i - 1)].get() : nullptr;
        StageButton* button = StageButton::create(*quizzes[std::size_t(i)], before, i, quizType);
        // An item for every quiz, so item i stays quiz i (buttonAt).
        auto* item = engine::ui::Widget::create();
        if (button)
        {
            button->addTouchEventListener(
                [this, q = quizzes[std::size_t(i)].get()](engine::Ref* sender, TouchType type)
                { startQuizPressed(sender, type, q); });
            item->setContentSize(button->getContentSize());
            item->addChild(button);
        }
        stageList->pushBackCustomItem(item);
    }
}

void QuizSelectionScene::populateDots()
{
    // Used only to read the size of the picture; it is never added to the scene.
    auto* measure = engine::Sprite::create(kDot);
    const engine::Size dot = measure->getContentSize();

    auto* layer = engine::Layer::create();
    layer->setName("dots");
    layer->setIgnoreAnchorPointForPosition(false);
    layer->setAnchorPoint({0.5f, 0.5f});
    // The strip is wide enough for equal margins. Ten quizzes give 10 * 5 + 5 = 55, with dots
    // centred at x = 5, 10, up to 50, so 5 points remain at either end and centring the layer
    // centres the dots.
    layer->setContentSize({float(quizzes.size()) * kDotSpacing + kDotMargin, dot.height + 3});
    const float listBottom = stageList->getPositionY() - stageList->getContentSize().height;
    layer->setPosition(contentLayer->getContentSize().width / 2, listBottom + kDotsAboveListBottom);
    contentLayer->addChild(layer, 100);

    for (int i = 0; i < int(quizzes.size()); ++i)
    {
        auto* sprite = engine::Sprite::create(kDot);
        sprite->setPosition(std::trunc(float(i) * kDotSpacing + kDotMargin), 2);
        dots.push_back(sprite);
        layer->addChild(sprite, 100);
    }
}

// The list is moved a second after entering, and the help may open half a second later, when the
// default stage is already in view.
void QuizSelectionScene::onEnter()
{
    BaseScene::onEnter();
    scheduleOnce([this](float dt) { setDefaultStagePosition(dt); }, 1.0f, "setDefaultStagePosition");
    scheduleOnce([this](float dt) { showHelp(dt); }, 1.5f, "showHelp");
}

void QuizSelectionScene::screenSizeChanged()
{
    const bool helpOpen = openHelp() != nullptr;
    const int index = currentIndex;
    dots.clear();
    layOutAgain();
    populateStages();
    populateDots();
    if (buttonAt(index))
    {
        stageList->jumpToItem(index, {0.5f, 0.f}, {0.5f, 0.f});
        currentIndex = index;
        scoreboard->setStage(currentIndex + 1);
        // Before the list first settled, the leaderboard has not been asked for yet.
        if (scoresQuizId != 0)
            currentQuizChanged();
        updateDotPosition();
    }
    if (helpOpen)
        if (HintDialog* dialog = HintDialog::create(quizType))
        {
            addChild(dialog, 100);
            dialog->show();
        }
}

void QuizSelectionScene::setDefaultStagePosition(float)
{
    const auto active = std::find_if(
        quizzes.begin(), quizzes.end(), [this](const auto& quiz) { return quiz->id == activeQuizId; });
    if (active == quizzes.end())
        return; // every quiz of the kind is complete: the list stays at its start
    const int index = int(active - quizzes.begin());
    // The move also raises scroll events, but the handler ignores them until the player has
    // steered the list. The index, the quiz id, the scores and the dots are therefore brought up
    // to date by hand in the lines that follow.
    stageList->jumpToItem(index, {0.5f, 0.f}, {0.5f, 0.f});
    currentIndex = index;
    currentQuizId = activeQuizId;
    currentQuizChanged();
    updateDotPosition();
}

// Opens the help on its own once for each kind of quiz. The setting is written before the dialog
// is created, so later visits stay quiet; the help button doesn't look at it.
void QuizSelectionScene::showHelp(float)
{
    const char* key = quizType == QuizType::STAGE ? "shown_stages_help" : "shown_ridizoro_help";
    auto& settings = engine::settings();
    if (settings.getBoolForKey(key, false))
        return;
    settings.setBoolForKey(key, true);
    if (HintDialog* dialog = HintDialog::create(quizType))
    {
        addChild(dialog, 100);
        dialog->show();
    }
}

// Follows the list while it moves. Each movement restarts the half-second timer, even when the
// centre button hasn't changed. Passing from stage 1 over 2 to 3 moves the dot twice and marks a
// change, but only stage 3 has its scores fetched, once the list has been still.
void QuizSelectionScene::selectedItemEventScrollView(engine::Ref*, engine::ui::ScrollView::EventType type)
{
    if (type != engine::ui::ScrollView::EventType::CONTAINER_MOVED)
        return;
    // Runs half a second after the last movement, so a fling across several stages fetches once.
    scheduleOnce([this](float dt) { scrollingStopped(dt); }, 0.5f, "scrollingStopped");

    engine::ui::Widget* item = stageList->getCenterItemInCurrentView();
    engine::Node* button = item ? item->getChildByName("button") : nullptr;
    // Before the player has touched the list, its moves are the scene's own (the default position).
    if (!button || button->getTag() == currentQuizId ||
        (stageList->getCurSelectedIndex() < 0 && !steeredByKeys))
        return;
    currentIndex = button->getChildByName("stageLabel")->getTag();
    currentQuizId = button->getTag();
    // The panel's stage number changes during the scroll, while its scores remain those of
    // scoresQuizId until the list stops.
    scoreboard->setStage(currentIndex + 1);
    updateDotPosition();
    quizChangePending = true;
}

void QuizSelectionScene::scrollingStopped(float)
{
    if (!quizChangePending)
        return;
    quizChangePending = false;
    // Away and back to the quiz whose scores are shown: nothing to ask again.
    engine::ui::Button* button = buttonAt(currentIndex);
    if (button && button->getTag() == scoresQuizId)
        return;
    currentQuizChanged();
}

// Makes the button at currentIndex the panel's quiz and asks for its scores. The id is kept in
// scoresQuizId, which scrollingStopped uses to avoid a repeated request and the login listener
// uses to ask again. With no button at the index, for example in an empty list, nothing changes.
void QuizSelectionScene::currentQuizChanged()
{
    engine::ui::Button* button = buttonAt(currentIndex);
    if (!button)
        return;
    currentQuizId = button->getTag();
    // The position in the list, not the quiz's own stage number.
    scoreboard->setStage(currentIndex + 1);
    for (const auto& quiz : quizzes)
        if (quiz->id == currentQuizId)
        {
            scoreboard->currentQuiz = quiz.get();
            break;
        }
    scoreboard->fetchScores(currentQuizId);
    scoresQuizId = currentQuizId;
}

// Sets every dot again instead of only the old and new ones, so no previous index has to be
// remembered.
void QuizSelectionScene::updateDotPosition()
{
    for (int k = 0; k < int(dots.size()); ++k)
        dots[std::size_t(k)]->setTexture(k == currentIndex ? kDotSelected : kDot);
}

void QuizSelectionScene::helpPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    if (type != TouchType::ENDED)
        return;
    if (app)
        app->playSoundEffect(Globals::GENERAL_CLICK_1);
    if (HintDialog* dialog = HintDialog::create(quizType))
    {
        addChild(dialog, 100);
        dialog->show();
    }
}

void QuizSelectionScene::backButtonPressed(engine::Ref*, engine::ui::Widget::TouchEventType type)
{
    // The carousel stays shown until the next frame: a second back (the button and the key) must
    // neither click again nor go back further.
    if (type != TouchType::ENDED || leaving)
        return;
    leaving = true;
    if (app)
        app->playSoundEffect(Globals::GENERAL_CLICK_1);
    Navigator::openMenu();
}

void QuizSelectionScene::startQuizPressed(engine::Ref* sender,
                                          engine::ui::Widget::TouchEventType type,
                                          Quiz* quiz)
{
    if (type != TouchType::ENDED || !quiz)
        return;
    auto* button = dynamic_cast<StageButton*>(sender);
    if (!button)
        return;

    const auto play = [button, quiz]
    {
        if (!Navigator::openQuiz(quiz->id))
            return;                     // nothing stored to play: the carousel stays
        button->setTouchEnabled(false); // a double tap opens one quiz
    };

    if (quiz->type == QuizType::STAGE)
    {
        const std::string state = button->actionText();
        if (state == "PLAY" || state == "RESUME")
        {
            if (app)
                app->playSoundEffect(Globals::GENERAL_CLICK_2);
            play();
        }
        else if (state == "AD UNLOCK")
        {
            unlockQuizId = quiz->id;
            if (plugins::showUnlockAdvert(app && app->unlockAdCached))
            {
                if (app)
                    app->advertRequested(this);
            }
            else
                enableReward(); // no advert to be had: the stage opens without one
        }
        else if (state == "COMPLETED")
        {
            if (app)
                app->playSoundEffect(Globals::GENERAL_CLICK_1);
            button->toggleCounter(*quiz);
        }
    }
    else
    {
        const std::string state = button->releasedOnText();
        // "COMPLETE" and a countdown open nothing.
        if (state == "PLAY" || state == "RESUME")
            play();
    }
}

void QuizSelectionScene::enableReward()
{
    const int target = unlockQuizId ? unlockQuizId : activeQuizId;
    for (engine::ui::Widget* item : stageList->getItems())
    {
        auto* button = dynamic_cast<StageButton*>(item->getChildByName("button"));
        // Only a stage waiting for its advert changes its look: one in progress keeps "RESUME".
        if (button && button->getTag() == target)
            button->showUnlocked();
    }
    for (const auto& quiz : quizzes)
        if (quiz->id == target)
        {
            quiz->gameState->advert_watched = true;
            quiz->gameState->update();
            break;
        }
}

// Only logs: a change in availability neither unlocks a stage nor touches the cached flag.
void QuizSelectionScene::onAdColonyChange(const AdColonyAdInfo& info, bool available)
{
    engine::log("onAdColonyChange - avilable: %d", available ? 1 : 0);
    engine::log("info.name: %s", info.name.c_str());
    engine::log("info.shown: %s", info.shown ? "true" : "false");
    engine::log("info.zoneID: %s", info.zoneId.c_str());
    engine::log("info.iapEnabled: %s", info.iapEnabled ? "true" : "false");
    engine::log("info.iapProductID: %s", info.productId.c_str());
    engine::log("info.iapQuantity: %d", info.quantity);
    engine::log("info.iapEngagementType: %d", info.engagementType);
}

// Settles the advert with the application first, then unlocks. The reward's name, amount and
// success flag aren't used.
void QuizSelectionScene::onAdColonyReward(const AdColonyAdInfo&, const std::string&, int, bool)
{
    if (app)
        app->advertSettled();
    enableReward();
}

void QuizSelectionScene::didCacheAd(const std::string& location)
{
    engine::log("onChartboostCached: %s", location.c_str());
    // While the carousel listens the application hears nothing, so an advert cached now would be
    // missed and the next unlock would go through without showing it.
    if (location == kUnlockAdLocation && app)
        app->unlockAdCached = true;
}

// An advert that has been shown is used up, so the flag is cleared until didCacheAd reports
// another one for the unlock location.
void QuizSelectionScene::didDisplayAd(const std::string& location)
{
    if (location == kUnlockAdLocation && app)
        app->unlockAdCached = false;
}

// Closing the advert is what unlocks the stage on the Chartboost side, as the reward callback does
// for AdColony. The location isn't looked at, so the cached flag is cleared and the stage opened
// for any advert that closes.
void QuizSelectionScene::didCloseAd(const std::string&)
{
    if (app)
    {
        app->unlockAdCached = false;
        app->advertSettled();
    }
    enableReward();
}

// The application isn't the listener while the carousel is, so the failure is handed on to it.
void QuizSelectionScene::didFailToLoadAd(const std::string& location, int)
{
    if (app)
        app->unlockAdvertFailedToLoad(location);
}

// Moves one button to the left for -1 or to the right for +1. At index 0 a step of -1 finds no
// button and the list stays put; the last button stops a step of +1 in the same way.
void QuizSelectionScene::stepCarousel(int direction)
{
    if (!buttonAt(currentIndex + direction))
        return;
    // An arrow key is the player steering the list, as a touch is: the scroll events then move the
    // dots and, once it stops, the leaderboard.
    steeredByKeys = true;
    // currentIndex isn't changed here. The scroll events set it when the next button reaches the
    // centre, so a key pressed again before then aims at the same button.
    stageList->scrollToItem(
        currentIndex + direction, {0.5f, 0.5f}, {0.5f, 0.5f}, engine::ui::ScrollView::kAutoScrollTime);
}

// Finds the help dialog that still has its touch listener. One without it doesn't count as open
// even if it is still a child, so the keys go back to steering the list.
HintDialog* QuizSelectionScene::openHelp() const
{
    for (engine::Node* child : getChildren())
    {
        auto* help = dynamic_cast<HintDialog*>(child);
        if (help && help->touchListener)
            return help;
    }
    return nullptr;
}

StageButton* QuizSelectionScene::buttonAt(int index) const
{
    engine::ui::Widget* item = stageList ? stageList->getItem(index) : nullptr;
    return item ? dynamic_cast<StageButton*>(item->getChildByName("button")) : nullptr;
}
