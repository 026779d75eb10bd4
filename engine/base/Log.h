#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace engine
{

// The game's log: printf-style, one line per call, no levels. The formatted line takes the log's
// one form (printable(): letters of every script kept, controls, separators, reordering format
// characters and bad bytes escaped), so every call is one line, shown in order, whatever its values
// hold; a value that may hold a NUL is passed through printable() by the caller, as %s stops there. Lines
// go to stderr unless a sink is installed; tests install one to check the game's fixed log texts.
//
// The log is bounded (LogLimits): a longer line is cut, and a run that logs faster than its budget
// has its further lines dropped until the budget refills, then one line says how many went.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(const std::string& line)>;
// Replaces the destination of every later line; an empty sink restores stderr. Returns the old sink.
LogSink setLogSink(LogSink sink);

// How far the log may grow. The budget starts full at `burstBytes` and refills at `bytesPerMinute`
// of the current Clock's time (never above `burstBytes`); a line costs its length. So a long run
// writes at most burstBytes + bytesPerMinute a minute, about 90 MB a day at the defaults, while the
// few lines a minute a healthy game writes never meet the bound.
struct LogLimits
{
    // A longer line is cut to this many bytes (at a character boundary) and ends in
    // " ... (<n> bytes)".
    std::size_t maxLineBytes = 2048;
    std::size_t burstBytes = 1024 * 1024;
    std::size_t bytesPerMinute = 64 * 1024;
};
// Replaces the limits (and fills the budget); returns the old ones.
LogLimits setLogLimits(const LogLimits& limits);

} // namespace engine
