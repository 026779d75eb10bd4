#pragma once

#include "server/Log.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quizserver
{
// The log lines of refused requests, which a hostile client makes as fast as it can send: of one
// kind of refusal (a status and a reason), the first few in a window are written and the rest
// counted, and the count goes out with the next line of that kind after the window, or when the
// server stops. Kinds are bounded; past the bound, the rest share one.
class RefusalLog
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RefusalLog(LogSink sink,
                        std::chrono::seconds window = std::chrono::seconds(10),
                        int linesPerWindow = 5,
                        std::size_t maxKinds = 1024);
    ~RefusalLog();
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // Writes `line` of `kind`, or counts it.
    void write(const std::string& kind, const std::string& line, Clock::time_point now = Clock::now());
    // Writes the counts not yet written.
    void flush();

private:
    struct Kind
    {
        Clock::time_point windowStart;
        int written = 0;
        long long unwritten = 0;
    };

    LogSink m_sink;
    std::chrono::seconds m_window;
    int m_linesPerWindow;
    std::size_t m_maxKinds;
    std::mutex m_mutex;
    std::unordered_map<std::string, Kind> m_kinds;
};
} // namespace quizserver
