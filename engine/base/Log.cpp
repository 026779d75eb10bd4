#include "engine/base/Log.h"

#include "engine/base/Clock.h"
#include "engine/base/Text.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace engine
{
namespace
{
struct LogState
{
    std::mutex mutex;
    LogSink sink;
    LogLimits limits;
    double budget = static_cast<double>(LogLimits{}.burstBytes);
    bool timed = false;
    TimeOfDay refilledAt;
    std::size_t dropped = 0;
};

LogState& state()
{
    static LogState current;
    return current;
}

void write(LogState& s, const std::string& line)
{
    if (s.sink)
        s.sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Refills the budget for the time since the last line, by the current clock. A clock that went
// back (a test's clock put earlier) refills nothing.
void refill(LogState& s)
{
    const TimeOfDay now = Clock::current().timeOfDay();
    if (s.timed)
    {
        const std::int64_t ms = millisecondsBetween(s.refilledAt, now);
        if (ms > 0)
            s.budget += static_cast<double>(s.limits.bytesPerMinute) * static_cast<double>(ms) / 60000.0;
        if (s.budget > static_cast<double>(s.limits.burstBytes))
            s.budget = static_cast<double>(s.limits.burstBytes);
    }
    s.refilledAt = now;
    s.timed = true;
}

// `line` cut to `bound` bytes without splitting a UTF-8 sequence, with the length it had.
std::string cut(std::string line, std::size_t bound)
{
    if (line.size() <= bound)
        return line;
    const std::size_t total = line.size();
    std::size_t end = bound;
    // Back off over continuation bytes to the start of the character the bound falls in.
    std::size_t back = 0;
    while (end > 0 && back < 3 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
    {
        --end;
        ++back;
    }
    line.resize(end);
    return line + " ... (" + std::to_string(total) + " bytes)";
}
} // namespace

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (length > 0)
    {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        // Values from the command line, the settings and the server are in the text: a control
        // character among them must not start a new line or drive the terminal.
        line = printable(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
    }
    va_end(args);

    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    line = cut(std::move(line), s.limits.maxLineBytes);
    refill(s);
    const double cost = static_cast<double>(line.size() + 1);
    if (cost > s.budget)
    {
        ++s.dropped;
        return;
    }
    s.budget -= cost;
    if (s.dropped > 0)
    {
        // Said once the budget allows a line again, and not charged: it is what tells the reader
        // that lines are missing.
        char notice[160];
        std::snprintf(notice,
                      sizeof notice,
                      "Log: %zu lines dropped, more than %zu bytes at once or %zu a minute",
                      s.dropped,
                      s.limits.burstBytes,
                      s.limits.bytesPerMinute);
        s.dropped = 0;
        write(s, notice);
    }
    write(s, line);
}

LogSink setLogSink(LogSink newSink)
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    LogSink old = std::move(s.sink);
    s.sink = std::move(newSink);
    return old;
}

LogLimits setLogLimits(const LogLimits& limits)
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const LogLimits old = s.limits;
    s.limits = limits;
    s.budget = static_cast<double>(limits.burstBytes);
    s.timed = false;
    s.dropped = 0;
    return old;
}

} // namespace engine
