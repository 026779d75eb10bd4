#pragma once

#include "game/app/GameApplication.h"
#include "platform/desktop/DesktopPlugins.h"

#include <memory>
#include <string>

// GameApplication in the browser: the quiz server is the page's own origin (the site is served by
// it at /play/, so every call is same-origin), the Java side is the desktop's stand-in (a device id
// kept in the player's storage; release notifications are only logged, a browser page has none to
// show), and the plug-ins are the desktop's: the house sponsor card or none, the development
// Facebook profile or none.
class WebGameApplication final : public GameApplication
{
public:
    WebGameApplication(PluginChoice plugins, std::string serverUrl);
    ~WebGameApplication() override;

    bool applicationDidFinishLaunching() override;

private:
    PluginChoice m_choice;
    std::string m_serverUrl;
    std::unique_ptr<DesktopPlugins> m_plugins;
};
