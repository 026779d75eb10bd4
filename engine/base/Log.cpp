#include "engine/base/Log.h"

#include "engine/base/Text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace engine
{
namespace
{
LogSink& sink()
{
    static LogSink current;
    return current;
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

    if (sink())
        sink()(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

LogSink setLogSink(LogSink newSink)
{
    LogSink old = std::move(sink());
    sink() = std::move(newSink);
    return old;
}

} // namespace engine
