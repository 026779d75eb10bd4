#pragma once

#include "server/Httplib.h"
#include "server/http/DoorLimits.h"
#include "server/http/QuickAnswer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quizserver
{
// cpp-httplib's server with its connections kept by event loops instead of one thread each.
// The library gives every connection a thread for as long as it lives and reads headers and
// bodies without an overall deadline, a cap on the number of headers, or a cap on a chunked or
// compressed body. Here the loop owns every socket: it reads a request whole (head within its
// limits, body of a declared length: RequestFraming.h) within a deadline, and only then hands the
// bytes to a request thread (WorkerPool.h), which runs the library's own request handling on them
// and gives the answer back to the loop to write; an answer kept ready the loop writes itself
// (QuickAnswer.h). Slow and idle clients hold a socket and a small buffer, never a thread. There
// are DoorLimits::loops loops, each with its own connections (a new one joins the loop with the
// fewest), so the kernel's work of sending answers spreads over the cores; the per-client counts
// and the count of open connections are every loop's. When every connection is taken, one of the
// newcomer's loop that is doing least gives way (AdmissionLimits.h).
//
// Ownership. Every Connection (Connection.h) belongs to its loop thread, which alone reads,
// writes and closes it (ConnectionStates.h). The one exception is a connection in state Busy: a
// request thread then holds a pointer to it, carried in its job and handed back with its answer to
// the same loop.
// Hence the rule the loop's pointer safety rests on: NOTHING CLOSES A CONNECTION WHILE A WORKER
// HOLDS IT. A Busy connection is never read, given way, timed out or closed; it leaves Busy only
// when the loop takes its answer back, and at shutdown the workers are joined (WorkerPool::stop)
// before the loop takes the last answers and closes what remains. close() asserts it.
class EventServer final : public httplib::Server
{
public:
    // `refused` builds the JSON body of a request refused at the door and logs its line; `starting`
    // runs on the request thread before each request it handles, with the client's address (the
    // library fills in the request's own only once its request line reads well). Answers say how
    // long and for how many more requests the connection is kept ("Keep-Alive").
    EventServer(DoorLimits limits,
                std::function<std::string(const DoorRefusal&)> refused,
                std::function<void(const std::string& peer)> starting);
    ~EventServer() override;

    // Requests `route` answers are answered on the event loop, without a request thread (QuickAnswer.h).
    // Set before the server starts.
    void answerOnLoop(QuickRoute route);

    // Connections open now (for tests and the operator's figures).
    [[nodiscard]] std::size_t openConnections() const;

private:
    // Called by the library's accept loop for each new socket: hands it to the event loop.
    bool process_and_close_socket(socket_t sock) override;

    struct Loop;
    std::unique_ptr<Loop> m_loop;
};
} // namespace quizserver
