#pragma once

#include "engine/base/Geometry.h"

#include <functional>

namespace engine
{

class ManualClock;
class Node;

// Runs the Director by hand on a manual clock: frames of a chosen length of game time, and touches
// sent through the event dispatcher as a finger would send them. The test host and the desktop
// automation driver both drive the game through it, so a script and a test see the same frames.
//
// Every frame moves the clock first, then runs the Director's main loop with the same dt, so what
// the game reads from the clock and what its scheduler counts stay in step. Touch ids count up from
// 1 for each runner, so no two gestures share an id.
class ManualRunner final
{
public:
    static constexpr float kFrameSeconds = 1.f / 60.f;

    // `clock` is not owned and must outlive the runner; the Director is the current instance.
    explicit ManualRunner(ManualClock& clock);

    [[nodiscard]] ManualClock& clock() const { return m_clock; }

    // One frame of `dt` seconds.
    void step(float dt = kFrameSeconds);
    // Frames of 1/60 s (the last one shorter if needed) until `seconds` have passed.
    void advance(double seconds);
    // Frames until `predicate` holds (checked before each frame and at the end) or `seconds` have
    // passed; returns whether it held.
    bool advanceUntil(double seconds, const std::function<bool()>& predicate);

    // A touch that begins and ends at `designPoint` with no frame in between.
    void tapAt(Vec2 designPoint);
    // The same at the centre of the node's content, in world (design) coordinates. False, and
    // nothing sent, for a null node.
    bool tap(const Node* node);
    // A press at `from`, a frame, then `steps` moves (at least one) along the line to `to`, each
    // followed by a frame, and the release at `to`: steps + 1 frames in all.
    void drag(Vec2 from, Vec2 to, int steps);

    // Where lookups look: the running scene, or while a transition runs the scene coming in (what
    // the player will be able to touch once it ends). Null before the first scene.
    [[nodiscard]] static Node* inspectionRoot();
    // The world point at the centre of the node's content.
    [[nodiscard]] static Vec2 worldCentre(const Node& node);

private:
    ManualClock& m_clock;
    int m_nextTouchId = 1;
};

} // namespace engine
