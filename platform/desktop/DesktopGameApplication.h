#pragma once

#include "game/app/GameApplication.h"
#include "platform/desktop/GameOptions.h"

#include <memory>

class DesktopPlugins;

// GameApplication on the desktop: before the game's own launch it checks the configured addresses
// and installs the desktop stand-in for the Java side and the plug-in backends chosen on the
// command line (once the host has set up the
// writable directory and the Director they need). A bad address stops the start-up with a message
// on stderr, so the program exits non-zero instead of talking to the wrong server.
class DesktopGameApplication final : public GameApplication
{
public:
    explicit DesktopGameApplication(GameOptions options);
    ~DesktopGameApplication() override;

    bool applicationDidFinishLaunching() override;

private:
    GameOptions m_options;
    std::unique_ptr<DesktopPlugins> m_plugins;
};
