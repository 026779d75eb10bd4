#pragma once

#include "server/ClientAddress.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quizserver
{
// What one client may ask of the server before a request reaches a request thread.
struct DoorLimits
{
    int workers = 64;                          // request threads
    int loops = 1;                             // event loops, each with its own connections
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

// How a request that was not taken looks at the door, for the log and the answer's body.
struct DoorRefusal
{
    std::string peer;
    std::string method; // "" when the request line was not read
    std::string path;   // without the query; "" when the request line was not read
    int status = 0;
    std::string message;
};
} // namespace quizserver
