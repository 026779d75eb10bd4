#include "server/http/ConnectionStates.h"

#include "server/ProxyProtocol.h"
#include "server/http/RequestFraming.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace quizserver
{
ConnectionStates::ConnectionStates(const DoorLimits& l,
                                   WorkerPool& p,
                                   AdmissionLimits& a,
                                   std::function<std::string(const DoorRefusal&)> r,
                                   std::atomic<std::size_t>& o,
                                   int loopIndex)
    : limits(l)
    , pool(p)
    , refused(std::move(r))
    , open(o)
    , admission(a)
    , loop(loopIndex)
{
}

void ConnectionStates::ready(int fd, std::uint32_t events)
{
    if (Connection* c = find(fd); c && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        readable(*c);
    if (Connection* c = find(fd); c && (events & EPOLLOUT) && c->state == State::Writing)
        flush(*c);
}

void ConnectionStates::answered(WorkerPool::Done& d, bool ending)
{
    Connection& c = *d.connection;
    ++c.served;
    c.out = std::move(d.answer);
    c.sent = 0;
    c.closeAfterWrite = d.close || ending || c.peerDone;
    enter(c, State::Writing);
    flush(c);
}

bool ConnectionStates::anyWriting() const
{
    return std::any_of(connections.begin(),
                       connections.end(),
                       [](const auto& entry) { return entry.second->state == State::Writing; });
}

void ConnectionStates::writeMore(int fd)
{
    if (Connection* c = find(fd); c && c->state == State::Writing)
        flush(*c);
}

void ConnectionStates::closeAll()
{
    while (!connections.empty())
        close(*connections.begin()->second);
}

bool ConnectionStates::wouldGiveWay(State& state, Clock::time_point& since) const
{
    const Connection* given = AdmissionLimits::victim(connections);
    if (!given)
        return false;
    state = given->state;
    since = given->since;
    return true;
}

Connection* ConnectionStates::find(int fd)
{
    const auto it = connections.find(fd);
    return it == connections.end() ? nullptr : it->second.get();
}

bool ConnectionStates::arrive(int fd, const DoorLimits& limits, AdmissionLimits& admission, Arrival& arrival)
{
    arrival.fd = fd;
    arrival.address = peerOf(fd, arrival.port);
    // A proxy's connections are counted under the client it names, once it has named one.
    const bool trusted = arrival.address && anyContains(limits.trustedProxies, *arrival.address);
    if (!trusted)
    {
        arrival.counted = admission.countIn(arrival.address ? arrival.address->key() : "?");
        if (!arrival.counted)
        {
            ::close(fd);
            return false;
        }
    }
    return true;
}

void ConnectionStates::admit(Arrival arrival, bool stopped)
{
    const int fd = arrival.fd;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->peer = arrival.address ? arrival.address->text() : "?";
    c->peerPort = arrival.port;
    c->key = arrival.address ? arrival.address->key() : c->peer;
    c->counted = arrival.counted;
    c->awaitingProxy = !arrival.counted;
    c->since = Clock::now();
    const auto refuse = [&]
    {
        admission.closing(*c);
        ::close(fd);
    };
    if (stopped)
        return refuse();
    // The count is every loop's; the one that gives way is of this loop (the accept thread sent
    // the newcomer to the loop holding the first to give way).
    if (open.load() >= limits.maxConnections)
    {
        Connection* given = AdmissionLimits::victim(connections);
        if (!given)
            return refuse();
        close(*given);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return refuse();
    ++open;
    ++mine;
    connections.emplace(fd, std::move(c));
}

// The one place a connection ends; never while a request thread holds it (EventServer.h).
void ConnectionStates::close(Connection& c)
{
    assert(c.state != State::Busy);
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    admission.closing(c);
    --open;
    --mine;
    connections.erase(c.fd); // destroys c
}

void ConnectionStates::enter(Connection& c, State state)
{
    admission.enter(c, state);
}

// A request begins on `c`: false, with the connection refused, when its client already has as
// many under way as it may.
bool ConnectionStates::startReading(Connection& c)
{
    if (!admission.mayStartReading(c.key))
    {
        DoorRefusal refusal;
        Framed framed;
        (void)frameRequest(c.in, limits, framed);
        refusal = framed.refusal;
        refusal.status = 429;
        refusal.message = "too many requests under way from this address";
        refuseAtDoor(c, refusal);
        return false;
    }
    enter(c, State::Reading);
    return true;
}

// Reads a trusted proxy's header off the front of `c.in`, if there is one, and moves the
// connection to the client it names. False when the connection is closed or refused, or the
// header is not whole yet.
bool ConnectionStates::takeProxyHeader(Connection& c)
{
    if (mayBeProxyHeader(c.in))
    {
        ProxyHeader header;
        switch (readProxyHeader(c.in, header))
        {
        case ProxyHeaderRead::Incomplete:
            if (c.peerDone)
                close(c);
            return false;
        case ProxyHeaderRead::Invalid:
        {
            DoorRefusal refusal;
            refusal.status = 400;
            refusal.message = "the PROXY protocol header is malformed";
            c.awaitingProxy = false;
            (void)admission.countIn(c); // its answer goes out even when its client has no room
            refuseAtDoor(c, refusal);
            return false;
        }
        case ProxyHeaderRead::Complete:
            c.in.erase(0, header.length);
            if (header.source)
            {
                c.peer = header.source->text();
                c.peerPort = header.sourcePort;
                c.key = header.source->key();
            }
            break;
        }
    }
    c.awaitingProxy = false;
    if (!admission.countIn(c))
    {
        close(c);
        return false;
    }
    return true;
}

void ConnectionStates::readable(Connection& c)
{
    if (c.state == State::Busy || c.state == State::Writing)
        return; // read once the answer is out (the socket is edge-triggered: read() then)
    char buffer[16 * 1024];
    if (c.state == State::Closing)
    {
        for (;;)
        {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            close(c);
            return;
        }
    }
    // At most one request's worth is buffered (with a proxy's header before it); the rest
    // waits in the socket.
    const std::size_t cap =
        limits.maxHeadBytes + limits.maxBodyBytes + (c.awaitingProxy ? kMostProxyHeaderBytes : 0);
    bool sawLineEnd = false;
    while (c.in.size() < cap)
    {
        const ssize_t n = ::recv(c.fd, buffer, std::min(sizeof buffer, cap - c.in.size()), 0);
        if (n > 0)
        {
            sawLineEnd = sawLineEnd || std::find(buffer, buffer + n, '\n') != buffer + n;
            // A request refused for its head alone (a body too large, chunked, compressed) is
            // kept as its head only: its body is never buffered, and the rest is dropped.
            Framed framed;
            if (c.in.empty() && !c.awaitingProxy &&
                frameRequest(std::string_view(buffer, static_cast<std::size_t>(n)), limits, framed) ==
                    Framing::Refuse &&
                framed.headLength > 0)
            {
                c.in.assign(buffer, framed.headLength);
                break;
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 || c.in.empty())
        {
            close(c); // the client went away, or the socket failed: nobody to answer
            return;
        }
        c.peerDone = true;
        sawLineEnd = true;
        break;
    }
    if (c.in.empty())
        return;
    if (c.awaitingProxy && !takeProxyHeader(c))
        return;
    if (c.in.empty())
    {
        if (c.peerDone)
            close(c);
        return;
    }
    if (c.state == State::Idle && !startReading(c))
        return;
    // Until a line ends, nothing but the size can change what the head says.
    if (c.knownLength == 0 && !sawLineEnd && c.in.size() <= limits.maxHeadBytes &&
        c.in.find('\n') != std::string::npos)
        return;
    take(c);
}

// Hands a whole request on, refuses one, or waits for more.
void ConnectionStates::take(Connection& c)
{
    if (c.knownLength > 0 && c.in.size() < c.knownLength)
        return;
    Framed framed;
    switch (frameRequest(c.in, limits, framed))
    {
    case Framing::Incomplete:
        if (c.peerDone)
        {
            close(c); // it will never be whole
            return;
        }
        if (framed.headLength > 0)
        {
            if (c.knownLength == 0)
                c.in.reserve(framed.length); // no more, as doubling would give a slow body
            c.knownLength = framed.length;
            if (framed.expectsContinue && !c.continueSent)
            {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                c.continueSent = true;
                if (::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(sizeof kContinue - 1))
                    close(c);
            }
        }
        return;
    case Framing::Refuse:
        framed.refusal.peer = c.peer;
        refuseAtDoor(c, framed.refusal);
        return;
    case Framing::Complete:
        break;
    }
    if (quick && framed.length == framed.headLength && !framed.expectsContinue && answerHere(c, framed))
        return;
    std::string request = c.in.substr(0, framed.length);
    if (c.continueSent || framed.expectsContinue)
        request = withoutExpect(request, framed.headLength);
    c.in.erase(0, framed.length);
    if (c.in.empty())
        c.in = std::string(); // an idle connection holds no buffer
    c.knownLength = 0;
    c.continueSent = false;
    if (!pool.submit(Job{&c,
                         std::move(request),
                         c.peer,
                         c.peerPort,
                         c.fd,
                         std::max(0, limits.requestsPerConnection - c.served - 1),
                         loop}))
    {
        close(c); // stopping: no request starts any more
        return;
    }
    // The request thread now holds `c` until its answer is taken back (takeDone).
    enter(c, State::Busy);
}

// A request the quick route answers goes straight to Writing: no request thread ever holds the
// connection, and the answer goes out as the one the library would have written.
bool ConnectionStates::answerHere(Connection& c, const Framed& framed)
{
    QuickRequest request;
    if (!readQuickRequest(std::string_view(c.in).substr(0, framed.headLength), request))
        return false;
    request.peer = c.peer;
    QuickAnswer answer;
    if (!quick(request, answer))
        return false;
    const int left = std::max(0, limits.requestsPerConnection - c.served - 1);
    const bool close = request.closeAsked || left == 0;
    Answer out = quickAnswerBytes(request, std::move(answer), close, left, limits.idleTimeoutMs / 1000);
    c.in.erase(0, framed.length);
    if (c.in.empty())
        c.in = std::string();
    c.knownLength = 0;
    c.continueSent = false;
    ++c.served;
    c.out = std::move(out);
    c.sent = 0;
    c.closeAfterWrite = close || c.peerDone || pool.stopping();
    enter(c, State::Writing);
    flush(c);
    return true;
}

void ConnectionStates::refuseAtDoor(Connection& c, DoorRefusal refusal)
{
    refusal.peer = c.peer;
    const std::string body = refused ? refused(refusal) : std::string();
    c.out = Answer{};
    c.out.own = doorAnswer(refusal, body);
    c.sent = 0;
    c.closeAfterWrite = true;
    c.in = std::string(); // a refused request's bytes are let go while the answer goes out
    c.knownLength = 0;
    enter(c, State::Writing);
    flush(c);
}

void ConnectionStates::flush(Connection& c)
{
    while (c.sent < c.out.size())
    {
        const std::size_t bodyFrom = c.out.own.size();
        const std::size_t bodyTo = bodyFrom + c.out.sharedLength;
        ssize_t n = 0;
        if (c.out.file >= 0 && c.sent >= bodyFrom && c.sent < bodyTo)
        {
            off_t offset = static_cast<off_t>(c.out.fileAt + (c.sent - bodyFrom));
            n = ::sendfile(c.fd, c.out.file, &offset, bodyTo - c.sent);
        }
        else
        {
            iovec pieces[3];
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = static_cast<std::size_t>(unsentPieces(c, pieces));
            int flags = MSG_NOSIGNAL;
            if (c.out.file >= 0 && c.sent < bodyFrom)
            {
                message.msg_iovlen = 1; // the head alone: the body follows from the file
                flags |= MSG_MORE;
            }
            n = ::sendmsg(c.fd, &message, flags);
        }
        if (n > 0)
        {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // on with the next EPOLLOUT
        close(c);
        return;
    }
    c.out = Answer{}; // lets go of a shared body
    c.sent = 0;
    if (c.closeAfterWrite)
    {
        // Shut for writing and read on until the client closes, so an unread body in the
        // socket does not turn the close into a reset that could lose the answer.
        ::shutdown(c.fd, SHUT_WR);
        enter(c, State::Closing);
        readable(c);
        return;
    }
    if (c.peerDone && c.in.empty())
    {
        close(c);
        return;
    }
    if (c.in.empty())
        enter(c, State::Idle);
    else if (!startReading(c))
        return;
    const int fd = c.fd;
    readable(c); // may close it
    if (Connection* still = find(fd); still && still->state == State::Reading)
        take(*still);
}

void ConnectionStates::sweep(Clock::time_point now)
{
    const auto over = [now](const Connection& c, int ms)
    { return now - c.since > std::chrono::milliseconds(ms); };
    std::vector<int> late;
    std::vector<int> gone;
    for (const auto& [fd, c] : connections)
    {
        switch (c->state)
        {
        case State::Idle:
            if (over(*c, limits.idleTimeoutMs))
                gone.push_back(fd);
            break;
        case State::Reading:
            if (over(*c, limits.requestDeadlineMs))
                late.push_back(fd);
            break;
        case State::Writing:
            if (over(*c, limits.writeTimeoutMs))
                gone.push_back(fd);
            break;
        case State::Closing:
            if (over(*c, 1000))
                gone.push_back(fd);
            break;
        case State::Busy:
            break;
        }
    }
    for (const int fd : gone)
        if (Connection* c = find(fd))
            close(*c);
    for (const int fd : late)
        if (Connection* c = find(fd))
        {
            DoorRefusal refusal;
            Framed framed;
            if (frameRequest(c->in, limits, framed) != Framing::Refuse)
                refusal = framed.refusal; // the method and path as far as they came
            refusal.status = 408;
            refusal.message = "the request did not arrive whole within " +
                              std::to_string(limits.requestDeadlineMs / 1000) + " s";
            refuseAtDoor(*c, refusal);
        }
}
} // namespace quizserver
