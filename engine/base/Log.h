#pragma once

#include <functional>
#include <string>

namespace engine
{

// The game's log: printf-style, one line per call, no levels. Control characters in the formatted
// line are written out (printable()), so every call is one line whatever its values hold; a value
// that may hold a NUL is passed through printable() by the caller, as %s stops at the NUL. Lines
// go to stderr unless a sink is installed; tests install one to check the game's fixed log texts.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(const std::string& line)>;
// Replaces the destination of every later line; an empty sink restores stderr. Returns the old sink.
LogSink setLogSink(LogSink sink);

} // namespace engine
