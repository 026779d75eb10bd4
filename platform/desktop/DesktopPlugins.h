#pragma once

#include "platform/desktop/DevFacebook.h"

#include <optional>
#include <string>
#include <vector>

namespace engine
{
class Pollable;
}

// The plug-in backends of the desktop program, chosen on the command line:
//   --ads none       no advert is ever ready and nothing calls back;
//   --ads house      the sponsor card of HouseAds (the default);
//   --facebook none  never logged in, an empty token, no callbacks;
//   --facebook dev   the development profile of DevFacebook (the default).
struct PluginChoice
{
    enum class Ads
    {
        None,
        House,
    };
    enum class Facebook
    {
        None,
        Dev,
    };

    Ads ads = Ads::House;
    Facebook facebook = Facebook::Dev;
    DevFacebook::Profile profile;

    [[nodiscard]] static std::optional<Ads> parseAds(const std::string& name);
    [[nodiscard]] static std::optional<Facebook> parseFacebook(const std::string& name);
};

// Installs the chosen backends as plugins::facebook()/chartboost()/adColony() and registers the
// ones that deliver callbacks later with the Director, so their callbacks arrive on the main thread
// once per frame. The destructor unregisters them (from a Director that still exists) and puts the
// backends without a service back.
class DesktopPlugins
{
public:
    // `writableDir` holds the development Facebook's state and shares.
    DesktopPlugins(const PluginChoice& choice, const std::string& writableDir);
    DesktopPlugins(const DesktopPlugins&) = delete;
    DesktopPlugins& operator=(const DesktopPlugins&) = delete;
    ~DesktopPlugins();

private:
    std::vector<engine::Pollable*> m_pollables; // owned by the plug-in slots
};
