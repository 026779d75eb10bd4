#pragma once

#include <cstdint>
#include <ctime>

namespace engine
{

struct TimeOfDay
{
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
};

// Milliseconds from `from` to `to`; negative when `to` is earlier.
[[nodiscard]] std::int64_t millisecondsBetween(TimeOfDay from, TimeOfDay to);

// Wall-clock time for the game. Everything that compares "now" with stored times (release dates,
// time spent in the background, the time taken to answer) asks the current clock, so tests can run
// a whole quiz on a manual clock that moves with the frames.
class Clock
{
public:
    virtual ~Clock() = default;
    // Whole seconds since 1970-01-01 UTC.
    [[nodiscard]] virtual std::time_t now() const = 0;
    [[nodiscard]] virtual TimeOfDay timeOfDay() const = 0;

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

    void setSeconds(std::int64_t seconds);
    void advance(double seconds);

private:
    std::int64_t m_microseconds = 0; // since 1970
};

} // namespace engine
