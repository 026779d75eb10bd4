/*
 * Supplies time through one replaceable clock: Clock::current returns the installed clock, or a
 * shared system clock when none is set. The system clock reads the operating system, while the
 * manual one derives its readings from microsecond counters that change only through its own
 * methods.
 */
#include "engine/base/Clock.h"

#include <cmath>
#include <fstream>
#include <sys/time.h>
#include <time.h>

namespace engine
{
namespace
{
SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}
Clock*& installed()
{
    static Clock* clock = nullptr;
    return clock;
}
} // namespace

std::int64_t millisecondsBetween(TimeOfDay from, TimeOfDay to)
{
    // From 1 s 900000 us to 3 s 100000 us gives 2000 - 800 = 1200; the microsecond part may be
    // negative.
    return (to.seconds - from.seconds) * 1000 + (to.microseconds - from.microseconds) / 1000;
}

Clock& Clock::current()
{
    return installed() ? *installed() : systemClock();
}

void Clock::setCurrent(Clock* clock)
{
    installed() = clock;
}

std::time_t SystemClock::now() const
{
    return std::time(nullptr);
}

TimeOfDay SystemClock::timeOfDay() const
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return {tv.tv_sec, tv.tv_usec};
}

TimeOfDay SystemClock::steadyTime() const
{
    timespec ts{};
    // Falls back to the monotonic clock where boot time cannot be read.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec / 1000)};
}

BootTime SystemClock::bootTime() const
{
    BootTime boot;
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return boot;
    // The kernel's id of this boot; without it nothing tells a restart from the same boot.
    std::ifstream id("/proc/sys/kernel/random/boot_id");
    if (!std::getline(id, boot.bootId) || boot.bootId.empty())
        return boot;
    boot.secondsSinceBoot = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    // Set only once both the time and the id were read; the early returns leave it false.
    boot.known = true;
    return boot;
}

ManualClock::ManualClock(std::int64_t startSeconds)
    : m_microseconds(startSeconds * 1'000'000)
{
}

std::time_t ManualClock::now() const
{
    return static_cast<std::time_t>(m_microseconds / 1'000'000);
}

TimeOfDay ManualClock::timeOfDay() const
{
    return {m_microseconds / 1'000'000, m_microseconds % 1'000'000};
}

TimeOfDay ManualClock::steadyTime() const
{
    return {m_steadyMicroseconds / 1'000'000, m_steadyMicroseconds % 1'000'000};
}

BootTime ManualClock::bootTime() const
{
    return {true, "manual-boot-" + std::to_string(m_boot), static_cast<double>(m_bootMicroseconds) / 1e6};
}

void ManualClock::setSeconds(std::int64_t seconds)
{
    m_microseconds = seconds * 1'000'000;
}

void ManualClock::advance(double seconds)
{
    // Rounded, not cut off: a frame of 1/60 s moves the clocks by 16667 microseconds.
    const auto step = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    m_microseconds += step;
    m_bootMicroseconds += step;
    m_steadyMicroseconds += step;
}

void ManualClock::reboot()
{
    // The id is built from this number, so it goes from manual-boot-1 to manual-boot-2.
    ++m_boot;
    m_bootMicroseconds = 0;
}

} // namespace engine
