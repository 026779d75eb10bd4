#include "game/leaderboards/GlobalHighscoresScene.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "game/leaderboards/ScoreboardLayer.h"
#include "game/store/User.h"
#include "game/ui/BaseScene.h"
#include "game/ui/FacebookLayer.h"

#include <algorithm>

namespace
{
// The panel's header sits this far below the top of the visible area, under the title.
constexpr float kHeaderBelowTop = 48.f;
// What the card keeps clear above the bottom of the visible area.
constexpr float kBottomMargin = 5.f;
} // namespace

engine::Scene* GlobalHighscoresScene::createScene()
{
    // Without its page the scene would be empty, with no way back: null, so nothing is pushed.
    auto* layer = GlobalHighscoresScene::create();
    auto* scene = layer ? engine::Scene::create() : nullptr;
    if (scene)
        scene->addChild(layer);
    return scene;
}

GlobalHighscoresScene* GlobalHighscoresScene::create()
{
    auto* layer = new GlobalHighscoresScene();
    if (layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

GlobalHighscoresScene::~GlobalHighscoresScene()
{
    // At shutdown the Director may already be gone, and the listener with its dispatcher.
    if (auto* director = engine::Director::peekInstance())
        director->getEventDispatcher()->removeEventListener(loginListener);
}

bool GlobalHighscoresScene::init()
{
    const engine::Size win = engine::Director::getInstance()->getWinSize();
    if (!initWithColor(engine::Color4B(115, 189, 223, 0), win.width, win.height))
        return false;
    setupUI();
    scoreboard->fetchScores(0);

    // A login from the friends tab's panel: ask again, so the friends list and the player's line
    // replace the login panel.
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    loginListener = dispatcher->addCustomEventListener(
        FacebookLayer::kLoginEvent, [this](engine::EventCustom*) { scoreboard->fetchScores(0); }, 1);
    // The back key leaves the page like the arrow, once the page is the one shown (not while it
    // is still sliding in).
    dispatcher->addCustomEventListener(
        engine::kBackKeyEvent, [this](engine::EventCustom*) { leave(); }, this);
    return true;
}

void GlobalHighscoresScene::setupUI()
{
    auto* director = engine::Director::getInstance();
    const engine::Size vs = director->getVisibleSize();
    const engine::Vec2 vo = director->getVisibleOrigin();

    auto* background = engine::Sprite::create("shared/background.png");
    background->setPosition(vo.x + vs.width / 2, vo.y + vs.height / 2);
    background->setScale(BaseScene::coverScale(vs, background->getContentSize()));
    addChild(background);

    auto* title = engine::Label::createWithTTF("GLOBAL LEADERBOARD", "fonts/Brandon_blk.otf", 12);
    title->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    title->setTextColor(engine::Color4B(255, 255, 255, 255));
    title->setPosition(vs.width / 2 + vo.x, vs.height + vo.y - 20);
    addChild(title, 1);

    auto* back = engine::ui::Button::create("shared/back-arrow.png");
    back->setName("backButton");
    back->setPosition(title->getPositionX() - 80, title->getPositionY());
    back->setScale(1.2f);
    back->addTouchEventListener([this](engine::Ref* sender, TouchEventType type)
                                { backButtonPressed(sender, type); });
    addChild(back);

    // The header hangs from the visible top, like the title: on a screen cropped top and bottom the
    // visible area does not start at 0, and a header placed without the origin would leave the card
    // running off the bottom.
    const engine::Vec2 headerCentre{vs.width / 2 + vo.x, vo.y + vs.height - kHeaderBelowTop};
    const engine::Size panelSize{vs.width - 5, 300};
    scoreboard =
        ScoreboardLayer::create(panelSize, headerCentre, &User::getInstance(), ScoreboardType::OVERALL);
    addChild(scoreboard);

    // Where the visible height is short of the header and card (wide phones), the panel is shrunk
    // about the header's centre until the card's bottom clears the screen's bottom edge.
    const engine::Node* header = scoreboard->getChildByName("highscoreHeader");
    const engine::Node* card = scoreboard->getChildByName("highscoreBg");
    const float needed = header->getContentSize().height / 2 + card->getContentSize().height;
    const float room = headerCentre.y - vo.y - kBottomMargin;
    // Bounded below so a screen too short for any panel still gets one that can be read, cropped.
    const float fit = needed > 0.f ? std::clamp(room / needed, 0.5f, 1.f) : 1.f;
    scoreboard->setAnchorPoint({headerCentre.x / panelSize.width, headerCentre.y / panelSize.height});
    scoreboard->setScale(fit);
}

void GlobalHighscoresScene::screenSizeChanged()
{
    removeAllChildren();
    scoreboard = nullptr;
    setupUI();
    scoreboard->fetchScores(0);
}

void GlobalHighscoresScene::backButtonPressed(engine::Ref*, TouchEventType type)
{
    if (type == TouchEventType::ENDED)
        leave();
}

void GlobalHighscoresScene::leave()
{
    // The page stays shown until the next frame: a second back before then (the arrow and the key,
    // or two keys) must not pop the menu under it as well.
    if (leaving)
        return;
    leaving = engine::Director::getInstance()->popSceneForBack();
}
