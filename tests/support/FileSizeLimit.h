#pragma once

#include <csignal>
#include <sys/resource.h>

namespace test
{

// A full disk for this process while in scope: every write that would make a file longer than
// `bytes` fails with EFBIG, as the game sees it (SIGXFSZ ignored, as the desktop host does).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes = 0)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_previous;
        tight.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace test
