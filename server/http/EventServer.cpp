#include "server/http/EventServer.h"

#include "server/http/ConnectionStates.h"
#include "server/http/RequestStream.h"
#include "server/http/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quizserver
{
// The epoll loops and the threads around them: the accept thread hands each socket to the loop
// with the fewest connections (adopt), each loop thread waits on its own epoll and passes what it
// reports to its connections, the request threads answer for all of them.
struct EventServer::Loop
{
    using Clock = Connection::Clock;
    using Job = WorkerPool::Job;
    using Done = WorkerPool::Done;

    // One event loop: its epoll, its wake-up, its thread and the connections it owns.
    struct Shard
    {
        Shard(Loop& owner, int number)
            : index(number)
            , connections(owner.limits, owner.pool, owner.admission, owner.refused, owner.open, number)
        {
        }
        int index;
        int epoll = -1;
        int wake = -1;
        std::thread thread;
        std::mutex mutex; // guards what the accept thread and this loop pass each other
        std::vector<ConnectionStates::Arrival> incoming;
        bool finish = false; // the loop answers what it has and ends
        // The accept thread's question when every connection is taken, and this loop's answer:
        // which of its connections would give way.
        bool asked = false;
        bool answered = false;
        bool wouldGiveWay = false;
        Connection::State givingState = Connection::State::Idle;
        Clock::time_point givingSince;
        std::condition_variable answeredNow;
        ConnectionStates connections; // this loop thread's own
    };

    EventServer& server;
    DoorLimits limits;
    std::function<std::string(const DoorRefusal&)> refused;
    std::function<void(const std::string&)> starting;
    bool running = false;

    std::atomic<std::size_t> open{0};
    AdmissionLimits admission;
    WorkerPool pool;
    std::vector<std::unique_ptr<Shard>> shards;

    Loop(EventServer& s,
         DoorLimits l,
         std::function<std::string(const DoorRefusal&)> r,
         std::function<void(const std::string&)> st)
        : server(s)
        , limits(std::move(l))
        , refused(std::move(r))
        , starting(std::move(st))
        , admission(limits)
        , pool([this](Job& job) { return answer(job); },
               [this](int loop) { wakeUp(*shards[static_cast<std::size_t>(loop)]); },
               std::max(1, limits.loops))
    {
        for (int i = 0; i < std::max(1, limits.loops); ++i)
            shards.push_back(std::make_unique<Shard>(*this, i));
    }

    void start()
    {
        if (running)
            return;
        for (const auto& shard : shards)
        {
            shard->epoll = ::epoll_create1(EPOLL_CLOEXEC);
            shard->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = shard->wake;
            ::epoll_ctl(shard->epoll, EPOLL_CTL_ADD, shard->wake, &event);
            shard->connections.watchWith(shard->epoll);
            shard->finish = false;
        }
        running = true;
        pool.start(limits.workers);
        for (const auto& shard : shards)
            shard->thread = std::thread([this, s = shard.get()] { run(*s); });
    }

    void shutdown()
    {
        if (!running)
            return;
        pool.stop(); // from here on no request thread holds a connection
        for (const auto& shard : shards)
        {
            {
                std::lock_guard<std::mutex> lock(shard->mutex);
                shard->finish = true;
            }
            wakeUp(*shard);
        }
        for (const auto& shard : shards)
        {
            shard->thread.join();
            ::close(shard->epoll);
            ::close(shard->wake);
        }
        running = false;
    }

    void adopt(int fd)
    {
        // Counted here, in the order of accepting, so the newest of a client's connections is
        // the one refused, whichever loop each goes to.
        ConnectionStates::Arrival arrival;
        if (!ConnectionStates::arrive(fd, limits, admission, arrival))
            return;
        Shard& shard = loopFor();
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            shard.incoming.push_back(std::move(arrival));
        }
        wakeUp(shard);
    }

    // The loop a new connection joins: the one with the fewest, or, when every connection is
    // taken, the one holding the connection that gives way first of all (AdmissionLimits.h), so
    // that with several loops the same one gives way as with one.
    Shard& loopFor()
    {
        Shard* least = shards.front().get();
        for (const auto& shard : shards)
            if (shard->connections.count() < least->connections.count())
                least = shard.get();
        if (shards.size() == 1 || open.load() < limits.maxConnections)
            return *least;
        for (const auto& shard : shards)
        {
            {
                std::lock_guard<std::mutex> lock(shard->mutex);
                shard->asked = true;
                shard->answered = false;
            }
            wakeUp(*shard);
        }
        Shard* best = nullptr;
        for (const auto& shard : shards)
        {
            std::unique_lock<std::mutex> lock(shard->mutex);
            // A loop answers within one turn; one that does not (it is ending) is passed over.
            if (!shard->answeredNow.wait_for(
                    lock, std::chrono::seconds(1), [&] { return shard->answered; }) ||
                !shard->wouldGiveWay)
                continue;
            if (!best || AdmissionLimits::givesWayBefore(
                             shard->givingState, shard->givingSince, best->givingState, best->givingSince))
                best = shard.get();
        }
        return best ? *best : *least;
    }

    // On a loop thread: answers the accept thread's question, if it asked one.
    void answerAsked(Shard& shard)
    {
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            if (!shard.asked)
                return;
        }
        Connection::State state = Connection::State::Idle;
        Clock::time_point since;
        const bool found = shard.connections.wouldGiveWay(state, since);
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            shard.asked = false;
            shard.answered = true;
            shard.wouldGiveWay = found;
            shard.givingState = state;
            shard.givingSince = since;
        }
        shard.answeredNow.notify_all();
    }

    static void wakeUp(const Shard& shard)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(shard.wake, &one, sizeof one);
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

    void run(Shard& shard)
    {
        std::vector<epoll_event> events(256);
        Clock::time_point lastSweep = Clock::now();
        for (;;)
        {
            const int n = ::epoll_wait(shard.epoll, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < n; ++i)
            {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
                if (fd == shard.wake)
                {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(shard.wake, &count, sizeof count);
                    continue;
                }
                shard.connections.ready(fd, what);
            }
            takeIncoming(shard);
            const bool ending = takeDone(shard);
            answerAsked(shard);
            const Clock::time_point now = Clock::now();
            if (now - lastSweep >= std::chrono::milliseconds(50))
            {
                shard.connections.sweep(now);
                lastSweep = now;
            }
            if (ending)
                break;
        }
        // The answers made so far go out, within a bound; then every connection is closed.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < until && shard.connections.anyWriting())
        {
            const int n = ::epoll_wait(shard.epoll, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i)
                shard.connections.writeMore(events[static_cast<std::size_t>(i)].data.fd);
        }
        shard.connections.closeAll();
    }

    void takeIncoming(Shard& shard)
    {
        std::vector<ConnectionStates::Arrival> arrivals;
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            arrivals.swap(shard.incoming);
        }
        const bool stopped = pool.stopping();
        for (ConnectionStates::Arrival& arrival : arrivals)
            shard.connections.admit(std::move(arrival), stopped);
    }

    // True once the loop is to end.
    bool takeDone(Shard& shard)
    {
        bool ending = false;
        {
            std::lock_guard<std::mutex> lock(shard.mutex);
            ending = shard.finish;
        }
        // Read after `finish`: once it is set the pool is stopped, so these are its last answers
        // and no connection is left Busy.
        std::vector<Done> answers = pool.takeDone(shard.index);
        for (Done& d : answers)
            shard.connections.answered(d, ending);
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
    for (const auto& shard : m_loop->shards)
        shard->connections.answerOnLoop(route);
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
