/*
 * Thins out repeated log lines. write() looks up the record of a kind under the mutex, then either
 * hands the line to the sink or only counts it; a count leaves with the first line after its
 * window, or through flush(), which the destructor calls.
 */
#include "server/RefusalLog.h"

namespace quizserver
{
namespace
{
std::string unwrittenNote(long long count, std::chrono::seconds window)
{
    return " (and " + std::to_string(count) + " more like it within " + std::to_string(window.count()) +
           " s, not written)";
}
} // namespace

RefusalLog::RefusalLog(LogSink sink, std::chrono::seconds window, int linesPerWindow, std::size_t maxKinds)
    : m_sink(std::move(sink))
    , m_window(window)
    , m_linesPerWindow(linesPerWindow)
    , m_maxKinds(maxKinds)
{
}

RefusalLog::~RefusalLog()
{
    flush();
}

void RefusalLog::write(const std::string& kind, const std::string& line, Clock::time_point now)
{
    std::string out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_kinds.find(kind);
        if (it == m_kinds.end())
        {
            // Kinds whose window is over and that owe no count are forgotten first.
            if (m_kinds.size() >= m_maxKinds)
                for (auto k = m_kinds.begin(); k != m_kinds.end();)
                    k = now - k->second.windowStart >= m_window && k->second.unwritten == 0 ? m_kinds.erase(k)
                                                                                            : std::next(k);
            // Still full after the sweep: new kinds share one record, which may come on top of the
            // bound, so the map holds at most m_maxKinds + 1.
            if (m_kinds.size() >= m_maxKinds)
                it = m_kinds.try_emplace("(other refusals)", Kind{now}).first;
            else
                it = m_kinds.emplace(kind, Kind{now}).first;
        }
        Kind& k = it->second;
        // With 5 lines per 10 s, eight lines at 0 to 7 s give five written and three counted; one
        // at 12 s carries the three and opens the next window.
        if (now - k.windowStart >= m_window)
        {
            out = line;
            if (k.unwritten > 0)
                out += unwrittenNote(k.unwritten, m_window);
            k = Kind{now, 1, 0};
        }
        else if (k.written < m_linesPerWindow)
        {
            ++k.written;
            out = line;
        }
        else
        {
            ++k.unwritten;
            return;
        }
    }
    // Called after the lock is released, so a slow sink does not stall other writers; it may
    // therefore run on several threads at once.
    m_sink(out);
}

void RefusalLog::flush()
{
    // The sink runs under this lock, so it must not call back into this object: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [kind, k] : m_kinds)
        if (k.unwritten > 0)
        {
            m_sink(logSafe(kind, 200) + ": " + std::to_string(k.unwritten) +
                   " more refusals like it, not written");
            k.unwritten = 0;
        }
}
} // namespace quizserver
