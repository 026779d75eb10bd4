#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace engine
{
class Application;
class ManualRunner;
} // namespace engine

// The automation driver of `tarncup --headless --drive`: QA scripts and our end-to-end tests play
// the real game through it, one command per line, one line of JSON back per command. The game runs
// as in any headless run (same engine, scenes and services) and cannot tell it is driven; the
// driver only steps frames, sends touches and keys through the event dispatcher and calls the
// application's lifecycle hooks, as a host does.
//
// Time is the runner's manual clock: nothing moves between commands. The commands:
//
//   advance SECONDS           run the game for that much game time, in frames of 1/60 s
//   tap TEXT                  a touch (began, then ended, same point) at the centre of the topmost
//                             shown node whose text (label, button title, menu item) is TEXT
//   tap-name NAME [INDEX]     the same for the INDEXth (default 0) shown node named NAME
//   tap-at X Y                a touch at a point in design coordinates
//   drag X1 Y1 X2 Y2 SECONDS  a touch moved from one point to the other over that much game time
//   key NAME                  escape, left, right, 1, 2, 3 or 4
//   find TEXT                 whether a shown node shows TEXT, and where
//   dump                      the running scene's node tree
//   screenshot FILE           the current frame as a PNG
//   background, foreground    the application's lifecycle hooks
//   clock-set EPOCH           sets the device's date (whole seconds since 1970), as a player can;
//                             the steady clock and so the game time do not move
//   quit                      the end (so is the end of the input)
//
// TEXT and FILE are the rest of the line, or a JSON string when it starts with a double quote (for
// texts with line breaks or edge spaces). Answers are {"ok":true,...} or {"ok":false,"error":"..."};
// a malformed or failing command is answered with an error and the driver reads on. A line longer
// than kMaxLineBytes is refused without being kept.
class AutomationDriver final
{
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // Writes the current frame to a PNG at the path; false (with the reason logged) on failure.
    using Screenshot = std::function<bool(const std::string& path)>;

    // `runner` steps the current Director on the clock the game reads; `application` gets the
    // lifecycle hooks. Neither is owned.
    AutomationDriver(engine::ManualRunner& runner, engine::Application& application, Screenshot screenshot);

    // Reads commands from `in` until `quit`, the end of the input or a failed write to `out`, and
    // answers each on `out` (flushed after every line). Returns the exit code (0).
    int run(std::FILE* in, std::FILE* out);

    // One command line (without its line end) to its answer (one line of JSON, no line end).
    [[nodiscard]] std::string execute(const std::string& line);

    [[nodiscard]] bool quitRequested() const { return m_quit; }

private:
    std::string advance(const std::string& args);
    std::string tapText(const std::string& args);
    std::string tapName(const std::string& args);
    std::string tapAt(const std::string& args);
    std::string drag(const std::string& args);
    std::string key(const std::string& args);
    std::string find(const std::string& args);
    std::string dump(const std::string& args);
    std::string screenshot(const std::string& args);
    std::string lifecycle(const std::string& args, bool toBackground);
    std::string clockSet(const std::string& args);
    std::string resize(const std::string& args);
    // Why a touch cannot be sent now ("" when it can).
    [[nodiscard]] std::string touchRefusal() const;
    [[nodiscard]] bool gameEnded() const;

    engine::ManualRunner& m_runner;
    engine::Application& m_application;
    Screenshot m_screenshot;
    std::int64_t m_startMicroseconds = 0;
    bool m_inBackground = false;
    bool m_quit = false;
};
