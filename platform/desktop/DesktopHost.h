#pragma once

#include "engine/base/Geometry.h"
#include "engine/events/KeyEvents.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/MouseTouch.h"

#include <memory>

namespace engine
{
class Application;
class ManualClock;
class SdlMixerAudio;
class SdlRenderer;
} // namespace engine

struct SDL_Window;

// Runs an engine::Application on the desktop.
//
// Window mode: an SDL2 window (resizable, titled "Tarncup Ridizoro Quiz"), a frame loop at the
// display's refresh (vsync, else paced to 60 fps) fed with real elapsed time that draws and presents
// a frame only when it changed (on a window without a graphics card, only the part that changed)
// and, while nothing moves every frame, sleeps until input or the next scheduled change, the left mouse
// button as touch 0 (began / moved / ended, in design coordinates through the View; a touch held
// while the window is minimised is cancelled), Escape (and the Android back key, when SDL sees one)
// posted as the custom event kBackKeyEvent, the arrow keys and 1 to 4 as their engine key events
// (engine/events/KeyEvents.h), minimise and restore as the application's background
// and foreground hooks, and a clean quit when the window closes. With no display it refuses to
// start (a window nobody can see) and says to use --headless. Resizing changes the View's frame size; the
// game's design resolution stays.
//
// Headless mode: the same loop with no window and no video subsystem. Every frame is 1/60 s of game
// time on a ManualClock, so `--after 2` is two seconds of game time however fast the machine is;
// pictures are read for their sizes only and fonts are measured as in a window, so every layout is
// the same. Without --after it runs at real speed until SIGINT or SIGTERM.
//
// Driven (`--headless --drive`): the headless set-up, one frame so the first scene is on screen,
// then no loop of its own: AutomationDriver reads commands from stdin and steps the frames, and
// only its answers reach stdout (anything else written there goes to stderr with the log).
// `--now EPOCH` starts the headless clock at that time instead of today's.
//
// Either mode: `--screenshot FILE` renders one frame into an offscreen software renderer of the
// frame's size (with the real pictures) after `--after` seconds of game time, writes it as a PNG
// and exits.
//
// Services installed for the run: Files (writable directory from --data-dir / TARNCUP_DATA_DIR,
// assets root from --assets / TARNCUP_ASSETS / the build tree / the install prefix), audio
// (SDL_mixer in a window, its device opened once the first frame is shown; silent headless), the
// message box (SDL in a window, the log headless).
class DesktopHost final
{
public:
    // The custom event the back key posts; the game listens for it on the event dispatcher.
    static constexpr const char* kBackKeyEvent = engine::kBackKeyEvent;
    static constexpr const char* kWindowTitle = "Tarncup Ridizoro Quiz";
    // In the writable directory, locked while a game runs on it: one game per directory, or two
    // copies would split the player into several rows and overwrite each other's files.
    static constexpr const char* kLockFileName = "tarncup.lock";

    explicit DesktopHost(HostOptions options);
    ~DesktopHost();
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    // Starts `application`, runs the loop until it ends (see the class comment), and tears the
    // Director, caches and services down again. Returns the process exit code: 0, or 1 when the
    // start-up, the window or the screenshot fails.
    int run(engine::Application& application);

    // Asks the loop to stop after the current frame (signal handlers, tests).
    static void requestQuit();

    [[nodiscard]] const HostOptions& options() const { return m_options; }
    // The assets root chosen for the run (after run() has started).
    [[nodiscard]] static std::string chooseAssetsRoot(const HostOptions& options);

private:
    bool setUp(engine::Application& application);
    // Holds the lock file of the writable directory for the run. False (after saying so) when
    // another copy of the game holds it.
    [[nodiscard]] bool lockWritableDirectory();
    void tearDown();
    int loop(engine::Application& application);
    int drive(engine::Application& application);
    void handleEvents(engine::Application& application);
    void updateFrameSize();
    [[nodiscard]] bool writeScreenshot(const std::string& path) const;

    HostOptions m_options;
    SDL_Window* m_window = nullptr;
    std::unique_ptr<engine::SdlRenderer> m_renderer;
    std::unique_ptr<engine::ManualClock> m_clock; // headless only
    engine::SdlMixerAudio* m_audio = nullptr;     // installed, not owned; set until it is opened
    bool m_sdlStarted = false;
    bool m_inBackground = false;
    MouseTouch m_mouse;
    double m_gameTime = 0.0;
    int m_lockFd = -1; // the writable directory's lock file, held while the game runs
};
