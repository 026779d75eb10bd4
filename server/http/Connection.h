#pragma once

#include "server/ClientAddress.h"
#include "server/http/DoorLimits.h"
#include "server/http/RequestStream.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/uio.h>
#include <unordered_map>

namespace quizserver
{
// One client connection as the event loop keeps it. The loop thread's own, but for the one rule
// of EventServer.h: while Busy, a request thread holds a pointer to it.
struct Connection
{
    using Clock = std::chrono::steady_clock;
    // Idle -> Reading -> Busy -> Writing -> Idle (kept alive) or Closing; a refusal at the door
    // goes from Idle or Reading straight to Writing, then Closing.
    enum class State
    {
        Idle,    // waiting for a request's first byte
        Reading, // a request under way
        Busy,    // with a request thread
        Writing, // an answer going out
        Closing, // answered and shut for writing; what the client still sends is dropped
    };

    int fd = -1;
    std::string peer; // the client's address in text
    int peerPort = 0;
    std::string key;            // what its client's limits count under (ClientAddress::key)
    bool counted = false;       // in the open connections of `key` (AdmissionLimits)
    bool awaitingProxy = false; // from a trusted proxy, before its header or first request byte
    State state = State::Idle;
    Clock::time_point since; // when the current state began
    std::string in;
    std::size_t knownLength = 0; // the whole request's length once its head is read
    bool continueSent = false;
    Answer out;
    std::size_t sent = 0;
    bool closeAfterWrite = false;
    bool peerDone = false; // the client shut its side: answer what came, then close
    int served = 0;
};

// The open connections by socket.
using Connections = std::unordered_map<int, std::unique_ptr<Connection>>;

// What of `c.out` is still to go, as at most three pieces; their number.
[[nodiscard]] int unsentPieces(const Connection& c, iovec (&pieces)[3]);

// The whole answer to a request refused at the door: its status, the JSON `body`, and
// "Connection: close".
[[nodiscard]] std::string doorAnswer(const DoorRefusal& refusal, const std::string& body);

// A socket's peer address (nullopt when it cannot be had) and port.
[[nodiscard]] std::optional<ClientAddress> peerOf(int fd, int& port);
} // namespace quizserver
