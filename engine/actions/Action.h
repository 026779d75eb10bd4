#pragma once

#include "engine/base/Ref.h"

namespace engine
{

class Node;

// Time slack below which an interval counts as complete. Frame times are summed in double, but a
// duration of 1.0 reached in sixty steps of 1/60 must end on the sixtieth frame, not the sixty-first.
inline constexpr double kActionTimeEpsilon = 1e-5;

// Something that changes a node over time. Actions are run by the ActionManager through
// `Node::runAction`; one action object runs on one node at a time (use `clone()` for another node).
//
// The life of a run: startWithTarget(node), then step(dt) once per frame until isDone(), then
// stop(). Stopping early (stopAction, stopAllActions, the node's cleanup) calls stop() too, and is
// safe from inside the action's own callbacks.
class Action : public Ref
{
public:
    static constexpr int kInvalidTag = -1;

    // A fresh, unstarted copy with the same parameters; autoreleased.
    [[nodiscard]] virtual Action* clone() const = 0;

    virtual void startWithTarget(Node* target);
    // Detaches from the target; a stopped action does nothing more until started again.
    virtual void stop();
    // Advances by `dt` seconds of the frame.
    virtual void step(float dt) = 0;
    // Applies the state at `progress` (0 = start, 1 = end; eased actions may overshoot).
    virtual void update(float progress) = 0;
    [[nodiscard]] virtual bool isDone() const;

    // The node being changed; null when not started or stopped.
    [[nodiscard]] Node* getTarget() const { return m_target; }

    void setTag(int tag) { m_tag = tag; }
    [[nodiscard]] int getTag() const { return m_tag; }

    // Steps of at least `seconds` (0, the default: every frame). The ActionManager gathers the
    // frames' time and steps the action with it once it reaches `seconds`, so the motion keeps its
    // pace but changes the screen, and asks for a frame, only that often: for a slow motion whose
    // change in one frame nobody could see. Set before the action runs.
    void setStepInterval(float seconds) { m_stepInterval = seconds > 0.f ? seconds : 0.f; }
    [[nodiscard]] float getStepInterval() const { return m_stepInterval; }

protected:
    Action() = default;

    Node* m_target = nullptr; // non-owning: the action manager keeps the node alive while stepping

private:
    int m_tag = kInvalidTag;
    float m_stepInterval = 0.f;
};

// An action with a known duration (zero for instant ones), so it can be put in a sequence.
class FiniteTimeAction : public Action
{
public:
    [[nodiscard]] FiniteTimeAction* clone() const override = 0;

    [[nodiscard]] float getDuration() const { return m_duration; }
    void setDuration(float duration) { m_duration = duration; }

protected:
    FiniteTimeAction() = default;

    float m_duration = 0.f;
};

// An action spread over its duration: step() feeds update() with elapsed / duration, clamped to 1,
// and the last step lands exactly on update(1). A zero duration completes on the first step.
class ActionInterval : public FiniteTimeAction
{
public:
    [[nodiscard]] ActionInterval* clone() const override = 0;

    void startWithTarget(Node* target) override;
    void step(float dt) override;
    [[nodiscard]] bool isDone() const override;

    [[nodiscard]] double getElapsed() const { return m_elapsed; }

protected:
    ActionInterval() = default;
    bool initWithDuration(float duration);
    // Seconds into the run at `progress`; exactly the duration at the end.
    [[nodiscard]] double timeAt(float progress) const;

private:
    double m_elapsed = 0.0;
};

// An action that happens at once: its first step applies it and it is done.
class ActionInstant : public FiniteTimeAction
{
public:
    [[nodiscard]] ActionInstant* clone() const override = 0;

    void startWithTarget(Node* target) override;
    void step(float dt) override;
    [[nodiscard]] bool isDone() const override { return m_done; }

protected:
    ActionInstant() = default;

private:
    bool m_done = false;
};

} // namespace engine
