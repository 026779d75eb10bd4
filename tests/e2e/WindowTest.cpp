// The window host as `make play` starts it (scripts/play on the build tree), on a virtual X display:
// a real window, real mouse clicks from outside the program.

#include "E2e.h"
#include "TestPaths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs a command to its end with its output in `out`; its exit code.
int runCommand(const std::vector<std::string>& args, const std::string& logPath)
{
    e2e::ChildProcess child;
    if (!child.start(args, logPath, false))
        return -1;
    return child.wait(30);
}

class WindowHost : public e2e::Case
{
};

TEST_F(WindowHost, MakePlayOpensAWindowAClickReachesTheMenuAndAResizeLaysItOutAgain)
{
    for (const char* program : {"Xvfb", "xdotool"})
        if (!onPath(program))
            GTEST_SKIP() << program
                         << " is not installed (scripts/install-deps installs it): the window host "
                         << "is not tried";

    // Where the two buttons are in a 960 x 640 frame, from the same layout driven headless.
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess::Options layoutOptions;
    layoutOptions.window = "960x640";
    e2e::GameProcess& layout = startGame(server.baseUrl(), layoutOptions);
    // `scale` pixels per point, `top` the visible area's top edge in points.
    const auto pixelOf = [&](const std::string& text, double scale, double top)
    {
        const rapidjson::Document found = layout.ask("find " + text);
        const rapidjson::Value& rect = found["rect"];
        const double x = (rect["x"].GetDouble() + rect["width"].GetDouble() / 2) * scale;
        const double y = (top - (rect["y"].GetDouble() + rect["height"].GetDouble() / 2)) * scale;
        return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
    };
    layout.advance(1);
    ASSERT_TRUE(layout.shows("No thanks"));
    // Resized to 1200 x 400 the menu is laid out again: 2.5 pixels a point, 80 points cropped off
    // the top and the bottom.
    const rapidjson::Document resized = layout.ask("resize 1200x400");
    ASSERT_TRUE(resized["ok"].GetBool());
    layout.advance(0.1);
    const std::string noThanks = pixelOf("No thanks", 2.5, 240);
    layout.tap("No thanks");
    layout.advance(1);
    const std::string stages = pixelOf("WARM UP STAGES", 2.5, 240);
    EXPECT_EQ(layout.quit(), 0);

    // A display of our own: Xvfb picks a free number and writes it.
    const std::string xdir = folder("x");
    e2e::ChildProcess xvfb;
    ASSERT_TRUE(xvfb.start({"/usr/bin/env",
                            "Xvfb",
                            "-displayfd",
                            "1",
                            "-screen",
                            "0",
                            "1280x800x24",
                            "-nolisten",
                            "tcp",
                            "-noreset"},
                           xdir + "xvfb.log",
                           true));
    std::string display;
    ASSERT_TRUE(xvfb.readLine(display, 30)) << e2e::tailOfFile(xdir + "xvfb.log", 20);
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // The test runner points SDL at its dummy video driver for the headless programs.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Under the sanitizers: the X and D-Bus libraries behind a real window keep allocations to
    // the end that are not the game's; the headless cases check the game's own for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);

    const std::string data = folder("window-game");
    e2e::ChildProcess play;
    ASSERT_TRUE(play.start({std::string(TARNCUP_SOURCE_DIR) + "/scripts/play",
                            TARNCUP_BUILD_DIR,
                            "--window",
                            "960x640",
                            "--data-dir",
                            data,
                            "--server-url",
                            server.baseUrl()},
                           xdir + "play.log",
                           false));
    // The window, once it is mapped.
    const std::string windowFile = xdir + "window";
    bool mapped = false;
    for (int i = 0; i < 100 && !mapped; ++i)
    {
        mapped =
            runCommand(
                {"/usr/bin/env", "xdotool", "search", "--onlyvisible", "--name", "Tarncup Ridizoro Quiz"},
                windowFile) == 0;
        if (!mapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(mapped) << e2e::tailOfFile(xdir + "play.log", 50);
    std::string window;
    std::istringstream(e2e::readFile(windowFile)) >> window;
    ASSERT_FALSE(window.empty());
    // The menu notes the sign-in prompt as shown when it builds it, just before its first frame.
    const auto settingsSay = [&](const std::string& what)
    { return e2e::readFile(data + "settings.json").find(what) != std::string::npos; };
    bool built = false;
    for (int i = 0; i < 300 && !built; ++i)
    {
        built = settingsSay("\"shownSocialLayer\":true");
        if (!built)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(built) << e2e::tailOfFile(xdir + "play.log", 50);

    const auto click = [&](const std::string& at)
    {
        std::istringstream xy(at);
        std::string x, y;
        xy >> x >> y;
        EXPECT_EQ(runCommand({"/usr/bin/env", "xdotool", "mousemove", "--window", window, x, y, "click", "1"},
                             xdir + "xdotool.log"),
                  0)
            << e2e::tailOfFile(xdir + "xdotool.log", 10);
    };
    // The player makes the window wide and short while the sign-in prompt is up; the game says
    // when it has laid the screen out for it, in its frame loop, so the scene is running by then.
    EXPECT_EQ(
        runCommand({"/usr/bin/env", "xdotool", "windowsize", window, "1200", "400"}, xdir + "xdotool.log"), 0)
        << e2e::tailOfFile(xdir + "xdotool.log", 10);
    bool laidOut = false;
    for (int i = 0; i < 200 && !laidOut; ++i)
    {
        laidOut = e2e::readFile(xdir + "play.log").find("Screen 1200x400 px") != std::string::npos;
        if (!laidOut)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(laidOut) << e2e::tailOfFile(xdir + "play.log", 50);
    // Both clicks where the new layout puts their buttons; X delivers them in order, so the stages
    // button is shown when its click is taken. The menu is there when that click opens the
    // carousel, which marks its help shown.
    click(noThanks);
    click(stages);
    bool carousel = false;
    for (int i = 0; i < 200 && !carousel; ++i)
    {
        carousel = settingsSay("\"shown_stages_help\":true");
        if (!carousel)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(carousel) << e2e::tailOfFile(xdir + "play.log", 50);

    EXPECT_EQ(play.stop(SIGTERM, 20), 0) << e2e::tailOfFile(xdir + "play.log", 50);
    xvfb.stop(SIGTERM, 10);
    unsetenv("DISPLAY");
}
} // namespace
