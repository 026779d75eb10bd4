#pragma once

#include "engine/actions/Action.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

#include <cstdint>
#include <vector>

namespace engine
{

// The interval actions the game uses. Every `create` returns an autoreleased action, or null for
// invalid arguments (a null inner action, a negative duration). Each lands exactly on its end value
// when its duration has passed.

class MoveTo : public ActionInterval
{
public:
    static MoveTo* create(float duration, Vec2 position);
    [[nodiscard]] MoveTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

protected:
    MoveTo() = default;

    Vec2 m_start;
    Vec2 m_end;
};

// Moves by `delta` from wherever the node is when the action starts.
class MoveBy final : public MoveTo
{
public:
    static MoveBy* create(float duration, Vec2 delta);
    [[nodiscard]] MoveBy* clone() const override;
    void startWithTarget(Node* target) override;

private:
    MoveBy() = default;

    Vec2 m_delta;
};

class ScaleTo final : public ActionInterval
{
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    [[nodiscard]] ScaleTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    ScaleTo() = default;

    float m_endX = 1.f, m_endY = 1.f;
    float m_startX = 1.f, m_startY = 1.f;
};

// Turns by `deltaDegrees` (clockwise) from the rotation at start; 360 per run repeats seamlessly.
class RotateBy final : public ActionInterval
{
public:
    static RotateBy* create(float duration, float deltaDegrees);
    [[nodiscard]] RotateBy* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    RotateBy() = default;

    float m_delta = 0.f;
    float m_start = 0.f;
};

class FadeTo : public ActionInterval
{
public:
    static FadeTo* create(float duration, std::uint8_t opacity);
    [[nodiscard]] FadeTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

protected:
    FadeTo() = default;

    std::uint8_t m_start = 255;
    std::uint8_t m_end = 255;
};

// To full opacity.
class FadeIn final : public FadeTo
{
public:
    static FadeIn* create(float duration);
    [[nodiscard]] FadeIn* clone() const override;

private:
    FadeIn() = default;
};

// To zero opacity.
class FadeOut final : public FadeTo
{
public:
    static FadeOut* create(float duration);
    [[nodiscard]] FadeOut* clone() const override;

private:
    FadeOut() = default;
};

// Does nothing for its duration (a pause inside a sequence).
class DelayTime final : public ActionInterval
{
public:
    static DelayTime* create(float duration);
    [[nodiscard]] DelayTime* clone() const override;
    void update(float progress) override;

private:
    DelayTime() = default;
};

// Runs its actions one after the other. Time left over when one ends flows into the next, so a long
// frame can finish several of them, and instant actions run in order within the same frame as soon
// as the time before them has passed. If a callback stops the sequence (or every action of the
// node), the actions after it do not run.
class Sequence final : public ActionInterval
{
public:
    // Null when any entry is null. Each action is retained.
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    ~Sequence() override;

    [[nodiscard]] Sequence* clone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;

private:
    Sequence() = default;

    std::vector<FiniteTimeAction*> m_actions; // retained
    std::vector<double> m_starts;             // start time of each action within the sequence
    std::size_t m_next = 0;                   // first action not finished yet
    bool m_currentStarted = false;            // whether m_actions[m_next] has been started
};

// Runs its actions side by side; it lasts as long as the longest, and each ends at its own duration.
class Spawn final : public ActionInterval
{
public:
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    ~Spawn() override;

    [[nodiscard]] Spawn* clone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;

private:
    Spawn() = default;

    std::vector<FiniteTimeAction*> m_actions; // retained
    std::vector<bool> m_finished;
};

// Runs `action` `times` times back to back (restarting it from the target's state at each start).
class Repeat final : public ActionInterval
{
public:
    static Repeat* create(FiniteTimeAction* action, unsigned times);
    ~Repeat() override;

    [[nodiscard]] Repeat* clone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float progress) override;

private:
    Repeat() = default;

    FiniteTimeAction* m_inner = nullptr; // retained
    unsigned m_times = 1;
    unsigned m_completed = 0;
    bool m_innerRunning = false;
};

// Runs `action` again and again until stopped; never done. Time left over at the end of one run
// flows into the next.
class RepeatForever final : public Action
{
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;

    [[nodiscard]] RepeatForever* clone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float progress) override;
    [[nodiscard]] bool isDone() const override { return false; }

private:
    RepeatForever() = default;

    ActionInterval* m_inner = nullptr; // retained
};

} // namespace engine
