#pragma once

#include "engine/base/Geometry.h"
#include "platform/desktop/MouseTouch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace engine
{
class Application;
class ManualClock;
class ManualRunner;
class SdlRenderer;
} // namespace engine

class AutomationDriver;
struct SDL_Window;

// What the page's address asks for (`?drive=1&now=EPOCH&ads=none&facebook=none`).
struct WebOptions
{
    bool drive = false;                    // the automation driver, reached as window.tarncup.drive(line)
    std::optional<std::int64_t> startTime; // with drive: the manual clock's start, Unix seconds
    std::string ads = "house";
    std::string facebook = "dev";
};

// Runs an engine::Application in the browser.
//
// The browser owns the loop: every animation frame of the page runs one frame of the game with the
// real elapsed time (never a loop of our own, which would freeze the page). The canvas fills the
// page and is drawn at the device pixel ratio, so the View's frame is the canvas's pixels and the
// game's resolution policy (art folder, scale, crop) works on them as on a phone. Mouse and touch
// arrive from SDL as touch 0 (a finger is also reported as a mouse by SDL), Escape and the browser's
// back button are the back key, 1 to 4 and the arrows are the game's keys, and the page's
// visibilitychange is the application's background and foreground. Sound starts after the player's
// first touch or key, when the browser allows it.
//
// Driven (`?drive=1`): no frames of its own; the clock is manual (from `now`, else today) and the
// page's window.tarncup.drive(line) runs one driver command and returns its JSON answer, as
// `tarncup --headless --drive` does on stdin. The canvas is redrawn after every command, and hiding
// the page sends the driver's own `background`, showing it `foreground`.
//
// Files: the writable directory is /data/ (the browser's persistent storage, see pre.js), the
// assets root /assets/ (packaged with the page).
class WebHost final
{
public:
    explicit WebHost(WebOptions options);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Starts `application` and hands the frames to the browser. False when the start-up fails.
    bool start(engine::Application& application);

    // One driver command (driven pages only); the answer's JSON line.
    [[nodiscard]] std::string drive(const std::string& line);
    // The page was hidden or shown again.
    void visibilityChanged(bool hidden);
    // The browser's back button.
    void backPressed();

    [[nodiscard]] static WebHost* current();

private:
    static void frameThunk(void* host);
    void frame();
    void handleEvents();
    void updateFrameSize();
    void draw();
    void startAudioOnce();

    WebOptions m_options;
    engine::Application* m_application = nullptr;
    SDL_Window* m_window = nullptr;
    std::unique_ptr<engine::SdlRenderer> m_renderer;
    std::unique_ptr<engine::ManualClock> m_clock;
    std::unique_ptr<engine::ManualRunner> m_runner;
    std::unique_ptr<AutomationDriver> m_driver;
    double m_lastFrameMs = 0.0;
    bool m_inBackground = false;
    bool m_audioStarted = false;
    bool m_firstFrameLogged = false;
    MouseTouch m_mouse;
};
