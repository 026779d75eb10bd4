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

// `text` made safe for one log line in the engine's one form (engine::printable: names in any
// script as typed; controls, separators, bidirectional and invisible format characters and bad
// bytes as visible escapes), at most `limit` bytes of it, cut between characters and marked with
// "..." when anything was left off. Outside input (paths, messages that quote it) goes through
// here, so no request can forge, break, colour or reorder a line.
[[nodiscard]] std::string logSafe(const std::string& text, std::size_t limit = 160);
} // namespace quizserver
