#pragma once

#include <functional>
#include <string>

namespace quizserver
{
// Where the server's log lines go: one call per line, without the line break. Called from many
// threads at once; the sink serialises its own writes.
using LogSink = std::function<void(const std::string& line)>;

// A sink that writes each line to standard error, whole, under a lock.
[[nodiscard]] LogSink standardErrorLog();

// `text` made safe for one log line: control characters and bytes above 0x7e become "?", and
// anything beyond `limit` bytes is cut and marked with "...". Outside input (paths, messages that
// quote it) goes through here, so no request can forge or break a line.
[[nodiscard]] std::string logSafe(const std::string& text, std::size_t limit = 160);
} // namespace quizserver
