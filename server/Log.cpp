#include "server/Log.h"

#include "engine/base/Text.h"

#include <cstdio>
#include <mutex>

namespace quizserver
{
LogSink standardErrorLog()
{
    return [](const std::string& line)
    {
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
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
