/*
 * Builds the sink that writes log lines to standard error, and makes outside text fit for one
 * line.
 */
#include "server/Log.h"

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
    std::string out;
    out.reserve(std::min(text.size(), limit + 3));
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Reached only when more text follows: with a limit of 4, "quiz" stays whole and "quizzes"
        // becomes "quiz...".
        if (i == limit)
        {
            out += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    return out;
}
} // namespace quizserver
