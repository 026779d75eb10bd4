/*
 * Turns direct test calls into ad-network callbacks: the event methods look the listener up at the
 * moment of the call and forward their arguments synchronously, so its handler has returned before
 * they do. Delivering an event leaves the recorded calls and the status as they were; what the
 * game asks of the plug-ins is logged separately. The install step puts both fakes in the plug-in
 * slots and gives the test references to them.
 */
#include "support/ScriptedAds.h"

#include "game/app/Plugins.h"

#include <memory>

void ScriptedChartboost::cacheAd(const std::string& location)
{
    if (auto* listener = getListener())
        listener->didCacheAd(location);
}

bool ScriptedChartboost::askShouldDisplay(const std::string& location)
{
    auto* listener = getListener();
    // The listener's answer is not stored, and nothing is displayed on a yes; the test goes on
    // with displayAd() itself.
    return listener ? listener->shouldDisplayAd(location) : true;
}

void ScriptedChartboost::displayAd(const std::string& location)
{
    if (auto* listener = getListener())
        listener->didDisplayAd(location);
}

void ScriptedChartboost::dismissAd(const std::string& location)
{
    if (auto* listener = getListener())
        listener->didDismissAd(location);
}

void ScriptedChartboost::closeAd(const std::string& location)
{
    if (auto* listener = getListener())
        listener->didCloseAd(location);
}

void ScriptedChartboost::clickAd(const std::string& location)
{
    if (auto* listener = getListener())
        listener->didClickAd(location);
}

void ScriptedChartboost::completeRewardedVideo(const std::string& location, int amount)
{
    if (auto* listener = getListener())
        listener->didCompleteRewardedVideo(location, amount);
}

void ScriptedChartboost::failToLoad(const std::string& location, int error)
{
    if (auto* listener = getListener())
        listener->didFailToLoadAd(location, error);
}

// The zone only reaches the record: after setStatus(1), asking for "a" and then "b" returns 1
// twice and logs "getStatus a" and "getStatus b".
int ScriptedAdColony::getStatus(const std::string& zone) const
{
    m_calls.push_back("getStatus " + zone);
    return m_status;
}

// m_status stays as it is, so a test whose game also polls getStatus() sets that separately.
void ScriptedAdColony::changeAvailability(const AdColonyAdInfo& info, bool available)
{
    if (auto* listener = getListener())
        listener->onAdColonyChange(info, available);
}

void ScriptedAdColony::reward(const AdColonyAdInfo& info,
                              const std::string& currency,
                              int amount,
                              bool success)
{
    if (auto* listener = getListener())
        listener->onAdColonyReward(info, currency, amount, success);
}

void ScriptedAdColony::start(const AdColonyAdInfo& info)
{
    if (auto* listener = getListener())
        listener->onAdColonyStarted(info);
}

void ScriptedAdColony::finish(const AdColonyAdInfo& info)
{
    if (auto* listener = getListener())
        listener->onAdColonyFinished(info);
}

ScriptedAds ScriptedAds::install()
{
    auto chartboost = std::make_unique<ScriptedChartboost>();
    auto adColony = std::make_unique<ScriptedAdColony>();
    // Bound before the moves, which leave both unique_ptrs null; the objects keep their addresses
    // when ownership passes to the slots.
    ScriptedAds ads{*chartboost, *adColony};
    plugins::setChartboost(std::move(chartboost));
    plugins::setAdColony(std::move(adColony));
    return ads;
}
