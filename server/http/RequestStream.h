#pragma once

#include "server/Httplib.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quizserver
{
// Answers `res` with `body` without copying it: an EventServer connection writes it straight from
// the shared bytes, which it keeps alive until they are out, so a thousand slow readers of one
// answer hold one copy of it. Elsewhere (a plain library server) the library copies it as usual.
void setSharedContent(httplib::Response& res,
                      std::shared_ptr<const std::string> body,
                      const std::string& contentType);

// An answer made on a request thread, for the loop to write: what the library wrote, except that
// the bytes of a shared body are kept as a slice of it rather than copied (setSharedContent).
struct Answer
{
    std::string own;                           // the head, and any body the library wrote itself
    std::shared_ptr<const std::string> shared; // null without a shared body
    std::size_t sharedFrom = 0;
    std::size_t sharedLength = 0;
    std::string after; // anything written after the shared slice
    // The shared slice's bytes are also at `fileAt` in this file (alive as long as `shared`): the
    // kernel sends them from there. -1 for none.
    int file = -1;
    std::size_t fileAt = 0;

    [[nodiscard]] std::size_t size() const { return own.size() + sharedLength + after.size(); }
};

// One whole request already read, as the library's request handling reads a socket; its answer
// is collected for the event loop to write. A request thread's own: it borrows `request`.
class RequestStream final : public httplib::Stream
{
public:
    RequestStream(const std::string& request, const std::string& peer, int peerPort, int fd)
        : m_request(request)
        , m_peer(peer)
        , m_peerPort(peerPort)
        , m_fd(fd)
    {
    }

    bool is_readable() const override { return m_read < m_request.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override
    {
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::copy_n(m_request.data() + m_read, n, ptr);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_shared && within(*m_shared, ptr, size))
        {
            const auto offset = static_cast<std::size_t>(ptr - m_shared->data());
            if (!m_answer.shared)
            {
                m_answer.shared = m_shared;
                m_answer.sharedFrom = offset;
                m_answer.sharedLength = size;
                return static_cast<ssize_t>(size);
            }
            if (m_answer.after.empty() && offset == m_answer.sharedFrom + m_answer.sharedLength)
            {
                m_answer.sharedLength += size;
                return static_cast<ssize_t>(size);
            }
        }
        (m_answer.shared ? m_answer.after : m_answer.own).append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_peer;
        port = m_peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip.clear();
        port = 0;
    }
    // Debian builds the library with select(), which cannot watch a descriptor at or above
    // FD_SETSIZE and so answers 500 for one; this stream is never waited on, so such a socket is
    // not shown to it.
    socket_t socket() const override { return m_fd < FD_SETSIZE ? m_fd : INVALID_SOCKET; }

    // Bytes of `body` that the library writes are kept as a slice of it, not copied.
    void share(std::shared_ptr<const std::string> body) { m_shared = std::move(body); }
    // Makes `stream` the one setSharedContent shares into on this thread while it lives.
    class Answering
    {
    public:
        explicit Answering(RequestStream& stream);
        ~Answering();
        Answering(const Answering&) = delete;
        Answering& operator=(const Answering&) = delete;
    };

    Answer takeAnswer() { return std::move(m_answer); }

private:
    static bool within(const std::string& body, const char* ptr, std::size_t size)
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(body.data());
        const auto at = reinterpret_cast<std::uintptr_t>(ptr);
        return at >= begin && at + size <= begin + body.size();
    }

    const std::string& m_request;
    std::size_t m_read = 0;
    Answer m_answer;
    std::shared_ptr<const std::string> m_shared;
    std::string m_peer;
    int m_peerPort;
    int m_fd;
};

// The library writes one fixed "Keep-Alive: timeout=..., max=..." on every kept-alive answer; the
// connection's own count of requests still to come replaces its "max".
void setRequestsLeft(std::string& head, int left);
} // namespace quizserver
