#pragma once

#include "game/app/AdsPlugin.h"

#include <string>
#include <vector>

// Ad backends for tests: they record every call and call back only on demand, to the listener
// registered at that moment. Install both with ScriptedAds::install().
class ScriptedChartboost final : public ChartboostPlugin
{
public:
    void init() override { m_calls.emplace_back("init"); }
    void show(const std::string& location) override { m_calls.push_back("show " + location); }

    // "init", "show <location>".
    [[nodiscard]] const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    void cacheAd(const std::string& location);
    // What the listener answered; true when there is none.
    bool askShouldDisplay(const std::string& location);
    void displayAd(const std::string& location);
    void dismissAd(const std::string& location);
    void closeAd(const std::string& location);
    void clickAd(const std::string& location);
    void completeRewardedVideo(const std::string& location, int amount);
    void failToLoad(const std::string& location, int error);

private:
    std::vector<std::string> m_calls;
};

class ScriptedAdColony final : public AdColonyPlugin
{
public:
    void init() override { m_calls.emplace_back("init"); }
    [[nodiscard]] int getStatus(const std::string& zone) const override;
    void show(const std::string& zone) override { m_calls.push_back("show " + zone); }

    // "init", "getStatus <zone>", "show <zone>".
    [[nodiscard]] const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // The status every zone reports; 0 (no ad) until set. kStatusActive = an ad is ready.
    void setStatus(int status) { m_status = status; }

    void changeAvailability(const AdColonyAdInfo& info, bool available);
    void reward(const AdColonyAdInfo& info, const std::string& currency, int amount, bool success);
    void start(const AdColonyAdInfo& info);
    void finish(const AdColonyAdInfo& info);

private:
    mutable std::vector<std::string> m_calls; // getStatus() is recorded too
    int m_status = 0;
};

struct ScriptedAds
{
    ScriptedChartboost& chartboost;
    ScriptedAdColony& adColony;

    // Installs new instances as plugins::chartboost() and plugins::adColony().
    static ScriptedAds install();
};
