/*
 * Passes requests from the event loops to a set of threads and brings the answers back. submit()
 * queues a job, a thread in work() computes its answer with the mutex released, files it under the
 * job's loop number and wakes that loop, which collects it with takeDone().
 */
#include "server/http/WorkerPool.h"

#include <algorithm>

namespace quizserver
{
WorkerPool::WorkerPool(std::function<Done(Job&)> answer, std::function<void(int)> wake, int loops)
    : m_answer(std::move(answer))
    , m_wake(std::move(wake))
    , m_done(static_cast<std::size_t>(std::max(1, loops)))
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::start(int threads)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { work(); });
}

bool WorkerPool::submit(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_jobReady.notify_one();
    return true;
}

bool WorkerPool::stopping() const
{
    // Asked for every request a loop answers itself: no lock.
    return m_stopping.load();
}

void WorkerPool::stop()
{
    {
        // The flag is set under the mutex although it is atomic: otherwise a thread between
        // testing its condition and sleeping would miss the notification, and join() would wait
        // forever.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
}

std::vector<WorkerPool::Done> WorkerPool::takeDone(int loop)
{
    std::vector<Done> answers;
    std::lock_guard<std::mutex> lock(m_mutex);
    answers.swap(m_done[static_cast<std::size_t>(loop)]);
    return answers;
}

void WorkerPool::work()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_jobReady.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            // The queue decides, not the flag: jobs still queued when stopping begins are answered
            // first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Done answer = m_answer(job);
        {
            // Filed before the wake, so the woken loop finds it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done[static_cast<std::size_t>(job.loop)].push_back(std::move(answer));
        }
        m_wake(job.loop);
    }
}
} // namespace quizserver
