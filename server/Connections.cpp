/*
 * Serves HTTP connections with one epoll thread that does the socket reading and writing, and
 * worker threads that run the library's request handling on memory. An accepted socket is queued
 * for the loop, which buffers its bytes until one whole request is framed, then queues a job; a
 * worker's answer comes back through another queue and the loop sends it. Those queues and the
 * stop flags share one mutex, and an eventfd wakes the loop when something is queued. Shutting
 * down ends the workers first and the loop second, so that finished answers can still go out.
 */
#include "server/Connections.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace quizserver
{
namespace
{
using Clock = std::chrono::steady_clock;

// Compares header names and values without regard to ASCII case. Only 'A' to 'Z' are folded (65 +
// 32 = 97, 'a'), so the process locale has no say.
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Returns a view into the caller's text, so it is valid only as long as that text is. Text of
// nothing but blanks gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

const char* reasonOf(int status)
{
    switch (status)
    {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// The method and the path (without its query) of a request line, as far as it has come.
void readRequestLine(std::string_view line, DoorRefusal& refusal)
{
    const std::size_t space = line.find(' ');
    // With no space yet, `space` is npos and the minimum is 16, so a long run of garbage cannot
    // fill the refusal.
    refusal.method = std::string(line.substr(0, std::min(space, std::size_t{16})));
    if (space == std::string_view::npos)
        return;
    std::string_view target = line.substr(space + 1);
    // A delimiter that is not found is npos, the largest value, and drops out of the minimum. "GET
    // /a?x=1 HTTP/1.1" gives "GET" and "/a".
    target = target.substr(0, std::min({target.find(' '), target.find('?'), std::size_t{512}}));
    refusal.path = std::string(target);
}

// Sets only the status and message, so the method and path read earlier stay in the refusal.
// Returning the verdict lets frameRequest() refuse in a single statement.
Framing refuse(Framed& framed, int status, std::string message)
{
    framed.refusal.status = status;
    framed.refusal.message = std::move(message);
    return Framing::Refuse;
}

// A socket's peer address in text.
void peerOf(int fd, std::string& address, int& port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // These values stand when the peer cannot be read, so such sockets share the "?" entry of the
    // per-client count.
    address = "?";
    port = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET)
    {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    }
    else if (storage.ss_family == AF_INET6)
    {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    address = text;
}

// One whole request already read, as the library's request handling reads a socket; its answer
// is collected for the event loop to write.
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
        // Once the request is used up this is 0, which the library takes as the end of the stream
        // rather than something to wait for.
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::copy_n(m_request.data() + m_read, n, ptr);
        m_read += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        m_answer.append(ptr, size);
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

    std::string takeAnswer() { return std::move(m_answer); }

private:
    // A reference, not a copy: the request must outlive the stream. In work() the Job is declared
    // before the stream and so is destroyed after it.
    const std::string& m_request;
    std::size_t m_read = 0;
    std::string m_answer;
    std::string m_peer;
    int m_peerPort;
    int m_fd;
};

// The request without its "Expect" header, for a client already told to go on.
std::string withoutExpect(const std::string& request, std::size_t headLength)
{
    std::string out;
    out.reserve(request.size());
    std::size_t start = 0;
    while (start < headLength)
    {
        // The head ends with "\r\n\r\n" and `headLength` counts it, so a line end is always found
        // before the loop stops.
        const std::size_t end = request.find("\r\n", start) + 2;
        const std::string_view line(request.data() + start, end - start);
        const std::size_t colon = line.find(':');
        // The request line is kept even if its target holds a colon, and the blank line that
        // closes the head has none and is kept too.
        if (start == 0 || colon == std::string_view::npos ||
            !sameText(trimmed(line.substr(0, colon)), "expect"))
            out.append(line);
        start = end;
    }
    out.append(request, headLength, std::string::npos);
    return out;
}
} // namespace

// Reads from the first byte on every call and keeps nothing between calls. Incomplete has two
// forms: `headLength` is 0 while the head is unfinished, and above 0 with `length` set while only
// body bytes are awaited. take() relies on that difference.
Framing frameRequest(const std::string& bytes, const DoorLimits& limits, Framed& framed)
{
    framed = Framed{};
    const std::size_t lineEnd = bytes.find("\r\n");
    if (lineEnd == std::string::npos)
    {
        if (bytes.size() <= limits.maxHeadBytes)
            return Framing::Incomplete;
        readRequestLine(bytes, framed.refusal);
        return refuse(
            framed, 414, "the request line is longer than " + std::to_string(limits.maxHeadBytes) + " bytes");
    }
    readRequestLine(std::string_view(bytes).substr(0, lineEnd), framed.refusal);

    // The search starts at the request line's own line end, so a request without headers, "GET /
    // HTTP/1.1\r\n\r\n", is found as well; `headEnd` then equals `lineEnd` and no header line is
    // counted.
    const std::size_t headEnd = bytes.find("\r\n\r\n", lineEnd);
    const std::size_t scanned = headEnd == std::string::npos ? bytes.size() : headEnd;
    std::size_t lines = 0;
    for (std::size_t at = bytes.find("\r\n", lineEnd + 2); at != std::string::npos && at <= scanned;
         at = bytes.find("\r\n", at + 2))
        ++lines;
    if (headEnd == std::string::npos)
        ++lines; // a header line under way
    const std::string tooMany = "more than " + std::to_string(limits.maxHeaderLines) + " header lines";
    const std::string tooLarge =
        "the request line and headers are larger than " + std::to_string(limits.maxHeadBytes) + " bytes";
    if (headEnd == std::string::npos)
    {
        // The line under way may turn out to be the closing blank line, hence the extra one. With
        // a limit of 3, three finished lines count as 4 and pass, while four count as 5 and are
        // refused.
        if (lines > limits.maxHeaderLines + 1)
            return refuse(framed, 431, tooMany);
        if (bytes.size() > limits.maxHeadBytes)
            return refuse(framed, 431, tooLarge);
        return Framing::Incomplete;
    }
    framed.headLength = headEnd + 4;
    if (lines > limits.maxHeaderLines)
        return refuse(framed, 431, tooMany);
    if (framed.headLength > limits.maxHeadBytes)
        return refuse(framed, 431, tooLarge);

    bool haveLength = false;
    unsigned long long length = 0;
    // `headEnd` is where the last header's line end begins, so the bound of `headEnd + 2` takes in
    // that header and leaves out the blank line.
    for (std::size_t start = lineEnd + 2; start < headEnd + 2;)
    {
        const std::size_t end = bytes.find("\r\n", start);
        const std::string_view line(bytes.data() + start, end - start);
        start = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue; // the library skips such a line too
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameText(name, "content-length"))
        {
            // A second length is refused even when it equals the first, so there is never a choice
            // to make about where the body ends.
            if (haveLength)
                return refuse(framed, 400, "Content-Length is given twice");
            // Eighteen digits fit in 64 bits, so std::stoull below cannot overflow and throw.
            // Signs and inner spaces fail the digit test.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refuse(framed, 400, "Content-Length is not a number");
            haveLength = true;
            length = std::stoull(std::string(value));
        }
        else if (sameText(name, "transfer-encoding"))
            return refuse(framed, 411, "a request body needs a Content-Length; chunked bodies are not taken");
        else if (sameText(name, "content-encoding") && !sameText(value, "identity"))
            return refuse(framed, 415, "compressed request bodies are not taken");
        else if (sameText(name, "range") && value.find(',') != std::string_view::npos)
            return refuse(framed, 416, "only one range is served");
        else if (sameText(name, "expect") && sameText(value, "100-continue"))
            framed.expectsContinue = true;
    }
    const std::string& method = framed.refusal.method;
    if (!haveLength && (method == "POST" || method == "PUT" || method == "PATCH"))
        return refuse(framed, 411, "a request body needs a Content-Length");
    // Checked before the sum below, so a huge announced length is refused without waiting for any
    // of its body.
    if (length > limits.maxBodyBytes)
        return refuse(framed, 413, "the request body is too large");
    // Head and body together: a 100-byte head with Content-Length 50 gives 150. Bytes beyond that
    // belong to the next request and do not matter here.
    framed.length = framed.headLength + static_cast<std::size_t>(length);
    return bytes.size() >= framed.length ? Framing::Complete : Framing::Incomplete;
}

struct EventServer::Loop
{
    // The usual round is Idle, Reading, Busy, Writing and back to Idle, or straight to Reading
    // when bytes of the next request are already buffered. A refusal goes from Reading to Writing
    // without a worker. Closing follows an answer after which the connection ends.
    enum class State
    {
        Idle,    // waiting for a request's first byte
        Reading, // a request under way
        Busy,    // with a request thread
        Writing, // an answer going out
        Closing, // answered and shut for writing; what the client still sends is dropped
    };
    struct Connection
    {
        int fd = -1;
        std::string peer;
        int peerPort = 0;
        State state = State::Idle;
        Clock::time_point since; // when the current state began
        std::string in;
        // 0 means the head is not framed yet. Once set, take() can compare sizes instead of
        // parsing the head again for each piece of the body.
        std::size_t knownLength = 0; // the whole request's length once its head is read
        bool continueSent = false;
        std::string out;
        std::size_t sent = 0;
        bool closeAfterWrite = false;
        bool peerDone = false; // the client shut its side: answer what came, then close
        int served = 0;
    };
    struct Job
    {
        // The worker only carries this back. It stays valid because the loop does not close a Busy
        // connection before its answer returns, except at the very end, when the workers have been
        // joined.
        Connection* connection = nullptr;
        std::string request;
        std::string peer;
        int peerPort = 0;
        int fd = -1;
        // Set on the last request the connection may make: the library is told to close, and the
        // connection closes after the answer.
        bool last = false;
    };
    struct Done
    {
        Connection* connection = nullptr;
        std::string answer;
        bool close = false;
    };

    EventServer& server;
    DoorLimits limits;
    std::function<std::string(const DoorRefusal&)> refused;
    std::function<void(const std::string&)> starting;

    int epoll = -1;
    int wake = -1;
    std::thread loopThread;
    std::vector<std::thread> workers;
    bool running = false;

    std::mutex mutex; // guards what the accept thread, the workers and the loop pass each other
    std::condition_variable jobReady;
    std::vector<int> incoming;
    std::deque<Job> jobs;
    std::vector<Done> done;
    bool stopping = false; // no request starts any more
    bool finish = false;   // the loop answers what it has and ends

    // The loop thread's own.
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::map<std::string, std::size_t> perClient;
    // Changed on the loop thread but read by openConnections() from other threads, hence atomic,
    // unlike the maps beside it.
    std::atomic<std::size_t> open{0};

    Loop(EventServer& s,
         DoorLimits l,
         std::function<std::string(const DoorRefusal&)> r,
         std::function<void(const std::string&)> st)
        : server(s)
        , limits(l)
        , refused(std::move(r))
        , starting(std::move(st))
    {
    }

    // Does nothing while already running. The flags are reset before any thread exists, so a
    // server that was shut down can be started again.
    void start()
    {
        if (running)
            return;
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
        stopping = false;
        finish = false;
        running = true;
        loopThread = std::thread([this] { run(); });
        for (int i = 0; i < std::max(1, limits.workers); ++i)
            workers.emplace_back([this] { work(); });
    }

    // The order matters. The workers are stopped and joined first, so their last answers are in
    // `done` before `finish` is set; the loop then collects those answers in the same locked step
    // in which it sees `finish`. A second call returns at once.
    void shutdown()
    {
        if (!running)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        jobReady.notify_all();
        for (std::thread& t : workers)
            t.join();
        workers.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            finish = true;
        }
        wakeUp();
        loopThread.join();
        ::close(epoll);
        ::close(wake);
        running = false;
    }

    void adopt(int fd)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            incoming.push_back(fd);
        }
        wakeUp();
    }

    void wakeUp() const
    {
        // An eventfd adds up what is written to it, so several wake-ups before the loop's next
        // read are cleared by that one read.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    void work()
    {
        for (;;)
        {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A worker leaves only when stopping is set and the queue is empty, so jobs queued
                // before the stop are still answered.
                jobReady.wait(lock, [this] { return !jobs.empty() || stopping; });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            if (starting)
                starting(job.peer);
            RequestStream stream(job.request, job.peer, job.peerPort, job.fd);
            bool closed = false;
            // Runs without the mutex, so a slow handler holds up neither the loop nor the other
            // workers.
            const bool ok = server.process_request(stream, job.last, closed, nullptr);
            Done answer{job.connection, stream.takeAnswer(), !ok || closed || job.last};
            {
                std::lock_guard<std::mutex> lock(mutex);
                done.push_back(std::move(answer));
            }
            wakeUp();
        }
    }

    void run()
    {
        std::vector<epoll_event> events(256);
        Clock::time_point lastSweep = Clock::now();
        for (;;)
        {
            // The 100 ms limit lets the sweep find timed-out connections even when no socket has
            // anything to report.
            const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < n; ++i)
            {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
                if (fd == wake)
                {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
                    continue;
                }
                if (Connection* c = find(fd); c && (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                    readable(*c);
                // Looked up again because readable() may have closed the connection and destroyed
                // it.
                if (Connection* c = find(fd); c && (what & EPOLLOUT) && c->state == State::Writing)
                    flush(*c);
            }
            // New sockets are admitted only after the whole batch of events. A descriptor closed
            // during the batch may be reused by the next accepted socket, and a leftover event for
            // the old one must not reach the new connection.
            takeIncoming();
            const bool ending = takeDone();
            const Clock::time_point now = Clock::now();
            if (now - lastSweep >= std::chrono::milliseconds(50))
            {
                sweep(now);
                lastSweep = now;
            }
            if (ending)
                break;
        }
        // The answers made so far go out, within a bound; then every connection is closed.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        // Idle, Reading and Closing connections are not waited for; once no answer is going out,
        // the wait ends before its two seconds are up.
        while (Clock::now() < until &&
               std::any_of(connections.begin(),
                           connections.end(),
                           [](const auto& entry) { return entry.second->state == State::Writing; }))
        {
            const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i)
                if (Connection* c = find(events[static_cast<std::size_t>(i)].data.fd);
                    c && c->state == State::Writing)
                    flush(*c);
        }
        // Starts from begin() each time, since close() erases the entry.
        while (!connections.empty())
            close(*connections.begin()->second);
    }

    Connection* find(int fd)
    {
        const auto it = connections.find(fd);
        return it == connections.end() ? nullptr : it->second.get();
    }

    void takeIncoming()
    {
        std::vector<int> fds;
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The list is swapped out so that the system calls in admit() run without the mutex.
            fds.swap(incoming);
            stopped = stopping;
        }
        for (const int fd : fds)
            admit(fd, stopped);
    }

    // True once the loop is to end.
    bool takeDone()
    {
        std::vector<Done> answers;
        bool ending = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            answers.swap(done);
            ending = finish;
        }
        for (Done& d : answers)
        {
            Connection& c = *d.connection;
            ++c.served;
            c.out = std::move(d.answer);
            c.sent = 0;
            // Any one of three reasons is enough: the worker's verdict, the server ending, or a
            // client that has already shut its side.
            c.closeAfterWrite = d.close || ending || c.peerDone;
            enter(c, State::Writing);
            // Sent right away: the socket is edge-triggered and was probably writable all along,
            // so no new EPOLLOUT would come to start it.
            flush(c);
        }
        return ending;
    }

    void admit(int fd, bool stopped)
    {
        std::string peer;
        int peerPort = 0;
        peerOf(fd, peer, peerPort);
        // Looking a peer up with [] creates an entry of 0, which the branch below takes out again
        // if the peer has no connections.
        if (stopped || perClient[peer] >= limits.maxConnectionsPerClient)
        {
            if (perClient[peer] == 0)
                perClient.erase(peer);
            ::close(fd);
            return;
        }
        if (connections.size() >= limits.maxConnections)
        {
            // Full: a kept-alive connection waiting for nothing in particular gives way first.
            Connection* oldest = nullptr;
            // `since` of an Idle connection is when it fell idle, so the smallest one has waited
            // longest.
            for (const auto& [key, c] : connections)
                if (c->state == State::Idle && (!oldest || c->since < oldest->since))
                    oldest = c.get();
            if (!oldest)
            {
                ::close(fd);
                return;
            }
            close(*oldest);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer = peer;
        c->peerPort = peerPort;
        c->since = Clock::now();
        epoll_event event{};
        // Both directions are registered once and for good. With EPOLLET an event comes only on a
        // change, so reads must go on until EAGAIN, and data passed over while Busy or Writing
        // must be fetched later, which flush() does.
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        {
            ::close(fd);
            return;
        }
        // Counted only once the socket is registered; close() takes back both counts, so the
        // failure paths above must not go through it.
        ++perClient[peer];
        ++open;
        connections.emplace(fd, std::move(c));
    }

    // Destroys the connection, so a caller must return at once or look the descriptor up again.
    // Inside this struct the name hides the system call, which is why that is written with "::".
    void close(Connection& c)
    {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        const auto it = perClient.find(c.peer);
        if (it != perClient.end() && --it->second == 0)
            perClient.erase(it);
        --open;
        connections.erase(c.fd); // destroys c
    }

    static void enter(Connection& c, State state)
    {
        c.state = state;
        c.since = Clock::now();
    }

    void readable(Connection& c)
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
        // At most one request's worth is buffered; the rest waits in the socket.
        const std::size_t cap = limits.maxHeadBytes + limits.maxBodyBytes;
        bool sawLineEnd = false;
        while (c.in.size() < cap)
        {
            // Never asks for more than the room left under `cap`, so the buffer cannot pass it.
            const ssize_t n = ::recv(c.fd, buffer, std::min(sizeof buffer, cap - c.in.size()), 0);
            if (n > 0)
            {
                sawLineEnd = sawLineEnd || std::find(buffer, buffer + n, '\n') != buffer + n;
                c.in.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // A client that shuts its side with nothing buffered is simply gone. With bytes
            // buffered it may still be waiting for an answer, so those get one last try below.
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
        // Only the first byte starts the clock. Later bytes do not restart it, so the deadline
        // covers the whole request however slowly it trickles in.
        if (c.state == State::Idle)
            enter(c, State::Reading);
        // Until a line ends, nothing but the size can change what the head says.
        if (c.knownLength == 0 && !sawLineEnd && c.in.size() <= limits.maxHeadBytes &&
            c.in.find('\n') != std::string::npos)
            return;
        take(c);
    }

    // Hands a whole request on, refuses one, or waits for more.
    void take(Connection& c)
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
            // The head is whole and only the body is missing, which is the moment a client that
            // sent "Expect: 100-continue" waits for a go-ahead.
            if (framed.headLength > 0)
            {
                c.knownLength = framed.length;
                if (framed.expectsContinue && !c.continueSent)
                {
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    c.continueSent = true;
                    // Sent directly rather than through `out`, which belongs to answers. A short
                    // send would leave half a status line on the wire, so the connection is closed
                    // instead. `sizeof - 1` leaves out the string's closing null.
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
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = stopping;
        }
        // Workers leave as soon as the queue is empty once stopping is set, so the request is
        // dropped here rather than queued for nobody.
        if (stopped)
        {
            close(c);
            return;
        }
        // Only this request is cut out; bytes of a following one stay in `in` until the answer has
        // been sent.
        std::string request = c.in.substr(0, framed.length);
        // The second condition covers a client that sent its body along with the head, so no
        // go-ahead was needed. With the header left in, the library would write its own "100
        // Continue" into the collected answer.
        if (c.continueSent || framed.expectsContinue)
            request = withoutExpect(request, framed.headLength);
        c.in.erase(0, framed.length);
        c.knownLength = 0;
        c.continueSent = false;
        enter(c, State::Busy);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // With a limit of 100, the request made after 99 answers is marked as the last.
            jobs.push_back(Job{&c,
                               std::move(request),
                               c.peer,
                               c.peerPort,
                               c.fd,
                               c.served + 1 >= limits.requestsPerConnection});
        }
        jobReady.notify_one();
    }

    void refuseAtDoor(Connection& c, DoorRefusal refusal)
    {
        refusal.peer = c.peer;
        const std::string body = refused ? refused(refusal) : std::string();
        c.out = "HTTP/1.1 " + std::to_string(refusal.status) + " " + reasonOf(refusal.status) +
                "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        c.sent = 0;
        c.closeAfterWrite = true;
        // After a refusal there is no telling where the next request would start, so the buffered
        // bytes are dropped and the connection ends with this answer.
        c.in.clear();
        c.knownLength = 0;
        enter(c, State::Writing);
        flush(c);
    }

    // Sends as much as the socket takes and picks up from `sent` when called again. It may close
    // the connection or hand on its next request, so callers must not use `c` afterwards.
    void flush(Connection& c)
    {
        while (c.sent < c.out.size())
        {
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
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
        c.out.clear();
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
        // Bytes left over from a client that sends requests back to back start the next request's
        // deadline now, not when they arrived.
        enter(c, c.in.empty() ? State::Idle : State::Reading);
        const int fd = c.fd;
        readable(c); // may close it
        // A request already whole in the buffer brings no new line end, so readable() can return
        // before take(); this call picks it up. If readable() did hand it on, the state is Busy
        // and it is not queued twice.
        if (Connection* still = find(fd); still && still->state == State::Reading)
            take(*still);
    }

    void sweep(Clock::time_point now)
    {
        const auto over = [now](const Connection& c, int ms)
        { return now - c.since > std::chrono::milliseconds(ms); };
        // Descriptors are gathered first because closing erases from the map being walked.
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
            // No time limit here: a worker still holds a pointer to this connection, so it must
            // stay until the answer is back.
            case State::Busy:
                break;
            }
        }
        for (const int fd : gone)
            if (Connection* c = find(fd))
                close(*c);
        // Late requests are answered with 408 rather than just cut off, and the refusal starts the
        // write timeout afresh.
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
    // Runs the task on the accept thread itself. That is cheap because the task leads to
    // process_and_close_socket(), which only queues the descriptor.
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
    // The library calls this when it begins to listen, so the threads start then and not in the
    // constructor. It takes ownership of the returned queue and calls its shutdown() when the
    // accept loop ends.
    new_task_queue = [this]
    {
        m_loop->start();
        return new HandOver([this] { m_loop->shutdown(); });
    };
}

EventServer::~EventServer()
{
    // Threads still running would use a destroyed Loop, so they are joined here; after an earlier
    // shutdown this does nothing.
    m_loop->shutdown();
}

std::size_t EventServer::openConnections() const
{
    return m_loop->open.load();
}

// Replaces the library's serve-then-close step. True means only that the socket was taken over;
// from here on the loop owns it and closes it.
bool EventServer::process_and_close_socket(socket_t sock)
{
    m_loop->adopt(sock);
    return true;
}
} // namespace quizserver
