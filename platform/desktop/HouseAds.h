#pragma once

#include "engine/base/Pollable.h"
#include "engine/scene/LayerColor.h"
#include "game/app/AdsPlugin.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine
{
class Label;
}

// "House ads": the desktop's stand-in for the two rewarded-video services. Instead of a video, a
// sponsor card promoting the game's own quizzes is put over the running scene; it takes every
// touch while it counts down five seconds, then goes away and the listener gets the callbacks a
// real rewarded video would give (AdColony: started, reward, finished; Chartboost: displayed,
// rewarded video completed, closed, and the next ad cached). Every flow that needs an advert can
// so be played on a desktop.
//
// A card that disappears early (its scene was popped) delivers nothing, like a video cut off.
// Callbacks that do not come from the card (the ad cached after init, availability, "displayed")
// are queued and delivered by poll(), which the host registers with the Director, so they never
// arrive inside the call that caused them.

// The card itself. `onFinished` runs once, after the countdown, with the card already removed.
class SponsorCard final : public engine::LayerColor
{
public:
    static constexpr int kCountdownSeconds = 5;
    static constexpr const char* kName = "houseAdCard";

    static SponsorCard* create(std::function<void()> onFinished);
    ~SponsorCard() override;
    bool init() override;

    // Runs when the card is destroyed, finished or not.
    std::function<void()> onGone;

    [[nodiscard]] int secondsLeft() const { return m_secondsLeft; }
    [[nodiscard]] const char* getTypeName() const override { return "SponsorCard"; }

private:
    explicit SponsorCard(std::function<void()> onFinished);
    void tick();

    std::function<void()> m_onFinished;
    int m_secondsLeft = kCountdownSeconds;
    engine::Label* m_countdown = nullptr; // owned by the node tree
};

namespace houseads
{
// What the two plug-ins share: at most one card at a time.
class CardSlot
{
public:
    // Puts a card over the running scene; false (and a log line) when a card is already showing or
    // there is no running scene.
    bool show(std::function<void()> onFinished);
    [[nodiscard]] bool isShowing() const { return *m_card != nullptr; }

private:
    std::shared_ptr<SponsorCard*> m_card = std::make_shared<SponsorCard*>(nullptr);
};

// Callbacks for the next poll.
class Queue
{
public:
    void post(std::function<void()> callback) { m_pending.push_back(std::move(callback)); }
    // Runs what was queued before this call.
    void run();
    [[nodiscard]] std::size_t size() const { return m_pending.size(); }

private:
    std::vector<std::function<void()>> m_pending;
};
} // namespace houseads

class HouseChartboost final : public ChartboostPlugin, public engine::Pollable
{
public:
    explicit HouseChartboost(std::shared_ptr<houseads::CardSlot> cards);

    // Caches the "unlock" ad: the listener hears didCacheAd("unlock") on the next poll.
    void init() override;
    // Asks the listener whether the ad may be shown, then shows the card.
    void show(const std::string& location) override;
    void poll() override { m_queue.run(); }
    [[nodiscard]] bool isIdle() const override { return m_queue.size() == 0; }

private:
    std::shared_ptr<houseads::CardSlot> m_cards;
    houseads::Queue m_queue;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

class HouseAdColony final : public AdColonyPlugin, public engine::Pollable
{
public:
    static constexpr const char* kZone = "v4vc";

    explicit HouseAdColony(std::shared_ptr<houseads::CardSlot> cards);

    void init() override;
    // kStatusActive for the game's zone while no card is showing; 0 for any other zone.
    [[nodiscard]] int getStatus(const std::string& zone) const override;
    void show(const std::string& zone) override;
    void poll() override { m_queue.run(); }
    [[nodiscard]] bool isIdle() const override { return m_queue.size() == 0; }

    [[nodiscard]] static AdColonyAdInfo adInfo(const std::string& zone);

private:
    std::shared_ptr<houseads::CardSlot> m_cards;
    houseads::Queue m_queue;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
