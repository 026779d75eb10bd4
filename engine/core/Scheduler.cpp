/*
 * Keeps a list of heap-allocated timers and runs those that are due when update() passes in the
 * frame time. Removal happens in two steps: markRemoved() only flags a timer, and compact() later
 * takes the flagged ones out and destroys their callbacks. During update() the second step is held
 * back, so indexes and the running callback stay valid whatever that callback schedules or
 * unschedules. Pausing is stored both per timer and in a list of targets, which lets timers added
 * later start paused.
 */
#include "engine/core/Scheduler.h"

#include "engine/actions/Action.h"

#include <algorithm>
#include <limits>

namespace engine
{

Scheduler::~Scheduler()
{
    unscheduleAll();
    // compact() does nothing while this flag is set, so it is cleared and the sweep repeated in
    // case destruction happens during a tick.
    m_updating = false;
    compact();
}

void Scheduler::schedule(SchedulerCallback callback,
                         void* target,
                         float interval,
                         unsigned repeat,
                         float delay,
                         bool paused,
                         const std::string& key)
{
    // An empty callback returns before the replacement below, so a timer already held under this
    // key stays.
    if (!callback)
        return;
    // The old timer is flagged rather than overwritten, because it may be the one whose callback
    // is running now.
    for (auto& timer : m_timers)
        if (!timer->removed && timer->target == target && timer->key == key)
            markRemoved(*timer);

    auto timer = std::make_unique<Timer>();
    timer->callback = std::move(callback);
    timer->target = target;
    timer->key = key;
    timer->interval = std::max(0.f, interval);
    timer->delay = std::max(0.f, delay);
    timer->repeat = repeat;
    timer->paused = paused || isTargetPaused(target);
    m_timers.push_back(std::move(timer));
    compact();
}

void Scheduler::markRemoved(Timer& timer)
{
    timer.removed = true;
    m_hasRemoved = true;
}

void Scheduler::unschedule(const std::string& key, const void* target)
{
    for (auto& timer : m_timers)
        if (!timer->removed && timer->target == target && timer->key == key)
            markRemoved(*timer);
    compact();
}

void Scheduler::unscheduleAllForTarget(const void* target)
{
    for (auto& timer : m_timers)
        if (!timer->removed && timer->target == target)
            markRemoved(*timer);
    // The pause is forgotten too, so a later schedule() for the same address does not start paused
    // because of it.
    m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target),
                          m_pausedTargets.end());
    compact();
}

void Scheduler::unscheduleAll()
{
    for (auto& timer : m_timers)
        if (!timer->removed)
            markRemoved(*timer);
    m_pausedTargets.clear();
    compact();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const
{
    return std::any_of(m_timers.begin(),
                       m_timers.end(),
                       [&](const std::unique_ptr<Timer>& timer)
                       { return !timer->removed && timer->target == target && timer->key == key; });
}

void Scheduler::pauseTarget(const void* target)
{
    if (!isTargetPaused(target))
        m_pausedTargets.push_back(target);
    for (auto& timer : m_timers)
        if (timer->target == target)
            timer->paused = true;
}

void Scheduler::resumeTarget(const void* target)
{
    // Also releases timers that were scheduled with `paused` set while their target was not.
    m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target),
                          m_pausedTargets.end());
    for (auto& timer : m_timers)
        if (timer->target == target)
            timer->paused = false;
}

bool Scheduler::isTargetPaused(const void* target) const
{
    return std::find(m_pausedTargets.begin(), m_pausedTargets.end(), target) != m_pausedTargets.end();
}

std::size_t Scheduler::getCallbackCount() const
{
    return static_cast<std::size_t>(std::count_if(m_timers.begin(),
                                                  m_timers.end(),
                                                  [](const std::unique_ptr<Timer>& timer)
                                                  { return !timer->removed; }));
}

void Scheduler::update(float dt)
{
    m_updating = true;
    // Timers scheduled during this pass are appended and wait for the next one.
    const std::size_t count = m_timers.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        Timer& timer = *m_timers[i];
        if (!timer.removed && !timer.paused)
            runTimer(timer, dt);
    }
    m_updating = false;
    compact();
}

double Scheduler::secondsUntilNextCall() const
{
    double soonest = std::numeric_limits<double>::infinity();
    for (const auto& timer : m_timers)
    {
        if (timer->removed || timer->paused)
            continue;
        // With delay 2, interval 0.5 and 0.5 elapsed, the first call is 1.5 seconds away; after
        // it, only the interval counts.
        const double due = timer->calls == 0 && timer->delay > 0.0 ? timer->delay : timer->interval;
        if (due <= 0.0)
            return 0.0;
        soonest = std::min(soonest, std::max(0.0, due - timer->elapsed));
    }
    return soonest;
}

// Each pass of the loop spends one due period of the elapsed time. With delay 2, interval 0.5 and
// dt 3, it calls at 2, 2.5 and 3 seconds, leaving 0.
void Scheduler::runTimer(Timer& timer, float dt)
{
    timer.elapsed += dt;
    for (;;)
    {
        const bool first = timer.calls == 0;
        const double due = first && timer.delay > 0.0 ? timer.delay : timer.interval;
        if (due <= 0.0)
        {
            // Every frame: one call with the time since the previous one.
            const double elapsed = timer.elapsed;
            timer.elapsed = 0.0;
            ++timer.calls;
            // `repeat` excludes the first call: 0 allows one call, 2 allows three. Flagging before
            // the callback means isScheduled() is already false during the last call.
            if (timer.repeat != kRepeatForever && timer.calls > timer.repeat)
                markRemoved(timer);
            timer.callback(static_cast<float>(elapsed));
            return;
        }
        // The tolerance keeps rounding in the summed frame times from pushing a call to the next
        // frame.
        if (timer.elapsed + kActionTimeEpsilon < due)
            return;
        // Within that tolerance `due` can slightly exceed the elapsed time, hence the clamp at
        // zero.
        timer.elapsed = std::max(0.0, timer.elapsed - due);
        ++timer.calls;
        if (timer.repeat != kRepeatForever && timer.calls > timer.repeat)
            markRemoved(timer);
        timer.callback(static_cast<float>(due));
        // The callback may have unscheduled or paused this timer, or it has run its course.
        if (timer.removed || timer.paused)
            return;
        // Looping again would call it a second time this frame; with delay 1 and dt 1.5, the
        // left-over 0.5 is dropped.
        if (timer.interval <= 0.0)
        {
            // After its delay, an every-frame callback continues from the next frame on.
            timer.elapsed = 0.0;
            return;
        }
    }
}

void Scheduler::compact()
{
    if (m_updating || !m_hasRemoved)
        return;
    m_hasRemoved = false;
    // Destroying a callback can release objects whose destructors unschedule: move the dead timers
    // out first so that re-entry finds a consistent list.
    std::vector<std::unique_ptr<Timer>> dead;
    // The stable partition preserves the order in which the remaining timers run.
    auto alive = std::stable_partition(m_timers.begin(),
                                       m_timers.end(),
                                       [](const std::unique_ptr<Timer>& timer) { return !timer->removed; });
    std::move(alive, m_timers.end(), std::back_inserter(dead));
    // The moved-out slots hold null and must go before `dead` is cleared, since re-entrant calls
    // dereference every entry.
    m_timers.erase(alive, m_timers.end());
    dead.clear();
}

} // namespace engine
