/*
 * Swaps the global log sink for one that scans and stores each line, and puts the old sink back at
 * the end. Captures may nest if they are destroyed in reverse order.
 */
#include "LogCapture.h"

#include "SecretScan.h"

#include <algorithm>

namespace test
{

// The sink holds this, so the object must stay in place. m_lines is declared before m_previous and
// therefore exists before the first line can arrive.
LogCapture::LogCapture()
    : m_previous(engine::setLogSink(
          [this](const std::string& line)
          {
              checkLogLine(line);
              m_lines.push_back(line);
          }))
{
}

LogCapture::~LogCapture()
{
    engine::setLogSink(m_previous);
}

bool LogCapture::contains(const std::string& text) const
{
    return count(text) > 0;
}

std::size_t LogCapture::count(const std::string& text) const
{
    // Counts lines, not occurrences: a line holding text twice adds one, and an empty text matches
    // every line.
    return static_cast<std::size_t>(std::count_if(m_lines.begin(),
                                                  m_lines.end(),
                                                  [&](const std::string& line)
                                                  { return line.find(text) != std::string::npos; }));
}

std::string LogCapture::joined() const
{
    std::string all;
    for (const std::string& line : m_lines)
        all += line + "\n";
    return all;
}

} // namespace test
