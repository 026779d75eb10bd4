#pragma once

#include "server/ClientAddress.h"
#include "server/Httplib.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quizserver
{
// What one client may ask of the server before a request reaches a request thread.
struct DoorLimits
{
    int workers = 64;                          // request threads
    std::size_t maxConnections = 4096;         // open connections in all
    std::size_t maxConnectionsPerClient = 256; // open connections from one client (ClientAddress::key)
    // Requests under way (their first byte came, their last not yet) from one client: a request
    // past it is refused, so slow senders from one address cannot hold every connection slot.
    std::size_t maxReadingPerClient = 32;
    std::size_t maxHeadBytes = 16 * 1024; // the request line and the headers together
    std::size_t maxHeaderLines = 64;
    std::size_t maxBodyBytes = 8 * 1024;
    int requestDeadlineMs = 10000; // from a request's first byte to its last (headers and body)
    int idleTimeoutMs = 2000;      // a kept-alive connection waiting for its next request
    int writeTimeoutMs = 10000;    // for an answer to leave once it is made
    int requestsPerConnection = 20;
    // Peers whose PROXY protocol header (version 2) names the client: a load balancer in front.
    // From them a connection may start with the header; without one it is the peer's own.
    std::vector<AddressRange> trustedProxies;
};

// Answers `res` with `body` without copying it: an EventServer connection writes it straight from
// the shared bytes, which it keeps alive until they are out, so a thousand slow readers of one
// answer hold one copy of it. Elsewhere (a plain library server) the library copies it as usual.
void setSharedContent(httplib::Response& res,
                      std::shared_ptr<const std::string> body,
                      const std::string& contentType);

// How a request that was not taken looks at the door, for the log and the answer's body.
struct DoorRefusal
{
    std::string peer;
    std::string method; // "" when the request line was not read
    std::string path;   // without the query; "" when the request line was not read
    int status = 0;
    std::string message;
};

// Splits one request off the front of `bytes` as the door reads it: the head up to the blank line
// and a body of Content-Length bytes. Complete sets `length` (head and body); Refuse sets the
// refusal's status, message, method and path. Pure, so the rules can be tested without sockets.
enum class Framing
{
    Incomplete,
    Complete,
    Refuse,
};
struct Framed
{
    std::size_t headLength = 0;
    std::size_t length = 0;
    bool expectsContinue = false; // "Expect: 100-continue": the client waits before sending the body
    DoorRefusal refusal;
};
[[nodiscard]] Framing frameRequest(std::string_view bytes, const DoorLimits& limits, Framed& framed);

// cpp-httplib's server with its connections kept by one event loop instead of one thread each.
// The library gives every connection a thread for as long as it lives and reads headers and
// bodies without an overall deadline, a cap on the number of headers, or a cap on a chunked or
// compressed body. Here the loop owns every socket: it reads a request whole (head within its
// limits, body of a declared length) within a deadline, and only then hands the bytes to a request
// thread, which runs the library's own request handling on them and gives the answer back to the
// loop to write. Slow and idle clients hold a socket and a small buffer, never a thread. When every
// connection is taken, one that is doing least gives way: an answered one being closed, then the
// longest idle, then the request that has been arriving longest.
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

    // Connections open now (for tests and the operator's figures).
    [[nodiscard]] std::size_t openConnections() const;

private:
    // Called by the library's accept loop for each new socket: hands it to the event loop.
    bool process_and_close_socket(socket_t sock) override;

    struct Loop;
    std::unique_ptr<Loop> m_loop;
};
} // namespace quizserver
