#pragma once

#include "platform/desktop/WindowSize.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI
{
class App;
}

// What the desktop host takes from the command line. The game adds its own flags to the same
// CLI::App (see main.cpp), so `tarncup --help` lists everything.
struct HostOptions
{
    int windowWidth = 1200; // pixels; also the frame of the headless host and of screenshots
    int windowHeight = 800;
    bool headless = false;
    std::string screenshotPath; // "" = no screenshot
    double afterSeconds = 0.0;  // game time before the screenshot (or, without one, before quitting)
    bool afterGiven = false;
    std::string dataDir;   // "" = TARNCUP_DATA_DIR, else the XDG data directory
    std::string assetsDir; // "" = TARNCUP_ASSETS, else the build tree's assets, else the installed ones
    bool drive = false;    // headless only: commands on stdin, answers on stdout (AutomationDriver)
    std::optional<std::int64_t> startTime; // headless only: the manual clock's start, Unix seconds
};

// Adds --window WxH, --headless, --screenshot FILE, --after SECONDS, --data-dir DIR, --assets DIR,
// --drive, --now EPOCH and --version to `app`, writing into `options` when the app parses.
void addHostOptions(CLI::App& app, HostOptions& options);
