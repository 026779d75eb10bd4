#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace test
{

// A child process with its stderr (and stdout when it is not piped) in a log file. Ends with the
// object: SIGTERM, then SIGKILL after a few seconds.
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts `args` (args[0] is the program's path, or a name looked up on PATH). With `pipes`, stdin and
    // stdout are pipes to this process; otherwise both go to the log file too. The log file is appended to,
    // so a restarted program's log follows the earlier one's.
    bool start(const std::vector<std::string>& args, const std::string& logPath, bool pipes);
    // Whether it was started and has not been reaped yet (it may have ended unseen: see exited()).
    [[nodiscard]] bool running() const { return m_pid > 0; }
    // The pid while running(); -1 once reaped, as the number may then be another process's.
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // Whether it has ended, without waiting; an ended child is reaped here and its exit code kept
    // for stop() and wait(), and is never signalled again.
    [[nodiscard]] bool exited();

    // Sends `signal` and waits up to `seconds` for the end, then SIGKILL. The exit code, or
    // 128 + the signal that ended it, or -1 when it was never started (an ended child's kept code).
    int stop(int signal, double seconds);
    // Waits up to `seconds` for the program to end by itself (then SIGKILL); as stop().
    int wait(double seconds);
    // The wait status (waitpid's) of the reaped child, for WIFSIGNALED and friends; -1 before.
    [[nodiscard]] int waitStatus() const { return m_status; }

    void closeInput();
    // Writes all of `bytes` to stdin; false when the pipe is gone.
    bool write(const std::string& bytes);
    // One line from stdout (without its end), waiting up to `seconds`; false on timeout or EOF.
    bool readLine(std::string& line, double seconds);
    // Everything left on stdout until the child closes it (or `seconds` pass), lines not yet read
    // included.
    [[nodiscard]] std::string readToEnd(double seconds);

private:
    static constexpr int kNotStarted = -2;

    int collect(double seconds);
    void finish(int status);

    pid_t m_pid = -1;
    int m_exitCode = kNotStarted;
    int m_status = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffered;
};

} // namespace test
