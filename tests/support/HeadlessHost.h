#pragma once

#include "engine/base/Clock.h"
#include "engine/base/Geometry.h"
#include "engine/core/ManualRunner.h"

#include <functional>
#include <string>

namespace engine
{
class Node;
class Scene;
} // namespace engine

namespace test
{

// A game without a window for tests: installs a manual clock and a fresh Director whose View has
// the given frame (default 1200 x 800 pixels) and the 480 x 320 design resolution with NO_BORDER.
// Frames are stepped by hand through engine::ManualRunner (as the automation driver steps them), and
// the manual clock moves with them, so game time passes in microseconds of real time. The destructor ends the
// Director (every scene, listener, callback and action goes) and restores the system clock, so nothing leaks
// into the next test. Create the host before any node: starting it drains the autorelease pool.
//
//     test::HeadlessHost host;
//     host.runScene(MyScene::create());
//     host.tap(host.findByText("PLAY"));
//     host.advance(1.5);
class HeadlessHost
{
public:
    static constexpr float kFrameSeconds = engine::ManualRunner::kFrameSeconds;

    explicit HeadlessHost(engine::Size framePixels = {1200, 800});
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;
    ~HeadlessHost();

    [[nodiscard]] engine::ManualClock& clock() { return m_clock; }

    // Runs `scene` as the first scene (or replaces the running one) and steps one frame so it is
    // running when this returns.
    void runScene(engine::Scene* scene);

    // One frame of `dt` seconds.
    void step(float dt = kFrameSeconds);
    // Steps frames of 1/60 s (the last one shorter if needed) until `seconds` have passed.
    void advance(double seconds);
    // Steps frames until `predicate` holds (checked before each frame) or `seconds` have passed;
    // returns whether it held.
    bool advanceUntil(double seconds, const std::function<bool()>& predicate);

    // A touch began then ended at the node's world centre, through the event dispatcher (no frame
    // passes in between). Returns false, and sends nothing, for a null node.
    bool tap(const engine::Node* node);
    bool tapAt(engine::Vec2 designPoint);
    // A press, a move in `steps` steps, a release: a swipe from `from` to `to` over one frame each.
    void drag(engine::Vec2 from, engine::Vec2 to, int steps = 5);

    // Searches the running scene (depth-first, hidden nodes included); null when absent.
    [[nodiscard]] engine::Node* findByName(const std::string& name) const;
    [[nodiscard]] engine::Node* findByTag(int tag) const;
    [[nodiscard]] engine::Node* findByText(const std::string& text) const;

    // The running scene's node tree as JSON (see engine::dumpNodeTree); while a transition runs, the incoming
    // scene.
    [[nodiscard]] std::string dumpTree() const;

    // Draws the current frame, at the View's frame size and with its scale and viewport, into an
    // offscreen renderer and writes it to `path` as a PNG: the desktop game's own screenshot
    // (engine::writeScreenshotPng); false when the renderer or the file cannot be made.
    [[nodiscard]] bool writePng(const std::string& path) const;

private:
    engine::ManualClock m_clock;
    engine::ManualRunner m_runner{m_clock};
};

// The folder a screen test draws its frames into for a person to look at: $TARNCUP_SCREENS_DIR with
// a trailing '/', or "" when it is not set.
[[nodiscard]] std::string screensDir();

// Fails the running test unless `node` is there and its world box lies inside the visible area,
// with a hair of tolerance for float sums. `what` names it in the failure.
void expectInsideVisibleArea(const engine::Node* node, const std::string& what);

} // namespace test
