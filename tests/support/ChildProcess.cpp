/*
 * Runs a program with posix_spawnp and keeps its pid and, with pipes, this process's ends of its
 * stdin and stdout. Whether m_pid is positive decides if there is a child to signal or wait for.
 * However the end is noticed, by polling, stopping or waiting, it goes through finish(), which
 * clears the pid, closes both pipe ends and keeps the exit code. Output still in the pipe is lost
 * at that point, so callers read what they need before reaping; lines already buffered stay
 * readable.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace test
{
namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0)
        stop(SIGTERM, 5);
    closeInput();
}

bool ChildProcess::start(const std::vector<std::string>& args, const std::string& logPath, bool pipes)
{
    if (m_pid > 0 || args.empty())
        return false;
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    // Close-on-exec keeps the child from inheriting the parent's ends. With its own copy of
    // stdin's write end it would never see end of file. The dup2 copies made below do not carry
    // the flag, so they survive the exec.
    if (pipes && (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes)
    {
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    else
    {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // File actions run in the order they were added, so stdout is already the log here and
        // both streams share one open file.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipes)
    {
        // The child holds its own copies by now. If the parent kept stdout's write end, reads
        // would never reach end of file after the child exits.
        close(toChild[0]);
        close(fromChild[1]);
    }
    if (failed != 0)
    {
        if (pipes)
        {
            close(toChild[1]);
            close(fromChild[0]);
        }
        return false;
    }
    m_pid = pid;
    m_exitCode = kNotStarted;
    if (pipes)
    {
        m_in = toChild[1];
        m_out = fromChild[0];
        m_buffered.clear();
    }
    return true;
}

bool ChildProcess::exited()
{
    // With no live child, this tells one that ended (true) from one that was never started
    // (false).
    if (m_pid <= 0)
        return m_exitCode != kNotStarted;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0)
        return false;
    // When waitpid fails the real status is unknown, and finish() records -1 as the exit code.
    finish(done == m_pid ? status : -1);
    return true;
}

void ChildProcess::finish(int status)
{
    // Reaped: from here the pid may be another process's, so it is never signalled again.
    m_pid = -1;
    m_status = status;
    if (m_out >= 0)
    {
        close(m_out);
        m_out = -1;
    }
    closeInput();
    // A child killed by SIGKILL (9) gives 137, the shell's convention, while a plain exit(3) gives
    // 3.
    if (status == -1)
        m_exitCode = -1;
    else if (WIFEXITED(status))
        m_exitCode = WEXITSTATUS(status);
    else
        m_exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int ChildProcess::collect(double seconds)
{
    const Clock::time_point start = Clock::now();
    int status = 0;
    for (;;)
    {
        // waitpid has no timeout of its own, so it is polled without blocking, with 5 ms of sleep
        // between tries.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (done < 0)
        {
            finish(-1);
            return m_exitCode;
        }
        if (secondsSince(start) > seconds)
        {
            ::kill(m_pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait may block; it also reaps the
            // child, leaving no zombie.
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    finish(status);
    return m_exitCode;
}

int ChildProcess::stop(int signal, double seconds)
{
    if (m_pid <= 0)
        return m_exitCode == kNotStarted ? -1 : m_exitCode;
    ::kill(m_pid, signal);
    return collect(seconds);
}

int ChildProcess::wait(double seconds)
{
    if (m_pid <= 0)
        return m_exitCode == kNotStarted ? -1 : m_exitCode;
    // A child that reads its input until end of file only finishes once this end is closed.
    closeInput();
    return collect(seconds);
}

void ChildProcess::closeInput()
{
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
}

bool ChildProcess::write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A pipe may take only part of the bytes, so the next round goes on from here.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ChildProcess::readLine(std::string& line, double seconds)
{
    const Clock::time_point start = Clock::now();
    for (;;)
    {
        // One read can bring several lines, so the buffer is searched before the pipe is polled
        // again.
        if (const std::size_t nl = m_buffered.find('\n'); nl != std::string::npos)
        {
            line = m_buffered.substr(0, nl);
            m_buffered.erase(0, nl + 1);
            return true;
        }
        const double left = seconds - secondsSince(start);
        if (m_out < 0 || left <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        // The added 1 rounds up: with 0.4 ms left the cast gives 0, and poll would return at once
        // instead of waiting 1 ms.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        // At end of file an unfinished last line stays in m_buffered, where readToEnd() picks it
        // up.
        if (n <= 0)
            return false;
        m_buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::readToEnd(double seconds)
{
    const Clock::time_point start = Clock::now();
    std::string rest;
    rest.swap(m_buffered);
    while (m_out >= 0)
    {
        const double left = seconds - secondsSince(start);
        // Running out of time returns what has arrived so far; the caller cannot tell it from end
        // of file.
        if (left <= 0)
            break;
        pollfd p{m_out, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[65536];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            break;
        rest.append(chunk, static_cast<std::size_t>(n));
    }
    return rest;
}

} // namespace test
