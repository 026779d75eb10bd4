#include "server/Log.h"

#include "engine/base/Text.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace quizserver
{
LogSink standardErrorLog()
{
    return [](const std::string& line)
    {
        // One write of the whole line, unbuffered, so a line is out as soon as it is logged; the
        // lock keeps lines whole wherever standard error leads.
        std::string out;
        out.reserve(line.size() + 1);
        out += line;
        out += '\n';
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t written = 0; written < out.size();)
        {
            const ssize_t n = ::write(STDERR_FILENO, out.data() + written, out.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            written += static_cast<std::size_t>(n);
        }
    };
}

std::string logSafe(const std::string& text, std::size_t limit)
{
    engine::PrintablePrefix safe = engine::printablePrefix(text, limit);
    if (safe.consumed < text.size())
        safe.text += "...";
    return safe.text;
}
} // namespace quizserver
