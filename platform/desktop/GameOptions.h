#pragma once

#include "game/app/Globals.h"
#include "platform/desktop/DesktopPlugins.h"

#include <string>

namespace CLI
{
class App;
}

// The game's own flags of the desktop program, next to the host's:
//   --server-url URL        the quiz API base URL (env TARNCUP_SERVER_URL); must end in /api/v1/quiz/
//   --share-link-url URL    the game's web page in shared results (env TARNCUP_SHARE_LINK_URL)
//   --share-image-url URL   the picture beside a shared result (env TARNCUP_SHARE_IMAGE_URL)
//   --ads none|house        the rewarded-video backend (default house)
//   --facebook none|dev     the Facebook backend (default dev)
//   --fb-user-id ID         the development profile's user id (default dev-1001)
//   --fb-first-name NAME    the development profile's first name (default Alex)
struct GameOptions
{
    Globals::UrlOverrides urls;
    std::string ads = "house";
    std::string facebook = "dev";
    DevFacebook::Profile profile;
};

void addGameOptions(CLI::App& app, GameOptions& options);

// The plug-in choice the options name; "" in `error` when they are valid, else what is wrong.
[[nodiscard]] PluginChoice pluginChoiceFrom(const GameOptions& options, std::string& error);
