#include "platform/web/WebGameApplication.h"

#include "engine/base/Log.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/app/Globals.h"
#include "platform/desktop/DesktopJavaBridge.h"

WebGameApplication::WebGameApplication(PluginChoice plugins, std::string serverUrl)
    : m_choice(std::move(plugins))
    , m_serverUrl(std::move(serverUrl))
{
}

WebGameApplication::~WebGameApplication() = default;

bool WebGameApplication::applicationDidFinishLaunching()
{
    Globals::UrlOverrides urls;
    urls.serverUrl = m_serverUrl;
    // The same rule as on the desktop: a page served in plain http from another machine would send
    // the player's token in the clear, so it does not start.
    if (const std::string error = Globals::configureUrls(urls); !error.empty())
    {
        engine::log("tarncup: %s", error.c_str());
        return false;
    }
    const std::string writable = engine::files().getWritablePath();
    engine::installJavaBridge(std::make_unique<DesktopJavaBridge>(
        writable, engine::settings().getStringForKey(Globals::kDeviceIdKey, "")));
    m_plugins = std::make_unique<DesktopPlugins>(m_choice, writable);
    return GameApplication::applicationDidFinishLaunching();
}
