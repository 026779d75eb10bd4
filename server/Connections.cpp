#include "server/Connections.h"

#include "server/ProxyProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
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

// A socket's peer address (nullopt when it cannot be had) and port.
std::optional<ClientAddress> peerOf(int fd, int& port)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    port = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::nullopt;
    if (storage.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return ClientAddress::fromSocket(reinterpret_cast<const sockaddr*>(&storage));
}

// An answer made on a request thread, for the loop to write: what the library wrote, except that
// the bytes of a shared body are kept as a slice of it rather than copied (setSharedContent).
struct Answer
{
    std::string own;                           // the head, and any body the library wrote itself
    std::shared_ptr<const std::string> shared; // null without a shared body
    std::size_t sharedFrom = 0;
    std::size_t sharedLength = 0;
    std::string after; // anything written after the shared slice

    [[nodiscard]] std::size_t size() const { return own.size() + sharedLength + after.size(); }
};

// One whole request already read, as the library's request handling reads a socket; its answer
// is collected for the event loop to write.
class RequestStream;
// The stream the request thread is answering into, for setSharedContent.
thread_local RequestStream* t_stream = nullptr;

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

// The request without its "Expect" header, for a client already told to go on.
std::string withoutExpect(const std::string& request, std::size_t headLength)
{
    std::string out;
    out.reserve(request.size());
    std::size_t start = 0;
    while (start < headLength)
    {
        const std::size_t end = request.find("\r\n", start) + 2;
        const std::string_view line(request.data() + start, end - start);
        const std::size_t colon = line.find(':');
        if (start == 0 || colon == std::string_view::npos ||
            !sameText(trimmed(line.substr(0, colon)), "expect"))
            out.append(line);
        start = end;
    }
    out.append(request, headLength, std::string::npos);
    return out;
}

// The library writes one fixed "Keep-Alive: timeout=..., max=..." on every kept-alive answer; the
// connection's own count of requests still to come replaces its "max".
void setRequestsLeft(std::string& head, int left)
{
    const std::size_t end = head.find("\r\n\r\n");
    const std::size_t line = head.find("\r\nKeep-Alive: ");
    if (line == std::string::npos || line >= end)
        return;
    const std::size_t max = head.find("max=", line);
    const std::size_t lineEnd = head.find("\r\n", line + 2);
    if (max == std::string::npos || max > lineEnd)
        return;
    head.replace(max + 4, lineEnd - max - 4, std::to_string(left));
}
} // namespace

void setSharedContent(httplib::Response& res,
                      std::shared_ptr<const std::string> body,
                      const std::string& contentType)
{
    if (body->empty())
    {
        res.set_content(std::string(), contentType);
        return;
    }
    if (t_stream)
        t_stream->share(body);
    const std::size_t size = body->size();
    res.set_content_provider(
        size,
        contentType,
        [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink)
        { return sink.write(body->data() + offset, length); });
}

Framing frameRequest(std::string_view bytes, const DoorLimits& limits, Framed& framed)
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
    readRequestLine(bytes.substr(0, lineEnd), framed.refusal);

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
            if (haveLength)
                return refuse(framed, 400, "Content-Length is given twice");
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
    if (length > limits.maxBodyBytes)
        return refuse(framed, 413, "the request body is too large");
    framed.length = framed.headLength + static_cast<std::size_t>(length);
    return bytes.size() >= framed.length ? Framing::Complete : Framing::Incomplete;
}

struct EventServer::Loop
{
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
        std::string peer; // the client's address in text
        int peerPort = 0;
        std::string key;            // what its client's limits count under (ClientAddress::key)
        bool counted = false;       // in perClient under `key`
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
    struct Job
    {
        Connection* connection = nullptr;
        std::string request;
        std::string peer;
        int peerPort = 0;
        int fd = -1;
        int left = 0; // requests the connection takes after this one; 0 for its last
    };
    struct Done
    {
        Connection* connection = nullptr;
        Answer answer;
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
    std::unordered_map<std::string, std::size_t> perClient;        // open connections by client key
    std::unordered_map<std::string, std::size_t> readingPerClient; // requests under way by client key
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
            t_stream = &stream;
            const bool ok = server.process_request(stream, job.left == 0, closed, nullptr);
            t_stream = nullptr;
            Done answer{job.connection, stream.takeAnswer(), !ok || closed || job.left == 0};
            if (!answer.close)
                setRequestsLeft(answer.answer.own, job.left);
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

    // Whether `key` may have one more connection open.
    bool roomFor(const std::string& key) const
    {
        const auto it = perClient.find(key);
        return it == perClient.end() || it->second < limits.maxConnectionsPerClient;
    }

    void countIn(Connection& c)
    {
        ++perClient[c.key];
        c.counted = true;
    }

    // The connection to close for a newcomer when all are taken: one answered and closing, else the
    // longest idle, else the request that has been arriving longest. Null when every connection is
    // with a request thread or writing an answer.
    Connection* victim()
    {
        Connection* best = nullptr;
        const auto rank = [](State s) { return s == State::Closing ? 0 : s == State::Idle ? 1 : 2; };
        for (const auto& [fd, c] : connections)
        {
            if (c->state != State::Closing && c->state != State::Idle && c->state != State::Reading)
                continue;
            if (!best || rank(c->state) < rank(best->state) ||
                (rank(c->state) == rank(best->state) && c->since < best->since))
                best = c.get();
        }
        return best;
    }

    void admit(int fd, bool stopped)
    {
        int peerPort = 0;
        const std::optional<ClientAddress> address = peerOf(fd, peerPort);
        const std::string peer = address ? address->text() : "?";
        const std::string key = address ? address->key() : peer;
        // A proxy's connections are counted under the client it names, once it has named one.
        const bool trusted = address && anyContains(limits.trustedProxies, *address);
        if (stopped || (!trusted && !roomFor(key)))
        {
            ::close(fd);
            return;
        }
        if (connections.size() >= limits.maxConnections)
        {
            Connection* given = victim();
            if (!given)
            {
                ::close(fd);
                return;
            }
            close(*given);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer = peer;
        c->peerPort = peerPort;
        c->key = key;
        c->awaitingProxy = trusted;
        c->since = Clock::now();
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        {
            ::close(fd);
            return;
        }
        if (!trusted)
            countIn(*c);
        ++open;
        connections.emplace(fd, std::move(c));
    }

    static void forget(std::unordered_map<std::string, std::size_t>& counts, const std::string& key)
    {
        const auto it = counts.find(key);
        if (it != counts.end() && --it->second == 0)
            counts.erase(it);
    }

    void close(Connection& c)
    {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        if (c.counted)
            forget(perClient, c.key);
        if (c.state == State::Reading)
            forget(readingPerClient, c.key);
        --open;
        connections.erase(c.fd); // destroys c
    }

    void enter(Connection& c, State state)
    {
        if (c.state == State::Reading && state != State::Reading)
            forget(readingPerClient, c.key);
        else if (c.state != State::Reading && state == State::Reading)
            ++readingPerClient[c.key];
        c.state = state;
        c.since = Clock::now();
    }

    // A request begins on `c`: false, with the connection refused, when its client already has as
    // many under way as it may.
    bool startReading(Connection& c)
    {
        const auto it = readingPerClient.find(c.key);
        if (it != readingPerClient.end() && it->second >= limits.maxReadingPerClient)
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
    bool takeProxyHeader(Connection& c)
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
                countIn(c);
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
        if (!roomFor(c.key))
        {
            close(c);
            return false;
        }
        countIn(c);
        return true;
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
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = stopping;
        }
        if (stopped)
        {
            close(c);
            return;
        }
        std::string request = c.in.substr(0, framed.length);
        if (c.continueSent || framed.expectsContinue)
            request = withoutExpect(request, framed.headLength);
        c.in.erase(0, framed.length);
        if (c.in.empty())
            c.in = std::string(); // an idle connection holds no buffer
        c.knownLength = 0;
        c.continueSent = false;
        enter(c, State::Busy);
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(Job{&c,
                               std::move(request),
                               c.peer,
                               c.peerPort,
                               c.fd,
                               std::max(0, limits.requestsPerConnection - c.served - 1)});
        }
        jobReady.notify_one();
    }

    void refuseAtDoor(Connection& c, DoorRefusal refusal)
    {
        refusal.peer = c.peer;
        const std::string body = refused ? refused(refusal) : std::string();
        c.out = Answer{};
        c.out.own = "HTTP/1.1 " + std::to_string(refusal.status) + " " + reasonOf(refusal.status) +
                    "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        c.sent = 0;
        c.closeAfterWrite = true;
        c.in = std::string(); // a refused request's bytes are let go while the answer goes out
        c.knownLength = 0;
        enter(c, State::Writing);
        flush(c);
    }

    // What of `c.out` is still to go, as at most three pieces.
    static int unsent(const Connection& c, iovec (&pieces)[3])
    {
        const Answer& a = c.out;
        const std::pair<const char*, std::size_t> parts[3] = {
            {a.own.data(), a.own.size()},
            {a.shared ? a.shared->data() + a.sharedFrom : nullptr, a.sharedLength},
            {a.after.data(), a.after.size()}};
        std::size_t skip = c.sent;
        int n = 0;
        for (const auto& [data, size] : parts)
        {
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

    void flush(Connection& c)
    {
        while (c.sent < c.out.size())
        {
            iovec pieces[3];
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = static_cast<std::size_t>(unsent(c, pieces));
            const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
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
    set_keep_alive_timeout(limits.idleTimeoutMs / 1000);
    set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits.requestsPerConnection)));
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
