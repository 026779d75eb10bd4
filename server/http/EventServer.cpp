#include "server/http/EventServer.h"

#include "server/http/ConnectionStates.h"
#include "server/http/RequestStream.h"
#include "server/http/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quizserver
{
// The epoll loop and the threads around it: the accept thread hands sockets in (adopt), the loop
// thread waits on epoll and passes what it reports to the connections, the request threads answer.
struct EventServer::Loop
{
    using Clock = Connection::Clock;
    using Job = WorkerPool::Job;
    using Done = WorkerPool::Done;

    EventServer& server;
    DoorLimits limits;
    std::function<std::string(const DoorRefusal&)> refused;
    std::function<void(const std::string&)> starting;

    int epoll = -1;
    int wake = -1;
    std::thread loopThread;
    bool running = false;

    std::mutex mutex; // guards what the accept thread and the loop pass each other
    std::vector<int> incoming;
    bool finish = false; // the loop answers what it has and ends

    std::atomic<std::size_t> open{0};
    WorkerPool pool;
    ConnectionStates connections; // the loop thread's own

    Loop(EventServer& s,
         DoorLimits l,
         std::function<std::string(const DoorRefusal&)> r,
         std::function<void(const std::string&)> st)
        : server(s)
        , limits(std::move(l))
        , refused(std::move(r))
        , starting(std::move(st))
        , pool([this](Job& job) { return answer(job); }, [this] { wakeUp(); })
        , connections(limits, pool, refused, open)
    {
    }

    void start()
    {
        if (running)
            return;
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
        connections.watchWith(epoll);
        finish = false;
        running = true;
        pool.start(limits.workers);
        loopThread = std::thread([this] { run(); });
    }

    void shutdown()
    {
        if (!running)
            return;
        pool.stop(); // from here on no request thread holds a connection
        {
            std::lock_guard<std::mutex> lock(mutex);
            finish = true;
        }
        wakeUp();
        loopThread.join();
        ::close(epoll);
        ::close(wake);
        running = false;
    }

    void adopt(int fd)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            incoming.push_back(fd);
        }
        wakeUp();
    }

    void wakeUp() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // On a request thread: the library's own request handling over the bytes the loop read.
    Done answer(Job& job)
    {
        if (starting)
            starting(job.peer);
        RequestStream stream(job.request, job.peer, job.peerPort, job.fd);
        bool closed = false;
        bool ok = false;
        {
            const RequestStream::Answering answering(stream);
            ok = server.process_request(stream, job.left == 0, closed, nullptr);
        }
        Done done{job.connection, stream.takeAnswer(), !ok || closed || job.left == 0};
        if (!done.close)
            setRequestsLeft(done.answer.own, job.left);
        return done;
    }

    void run()
    {
        std::vector<epoll_event> events(256);
        Clock::time_point lastSweep = Clock::now();
        for (;;)
        {
            const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < n; ++i)
            {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
                if (fd == wake)
                {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
                    continue;
                }
                connections.ready(fd, what);
            }
            takeIncoming();
            const bool ending = takeDone();
            const Clock::time_point now = Clock::now();
            if (now - lastSweep >= std::chrono::milliseconds(50))
            {
                connections.sweep(now);
                lastSweep = now;
            }
            if (ending)
                break;
        }
        // The answers made so far go out, within a bound; then every connection is closed.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < until && connections.anyWriting())
        {
            const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i)
                connections.writeMore(events[static_cast<std::size_t>(i)].data.fd);
        }
        connections.closeAll();
    }

    void takeIncoming()
    {
        std::vector<int> fds;
        {
            std::lock_guard<std::mutex> lock(mutex);
            fds.swap(incoming);
        }
        const bool stopped = pool.stopping();
        for (const int fd : fds)
            connections.admit(fd, stopped);
    }

    // True once the loop is to end.
    bool takeDone()
    {
        bool ending = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = finish;
        }
        // Read after `finish`: once it is set the pool is stopped, so these are its last answers
        // and no connection is left Busy.
        std::vector<Done> answers = pool.takeDone();
        for (Done& d : answers)
            connections.answered(d, ending);
        return ending;
    }
};

namespace
{
// The library's accept loop hands each socket to its task queue; this one passes it straight on,
// so the accept loop never waits for a request thread.
class HandOver final : public httplib::TaskQueue
{
public:
    explicit HandOver(std::function<void()> shutdown)
        : m_shutdown(std::move(shutdown))
    {
    }
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { m_shutdown(); }

private:
    std::function<void()> m_shutdown;
};
} // namespace

EventServer::EventServer(DoorLimits limits,
                         std::function<std::string(const DoorRefusal&)> refused,
                         std::function<void(const std::string&)> starting)
    : m_loop(std::make_unique<Loop>(*this, limits, std::move(refused), std::move(starting)))
{
    set_keep_alive_timeout(limits.idleTimeoutMs / 1000);
    set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits.requestsPerConnection)));
    new_task_queue = [this]
    {
        m_loop->start();
        return new HandOver([this] { m_loop->shutdown(); });
    };
}

EventServer::~EventServer()
{
    m_loop->shutdown();
}

void EventServer::answerOnLoop(QuickRoute route)
{
    m_loop->connections.answerOnLoop(std::move(route));
}

std::size_t EventServer::openConnections() const
{
    return m_loop->open.load();
}

bool EventServer::process_and_close_socket(socket_t sock)
{
    m_loop->adopt(sock);
    return true;
}
} // namespace quizserver
