#pragma once

#include "server/ClientAddress.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace quizserver
{
// The PROXY protocol, version 2: the binary header a load balancer (HAProxy's `send-proxy-v2`)
// puts before the first byte of a connection it opens on a client's behalf, carrying the client's
// address. Only a peer the operator trusts may say who the client is; from anyone else the header
// is not looked for, and would read as a malformed request.
enum class ProxyHeaderRead
{
    Incomplete, // more bytes are needed to tell
    Complete,
    Invalid,
};
struct ProxyHeader
{
    std::size_t length = 0; // of the whole header, TLVs included, to drop before the request
    // The client's address and port; nullopt for a connection the proxy opened for itself (a health
    // check: the LOCAL command) or for a client that is no TCP peer (a UNIX socket, UNSPEC).
    std::optional<ClientAddress> source;
    int sourcePort = 0;
};

// The longest header taken: the addresses with room for the TLVs HAProxy may add.
constexpr std::size_t kMostProxyHeaderBytes = 1024;

// Whether `bytes` could still be the start of a header: the first bytes that have come agree with
// the 12-byte signature. No HTTP request starts so: the signature holds a NUL byte.
[[nodiscard]] bool mayBeProxyHeader(std::string_view bytes);

// Reads the header at the front of `bytes`. Invalid for another version or command, a header
// longer than `maxLength`, or an address block shorter than its family needs.
[[nodiscard]] ProxyHeaderRead
readProxyHeader(std::string_view bytes, ProxyHeader& header, std::size_t maxLength = kMostProxyHeaderBytes);
} // namespace quizserver
