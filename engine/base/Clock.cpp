#include "engine/base/Clock.h"

#include <cmath>
#include <sys/time.h>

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

void ManualClock::setSeconds(std::int64_t seconds)
{
    m_microseconds = seconds * 1'000'000;
}

void ManualClock::advance(double seconds)
{
    m_microseconds += static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

} // namespace engine
