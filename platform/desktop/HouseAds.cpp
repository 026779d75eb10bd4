/*
 * Puts a modal countdown card over the running scene and turns its end into the callbacks the two
 * ad plug-ins owe their listeners. A plug-in's show() asks the CardSlot it was given for a card,
 * and the slot refuses when one is already up or no scene runs. The card ticks once a second and,
 * at zero, takes itself off the scene and runs the handler it was created with. Callbacks that do
 * not come from the card wait in the plug-in's own Queue until poll() runs it.
 */
#include "platform/desktop/HouseAds.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

namespace
{
// Above everything a scene puts up itself (dialogs use tens to hundreds).
constexpr int kCardZOrder = 100000;
constexpr float kCardWidth = 300.f;
constexpr float kCardHeight = 176.f;
constexpr const char* kTickKey = "houseAdCountdown";
constexpr float kBallHeight = 26.f;

// The singular is used for exactly 1: "1 second", but "5 seconds".
std::string countdownText(int seconds)
{
    return "Your reward in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The position is in the parent's coordinates. The parent keeps the label, so the returned pointer
// is only good while the label stays in the tree.
engine::Label* addLabel(engine::Node* parent,
                        const std::string& text,
                        const char* font,
                        float size,
                        engine::Vec2 position,
                        engine::Color4B color,
                        float width = 0.f)
{
    auto* label = engine::Label::createWithTTF(
        text, font, size, engine::Size{width, 0.f}, engine::TextHAlignment::CENTER);
    label->setTextColor(color);
    label->setPosition(position);
    parent->addChild(label);
    return label;
}
} // namespace

SponsorCard::SponsorCard(std::function<void()> onFinished)
    : m_onFinished(std::move(onFinished))
{
}

// Frees the slot when the card goes before its countdown ends, for example along with its scene.
// m_onFinished is not run here, so an early end gives no reward.
SponsorCard::~SponsorCard()
{
    if (onGone)
        onGone();
}

// The card comes back autoreleased, so the caller has to add it to a node to keep it. When init()
// fails, onGone is still empty and the delete notifies nobody.
SponsorCard* SponsorCard::create(std::function<void()> onFinished)
{
    auto* card = new SponsorCard(std::move(onFinished));
    if (card->init())
    {
        card->autorelease();
        return card;
    }
    delete card;
    return nullptr;
}

bool SponsorCard::init()
{
    auto* director = engine::Director::getInstance();
    const engine::Size visible = director->getVisibleSize();
    const engine::Vec2 origin = director->getVisibleOrigin();
    if (!initWithColor(engine::Color4B(0, 0, 0, 200), visible.width, visible.height))
        return false;
    setName(kName);
    // The visible area need not start at 0,0 when the design resolution is cropped to the window,
    // so the layer is moved to its corner.
    setPosition(origin);

    // Modal: the game below hears nothing while the card is up.
    auto* swallow = engine::EventListenerTouchOneByOne::create();
    swallow->setSwallowTouches(true);
    // Returning true claims the touch, and a claimed touch is what a swallowing listener keeps
    // from those below it.
    swallow->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(swallow, this);
    // Nor any key: on a phone a rewarded video is a screen of its own, which the back key never
    // passes; heard here first, as the topmost node, the keys stop at the card.
    const auto stop = [](engine::EventCustom* event) { event->stopPropagation(); };
    for (const engine::KeyName& key : engine::kKeyNames)
        director->getEventDispatcher()->addCustomEventListener(key.event, stop, this);

    auto* card = engine::LayerColor::create(engine::Color4B(12, 38, 84, 255), kCardWidth, kCardHeight);
    // Relative to this layer, which already sits at the visible origin, so the origin is not added
    // again. With a visible area of 480 x 320 the card lands at 90, 72.
    card->setPosition((visible.width - kCardWidth) / 2, (visible.height - kCardHeight) / 2);
    addChild(card);
    auto* stripe = engine::LayerColor::create(engine::Color4B(38, 134, 72, 255), kCardWidth, 22);
    // The stripe fills the top 22 units of the card, from 154 to 176.
    stripe->setPosition(0, kCardHeight - 22);
    card->addChild(stripe);

    const engine::Color4B white(255, 255, 255, 255);
    const float centre = kCardWidth / 2;
    addLabel(stripe, "SPONSORED BY TARNCUP", "fonts/Brandon_bld.otf", 8, {centre, 11}, white);
    addLabel(card, "Play today's", "fonts/Brandon_light.otf", 11, {centre, kCardHeight - 44}, white);
    addLabel(card,
             "RIDIZORO QUIZ",
             "fonts/Brandon_blk.otf",
             22,
             {centre, kCardHeight - 68},
             engine::Color4B(255, 214, 64, 255));
    addLabel(card,
             "Sixteen questions, thirty seconds each, and a half-time break before the second half. "
             "A new shootout every week.",
             "fonts/Brandon_med.otf",
             8,
             {centre, kCardHeight - 104},
             engine::Color4B(206, 220, 240, 255),
             kCardWidth - 40);
    auto* ball = engine::Sprite::create("quizselection/ridizoro_football.png");
    // Only ever shrinks: a picture 52 high is scaled by 0.5, one 20 high keeps its size.
    if (const float height = ball->getContentSize().height; height > kBallHeight)
        ball->setScale(kBallHeight / height);
    ball->setPosition(centre, 44);
    card->addChild(ball);
    m_countdown =
        addLabel(card, countdownText(m_secondsLeft), "fonts/Brandon_bld.otf", 9, {centre, 18}, white);

    // The repeat count comes on top of the first run, hence the minus one: five ticks, at 1, 2, 3,
    // 4 and 5 seconds.
    schedule([this](float) { tick(); }, 1.f, kCountdownSeconds - 1, 1.f, kTickKey);
    return true;
}

// Starting from 5, the first four calls show 4, 3, 2 and 1; the fifth reaches 0 and ends the card.
void SponsorCard::tick()
{
    --m_secondsLeft;
    if (m_secondsLeft > 0)
    {
        m_countdown->setString(countdownText(m_secondsLeft));
        return;
    }
    unschedule(kTickKey);
    // Moved to a local and the member cleared, so the handler cannot run twice and the call at the
    // end does not read the member.
    auto finished = std::move(m_onFinished);
    m_onFinished = nullptr;
    removeFromParent();
    // The slot is free before the callbacks, so a listener may ask for the next ad at once.
    if (auto gone = std::move(onGone))
    {
        onGone = nullptr;
        gone();
    }
    if (finished)
        finished();
}

namespace houseads
{
// When this returns false, onFinished is dropped without being run; telling the listener is left
// to the caller.
bool CardSlot::show(std::function<void()> onFinished)
{
    if (isShowing())
    {
        engine::log("House ads: an ad is already showing");
        return false;
    }
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene)
    {
        engine::log("House ads: no scene to show an ad on");
        return false;
    }
    auto* card = SponsorCard::create(std::move(onFinished));
    if (!card)
        return false;
    // Held weakly because the card belongs to the scene and may outlive the slot; the lock then
    // fails and nothing is written.
    std::weak_ptr<SponsorCard*> slot = m_card;
    card->onGone = [slot, card]()
    {
        // The comparison protects a newer card: if the slot already points to another one when
        // this card goes, that entry is left alone.
        if (auto current = slot.lock(); current && *current == card)
            *current = nullptr;
    };
    *m_card = card;
    scene->addChild(card, kCardZOrder);
    return true;
}

void Queue::run()
{
    if (m_pending.empty())
        return;
    // The list is moved out first because a callback may post again, which would otherwise change
    // the vector being walked. With two queued and the first posting a third, this run makes two
    // calls and the next run makes the third.
    auto due = std::move(m_pending);
    m_pending.clear();
    for (auto& callback : due)
        callback();
}
} // namespace houseads

HouseChartboost::HouseChartboost(std::shared_ptr<houseads::CardSlot> cards)
    : m_cards(std::move(cards))
{
}

void HouseChartboost::init()
{
    // Capturing plain this is enough for queued callbacks: the queue is a member, so they are
    // destroyed with the plug-in.
    m_queue.post(
        [this]()
        {
            // The listener is looked up on delivery, so one set after init() but before the poll
            // still hears this.
            if (auto* listener = getListener())
                listener->didCacheAd("unlock");
        });
}

// A listener that declines ends the call with no callback at all. Without a listener the card is
// still shown.
void HouseChartboost::show(const std::string& location)
{
    if (auto* listener = getListener(); listener && !listener->shouldDisplayAd(location))
        return;
    // The finish handler lives in the card, which may outlast this plug-in. m_alive dies with the
    // plug-in, so an expired pointer means this must not be touched.
    std::weak_ptr<char> alive = m_alive;
    const bool shown = m_cards->show(
        [this, alive, location]()
        {
            if (alive.expired())
                return;
            if (auto* listener = getListener())
                listener->didCompleteRewardedVideo(location, 1);
            // Asked for again because the callback before it may have changed or cleared the
            // listener.
            if (auto* listener = getListener())
                listener->didCloseAd(location);
            // The next ad is ready at once, as a cached network would have it.
            m_queue.post(
                [this, location]()
                {
                    if (auto* listener = getListener())
                        listener->didCacheAd(location);
                });
        });
    if (!shown)
    {
        // The slot refused, perhaps because the other plug-in's card is up. The listener hears of
        // it on the next poll, not inside show().
        m_queue.post(
            [this, location]()
            {
                if (auto* listener = getListener())
                    listener->didFailToLoadAd(location, 0);
            });
        return;
    }
    m_queue.post(
        [this, location]()
        {
            if (auto* listener = getListener())
                listener->didDisplayAd(location);
        });
}

HouseAdColony::HouseAdColony(std::shared_ptr<houseads::CardSlot> cards)
    : m_cards(std::move(cards))
{
}

AdColonyAdInfo HouseAdColony::adInfo(const std::string& zone)
{
    AdColonyAdInfo info;
    info.name = "Tarncup house ad";
    info.zoneId = zone;
    return info;
}

void HouseAdColony::init()
{
    m_queue.post(
        [this]()
        {
            if (auto* listener = getListener())
                listener->onAdColonyChange(adInfo(kZone), true);
        });
}

// The slot may be shared, so a card put up by the other plug-in makes this zone inactive too.
int HouseAdColony::getStatus(const std::string& zone) const
{
    return zone == kZone && !m_cards->isShowing() ? kStatusActive : 0;
}

void HouseAdColony::show(const std::string& zone)
{
    if (getStatus(zone) != kStatusActive)
        return; // a real network ignores a zone with nothing ready
    // The same guard as in HouseChartboost::show: the card may finish after this plug-in is gone.
    std::weak_ptr<char> alive = m_alive;
    const bool shown = m_cards->show(
        [this, alive, zone]()
        {
            if (alive.expired())
                return;
            // One info, marked as shown, serves both the reward and the finish; the one sent with
            // the start leaves that field at its default.
            AdColonyAdInfo info = adInfo(zone);
            info.shown = true;
            if (auto* listener = getListener())
                listener->onAdColonyReward(info, "unlock", 1, true);
            if (auto* listener = getListener())
                listener->onAdColonyFinished(info);
        });
    // A refusal at this point is not reported to the listener.
    if (shown)
        m_queue.post(
            [this, zone]()
            {
                if (auto* listener = getListener())
                    listener->onAdColonyStarted(adInfo(zone));
            });
}
