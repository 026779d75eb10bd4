#include "platform/desktop/DesktopGameApplication.h"

#include "engine/services/Files.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/app/Globals.h"
#include "platform/desktop/DesktopJavaBridge.h"
#include "platform/desktop/DesktopPlugins.h"

#include <cstdio>

DesktopGameApplication::DesktopGameApplication(GameOptions options)
    : m_options(std::move(options))
{
}

DesktopGameApplication::~DesktopGameApplication() = default;

bool DesktopGameApplication::applicationDidFinishLaunching()
{
    std::string error;
    const PluginChoice choice = pluginChoiceFrom(m_options, error);
    // The settings can hold addresses too, so they are checked once the writable directory is known.
    error += Globals::configureUrls(m_options.urls);
    if (!error.empty())
    {
        std::fprintf(stderr, "tarncup: %s", error.c_str());
        return false;
    }
    const std::string writable = engine::files().getWritablePath();
    // The Java side's stand-in: the device identifier and the release notifications.
    engine::installJavaBridge(std::make_unique<DesktopJavaBridge>(
        writable, engine::settings().getStringForKey(Globals::kDeviceIdKey, "")));
    m_plugins = std::make_unique<DesktopPlugins>(choice, writable);
    return GameApplication::applicationDidFinishLaunching();
}
