#pragma once

#include <functional>
#include <string>

namespace engine
{

// The game's log: printf-style, one line per call, no levels. Lines go to stderr unless a sink is
// installed; tests install one to check the game's fixed log texts.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogSink = std::function<void(const std::string& line)>;
// Replaces the destination of every later line; an empty sink restores stderr. Returns the old sink.
LogSink setLogSink(LogSink sink);

} // namespace engine
