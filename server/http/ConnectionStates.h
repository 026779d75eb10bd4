#pragma once

#include "server/http/AdmissionLimits.h"
#include "server/http/Connection.h"
#include "server/http/DoorLimits.h"
#include "server/http/QuickAnswer.h"
#include "server/http/RequestFraming.h"
#include "server/http/WorkerPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quizserver
{
// The open connections of one event loop and the steps that move each through its states
// (Connection.h): reading a request within its limits and deadline (100-continue included),
// handing it to the request threads or answering it here (QuickAnswer.h), writing the answer back,
// refusing at the door, timing out and giving way. Its loop calls it with what epoll reports; it
// alone closes its connections, and never a Busy one (EventServer.h). That loop thread's own.
class ConnectionStates
{
public:
    using Clock = Connection::Clock;
    using State = Connection::State;

    // Borrows `limits`, `pool`, `admission` (every loop's) and `open` (the count of open
    // connections of every loop); `refused` makes the body of an answer refused at the door and
    // logs it. `loop` is this loop's number in the pool's answers.
    ConnectionStates(const DoorLimits& limits,
                     WorkerPool& pool,
                     AdmissionLimits& admission,
                     std::function<std::string(const DoorRefusal&)> refused,
                     std::atomic<std::size_t>& open,
                     int loop = 0);

    // The connection of this loop that would give way to a newcomer now: its state and since
    // when, or false when none would.
    [[nodiscard]] bool wouldGiveWay(State& state, Clock::time_point& since) const;

    // Connections of this loop, for the choice of the loop a new one joins; read by other threads.
    [[nodiscard]] std::size_t count() const { return mine.load(); }

    // The epoll instance new connections are watched by.
    void watchWith(int epollFd) { epoll = epollFd; }
    // Requests `route` answers are answered on the loop, the rest by the request threads.
    void answerOnLoop(QuickRoute route) { quick = std::move(route); }

    // A socket just accepted, as the accept thread hands it on: its client, and whether it is
    // counted among that client's connections already.
    struct Arrival
    {
        int fd = -1;
        std::optional<ClientAddress> address;
        int port = 0;
        bool counted = false;
    };
    // On the accept thread, in the order sockets are accepted: the socket's client, counted in
    // unless it is a trusted proxy (whose client is named later); false, with the socket closed,
    // when that client has no room.
    [[nodiscard]] static bool
    arrive(int fd, const DoorLimits& limits, AdmissionLimits& admission, Arrival& arrival);
    // A socket that arrived: kept, or closed at once when the server is stopping or no
    // connection gives way to it.
    void admit(Arrival arrival, bool stopped);
    // What epoll reported for `fd`.
    void ready(int fd, std::uint32_t events);
    // An answer back from a request thread, to write; `ending`: the connection closes after it.
    void answered(WorkerPool::Done& done, bool ending);
    // Refuses requests past their deadline and closes connections idle, writing or closing too long.
    void sweep(Clock::time_point now);

    // At shutdown: whether any answer is still going out, writing more of it, and closing all.
    [[nodiscard]] bool anyWriting() const;
    void writeMore(int fd);
    void closeAll();

private:
    using Job = WorkerPool::Job;

    Connection* find(int fd);
    void close(Connection& c);
    void enter(Connection& c, State state);
    bool startReading(Connection& c);
    bool takeProxyHeader(Connection& c);
    void readable(Connection& c);
    void take(Connection& c);
    bool answerHere(Connection& c, const Framed& framed);
    void refuseAtDoor(Connection& c, DoorRefusal refusal);
    void flush(Connection& c);

    const DoorLimits& limits;
    WorkerPool& pool;
    std::function<std::string(const DoorRefusal&)> refused;
    std::atomic<std::size_t>& open;
    QuickRoute quick;
    int epoll = -1;
    Connections connections;
    AdmissionLimits& admission;
    int loop = 0;
    std::atomic<std::size_t> mine{0};
};
} // namespace quizserver
