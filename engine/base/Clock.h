#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace engine
{

struct TimeOfDay
{
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
};

// Where the device is in its current boot: the seconds since it started, on a clock the player
// cannot set, and what tells this boot from the next one. `known` is false where the platform gives
// neither.
struct BootTime
{
    bool known = false;
    std::string bootId;
    double secondsSinceBoot = 0.0;
};

// Milliseconds from `from` to `to`; negative when `to` is earlier.
[[nodiscard]] std::int64_t millisecondsBetween(TimeOfDay from, TimeOfDay to);

// Time for the game, on two clocks. Dates (release dates, the time of a log line or a report) come
// from the wall clock, which the player may set to anything at any moment. Durations (the time taken
// to answer, the time spent in the background) come from the steady clock, which only moves forward
// and keeps counting while the device sleeps, so a step of the wall clock never lengthens, shortens
// or undoes one. Everything asks the current clock, so tests can run a whole quiz on a manual clock
// that moves with the frames.
class Clock
{
public:
    virtual ~Clock() = default;
    // Whole seconds since 1970-01-01 UTC.
    [[nodiscard]] virtual std::time_t now() const = 0;
    [[nodiscard]] virtual TimeOfDay timeOfDay() const = 0;
    // The steady clock, from an origin of its own: only differences between two readings mean
    // anything.
    [[nodiscard]] virtual TimeOfDay steadyTime() const = 0;
    // The time since boot, which moves on its own whatever the wall clock is set to.
    [[nodiscard]] virtual BootTime bootTime() const = 0;

    // The clock in force: the system clock unless a test installed another.
    static Clock& current();
    // Installs `clock` (not owned; it must outlive its use); null restores the system clock.
    static void setCurrent(Clock* clock);
};

class SystemClock final : public Clock
{
public:
    [[nodiscard]] std::time_t now() const override;
    [[nodiscard]] TimeOfDay timeOfDay() const override;
    // CLOCK_BOOTTIME, which unlike CLOCK_MONOTONIC goes on while the device is suspended.
    [[nodiscard]] TimeOfDay steadyTime() const override;
    // CLOCK_BOOTTIME (the clock behind Android's elapsedRealtime too) and the kernel's boot id.
    [[nodiscard]] BootTime bootTime() const override;
};

// A clock that moves only when told to. Starts at a fixed date so that tests do not depend on the
// day they run.
class ManualClock final : public Clock
{
public:
    static constexpr std::int64_t kDefaultStart = 1'798'761'600; // 2027-01-01 00:00:00 UTC

    explicit ManualClock(std::int64_t startSeconds = kDefaultStart);

    [[nodiscard]] std::time_t now() const override;
    [[nodiscard]] TimeOfDay timeOfDay() const override;
    // Moved by advance() alone.
    [[nodiscard]] TimeOfDay steadyTime() const override;
    [[nodiscard]] BootTime bootTime() const override;

    // Sets the wall clock, as a player setting the device's date would: the time since boot does not
    // move.
    void setSeconds(std::int64_t seconds);
    // Time passing: the wall clock, the steady clock and the time since boot all move.
    void advance(double seconds);
    // A restart of the device: a new boot id and the time since boot back at zero.
    void reboot();

private:
    std::int64_t m_microseconds = 0;     // since 1970
    std::int64_t m_bootMicroseconds = 0; // since the manual boot
    // Not reset by reboot(): a process never lives through a restart of its device.
    std::int64_t m_steadyMicroseconds = 0;
    int m_boot = 1;
};

} // namespace engine
