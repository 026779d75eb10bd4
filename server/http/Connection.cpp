/*
 * Builds the list of bytes an answer still has to send, formats a refusal as HTTP text and looks
 * up a socket's peer, leaving connection state to the caller.
 */
#include "server/http/Connection.h"

#include "server/http/RequestFraming.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

namespace quizserver
{
int unsentPieces(const Connection& c, iovec (&pieces)[3])
{
    const Answer& a = c.out;
    // A body sent from a file still counts its sharedLength here, so flush() keeps only the head
    // piece until the file's turn.
    const std::pair<const char*, std::size_t> parts[3] = {
        {a.own.data(), a.own.size()},
        {a.shared ? a.shared->data() + a.sharedFrom : nullptr, a.sharedLength},
        {a.after.data(), a.after.size()}};
    // With parts of 100, 50 and 10 bytes and 120 sent, 20 carries into the second, giving pieces
    // of 30 and 10.
    std::size_t skip = c.sent;
    int n = 0;
    for (const auto& [data, size] : parts)
    {
        // Equality also drops empty parts, so no zero-length piece is listed.
        if (skip >= size)
        {
            skip -= size;
            continue;
        }
        pieces[n].iov_base = const_cast<char*>(data + skip);
        pieces[n].iov_len = size - skip;
        skip = 0;
        ++n;
    }
    return n;
}

std::string doorAnswer(const DoorRefusal& refusal, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(refusal.status) + " " + reasonOf(refusal.status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::optional<ClientAddress> peerOf(int fd, int& port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // Stays 0 when the lookup fails or the family is neither IPv4 nor IPv6.
    port = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::nullopt;
    if (storage.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ClientAddress::fromSocket(reinterpret_cast<const sockaddr*>(&storage));
}

} // namespace quizserver
