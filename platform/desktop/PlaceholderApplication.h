#pragma once

#include "engine/core/Application.h"

// The application the desktop program runs until the game's own is linked in: the 480 x 320 design
// resolution with the no-border policy, and one scene, a navy layer with the game's name centred.
class PlaceholderApplication final : public engine::Application
{
public:
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
