#pragma once

#include "server/http/RequestStream.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quizserver
{
struct Connection;

// The request threads: an event loop hands each a whole request read off a connection, and takes
// the answer back to write. One queue of jobs for every loop, one of answers per loop; the queues
// are the only state the loops and the threads share.
class WorkerPool
{
public:
    struct Job
    {
        Connection* connection = nullptr; // the loop's; never read or written by a request thread
        std::string request;
        std::string peer;
        int peerPort = 0;
        int fd = -1;
        int left = 0; // requests the connection takes after this one; 0 for its last
        int loop = 0; // the event loop the connection belongs to, which takes the answer back
    };
    struct Done
    {
        Connection* connection = nullptr;
        Answer answer;
        bool close = false;
    };

    // `answer` runs on a request thread for each job; `wake` tells a loop an answer is ready for it.
    WorkerPool(std::function<Done(Job&)> answer, std::function<void(int loop)> wake, int loops = 1);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start(int threads);
    // Queues `job`; false once stop() began, when no request starts any more.
    [[nodiscard]] bool submit(Job job);
    [[nodiscard]] bool stopping() const;
    // Takes no more jobs, lets the threads answer those queued, and joins them: once it returns,
    // no request thread holds any connection.
    void stop();
    // The answers made for `loop` since its last call.
    [[nodiscard]] std::vector<Done> takeDone(int loop = 0);

private:
    void work();

    std::function<Done(Job&)> m_answer;
    std::function<void(int)> m_wake;
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    std::vector<std::vector<Done>> m_done;
    std::atomic<bool> m_stopping{false};
};
} // namespace quizserver
