#pragma once

#include "engine/base/Log.h"

#include <string>
#include <vector>

namespace test
{

// Collects every line logged while it lives (nothing reaches stderr meanwhile); restores the
// previous sink when destroyed. A line holding a Facebook token fails the test (SecretScan.h).
class LogCapture
{
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    [[nodiscard]] const std::vector<std::string>& lines() const { return m_lines; }
    // Whether any line contains `text`.
    [[nodiscard]] bool contains(const std::string& text) const;
    // How many lines contain `text`.
    [[nodiscard]] std::size_t count(const std::string& text) const;
    // Every line, each ended by a newline, for a failure message.
    [[nodiscard]] std::string joined() const;
    void clear() { m_lines.clear(); }

private:
    std::vector<std::string> m_lines;
    engine::LogSink m_previous;
};

} // namespace test
