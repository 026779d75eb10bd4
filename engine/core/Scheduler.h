#pragma once

#include "engine/scene/Node.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace engine
{

// Keyed, per-target timed callbacks, ticked once per frame by the Director.
//
// A callback with interval 0 runs every frame with the frame's dt. One with an interval runs each
// time the interval has passed; when a long frame covers several intervals it runs once per
// interval due (a 1-second countdown does not lose seconds to a 3-second frame), each call passing
// the interval. `repeat` counts the calls after the first; `delay` postpones the first call.
//
// Re-entrancy: a callback may schedule or unschedule anything, itself included, while the
// scheduler ticks. An unscheduled callback is never called again, not even later in the same tick;
// one scheduled during a tick starts counting from the next tick. Scheduling a key that is already
// scheduled for the target replaces it.
class Scheduler final
{
public:
    static constexpr unsigned kRepeatForever = UINT_MAX - 1;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    // `target` identifies the owner (not dereferenced); `paused` holds the callback until
    // resumeTarget(target).
    void schedule(SchedulerCallback callback,
                  void* target,
                  float interval,
                  unsigned repeat,
                  float delay,
                  bool paused,
                  const std::string& key);
    void
    schedule(SchedulerCallback callback, void* target, float interval, bool paused, const std::string& key)
    {
        schedule(std::move(callback), target, interval, kRepeatForever, 0.f, paused, key);
    }

    void unschedule(const std::string& key, const void* target);
    void unscheduleAllForTarget(const void* target);
    void unscheduleAll();
    [[nodiscard]] bool isScheduled(const std::string& key, const void* target) const;

    void pauseTarget(const void* target);
    void resumeTarget(const void* target);
    [[nodiscard]] bool isTargetPaused(const void* target) const;

    // Runs what is due after `dt` more seconds.
    void update(float dt);
    // Seconds until update() would call something: 0 when a callback runs every frame, infinity
    // when nothing is scheduled (paused callbacks wait for their target and count as nothing).
    [[nodiscard]] double secondsUntilNextCall() const;

    [[nodiscard]] std::size_t getCallbackCount() const;

private:
    struct Timer
    {
        SchedulerCallback callback;
        const void* target = nullptr;
        std::string key;
        double interval = 0.0;
        double delay = 0.0;
        double elapsed = 0.0;
        unsigned repeat = kRepeatForever;
        unsigned calls = 0;
        bool paused = false;
        bool removed = false;
    };

    void runTimer(Timer& timer, float dt);
    void markRemoved(Timer& timer);
    void compact();

    std::vector<std::unique_ptr<Timer>> m_timers; // stable addresses: a running callback stays put
    std::vector<const void*> m_pausedTargets;
    bool m_updating = false;
    bool m_hasRemoved = false;
};

} // namespace engine
