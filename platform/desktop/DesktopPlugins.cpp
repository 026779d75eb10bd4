/*
 * Turns backend names into enum values and fills the process-wide plug-in slots for the lifetime
 * of one object. The constructor sets all three slots, keeps raw pointers to the backends that
 * deliver callbacks later and registers these with the Director. The destructor takes the opposite
 * order, so polling ends before the slots let go of what was polled.
 */
#include "platform/desktop/DesktopPlugins.h"

#include "engine/core/Director.h"
#include "game/app/Plugins.h"
#include "platform/desktop/HouseAds.h"

#include <memory>

std::optional<PluginChoice::Ads> PluginChoice::parseAds(const std::string& name)
{
    if (name == "none")
        return Ads::None;
    if (name == "house")
        return Ads::House;
    // Matching is exact, so "House" or an empty name gives nullopt and the caller has to report
    // it.
    return std::nullopt;
}

std::optional<PluginChoice::Facebook> PluginChoice::parseFacebook(const std::string& name)
{
    if (name == "none")
        return Facebook::None;
    if (name == "dev")
        return Facebook::Dev;
    return std::nullopt;
}

DesktopPlugins::DesktopPlugins(const PluginChoice& choice, const std::string& writableDir)
{
    if (choice.ads == PluginChoice::Ads::House)
    {
        // Both advert backends receive the same slot object, so whatever state it holds is common
        // to the two.
        auto cards = std::make_shared<houseads::CardSlot>();
        auto chartboost = std::make_unique<HouseChartboost>(cards);
        auto adColony = std::make_unique<HouseAdColony>(cards);
        // Taken before the move below empties the unique_ptr; the backend's address does not
        // change with its owner.
        m_pollables.push_back(chartboost.get());
        m_pollables.push_back(adColony.get());
        plugins::setChartboost(std::move(chartboost));
        plugins::setAdColony(std::move(adColony));
    }
    else
    {
        plugins::setChartboost(nullptr);
        plugins::setAdColony(nullptr);
    }

    if (choice.facebook == PluginChoice::Facebook::Dev)
    {
        auto facebook = std::make_unique<DevFacebook>(choice.profile, writableDir);
        m_pollables.push_back(facebook.get());
        plugins::setFacebook(std::move(facebook));
    }
    else
    {
        plugins::setFacebook(nullptr);
    }

    for (engine::Pollable* pollable : m_pollables)
        engine::Director::getInstance()->addPollable(pollable);
}

DesktopPlugins::~DesktopPlugins()
{
    // The host may already have ended the Director (and with it every registration).
    if (engine::Director* director = engine::Director::peekInstance())
        for (engine::Pollable* pollable : m_pollables)
            director->removePollable(pollable);
    // Must follow the unregistering above: the Director would otherwise keep pointers to backends
    // that are gone.
    plugins::setChartboost(nullptr);
    plugins::setAdColony(nullptr);
    plugins::setFacebook(nullptr);
}
