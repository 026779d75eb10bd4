/*
 * Runs a scripted HTTP server whose library threads all end up in Impl::handle. Each request is
 * copied into a RecordedRequest, recorded, matched to a handler by method and path, and answered
 * after any delay or hold. One mutex guards the routes, the record and the release flag, while the
 * counters are atomic, so the test thread can script and inspect the server as requests run. The
 * constructor returns once the accept loop runs or its wait times out, and the destructor frees
 * held answers before it stops and joins.
 */
#include "support/LoopbackServer.h"

#include "server/Httplib.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace test
{

// Keys are stored in lower case by record(), so asking for "Content-Type" finds nothing while
// "content-type" does.
std::string RecordedRequest::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

namespace
{
// A '%' without two hex digits after it is kept as it stands: "a+b%20c%4" becomes "a b c%4".
std::string decoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            // Both digits were checked above, so stoi cannot throw here.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}
} // namespace

// Splits before decoding, so an encoded %26 or %3D inside a value does not cut it. "a=1&&b" gives
// ("a", "1"), ("", "") and ("b", ""), while a trailing '&' adds no field.
std::vector<std::pair<std::string, std::string>> formFields(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string field = text.substr(start, end - start);
        // Only the first '=' separates: "k=a=b" is the field "k" with the value "a=b".
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos)
            fields.emplace_back(decoded(field), "");
        else
            fields.emplace_back(decoded(field.substr(0, equals)), decoded(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

// The query is searched before the body, and a field present with an empty value ends the search:
// "a=" in the query hides "a=1" in the body. The body is parsed whatever its content type.
std::string RecordedRequest::param(const std::string& name) const
{
    for (const std::string* text : {&query, &body})
    {
        for (const auto& [field, value] : formFields(*text))
        {
            if (field == name)
                return value;
        }
    }
    return "";
}

struct LoopbackServer::Impl
{
    httplib::Server server;
    int port = 0;
    // Stays -1 until the socket options callback stores the listening socket during the bind.
    socket_t socket = socket_t(-1);
    std::thread thread;

    // Guards releasing, routes and recorded; it is mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::condition_variable released;
    bool releasing = false;
    std::map<std::string, Handler> routes; // "METHOD path" -> handler
    std::vector<RecordedRequest> recorded;

    std::atomic<int> heldArrived{0};
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};

    static RecordedRequest record(const httplib::Request& req)
    {
        RecordedRequest request;
        request.method = req.method;
        request.path = req.path;
        // The query is cut from the raw target so that tests can check the exact encoding the
        // client sent.
        const auto mark = req.target.find('?');
        if (mark != std::string::npos)
            request.query = req.target.substr(mark + 1);
        request.body = req.body;
        for (const auto& [name, value] : req.headers)
        {
            std::string lower = name;
            std::transform(lower.begin(),
                           lower.end(),
                           lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // emplace keeps the first value when a header name repeats, also when the repeats
            // differ only in case.
            request.headers.emplace(std::move(lower), value);
        }
        return request;
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        const int now = ++concurrent;
        int seen = maxConcurrent.load();
        // Raises the maximum without a lock. If another thread stores 3 while this one tries 2,
        // the exchange fails, seen becomes 3 and the loop ends; a lower value cannot overwrite a
        // higher one.
        while (now > seen && !maxConcurrent.compare_exchange_weak(seen, now))
        {
        }
        const RecordedRequest request = record(req);
        Handler handler;
        {
            // The handler is copied out and run after the lock is gone, so it may call route() or
            // requests() without deadlock, and a slow one does not hold up other requests.
            std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back(request);
            const auto found = routes.find(request.method + " " + request.path);
            if (found != routes.end())
                handler = found->second;
        }
        const ScriptedResponse answer =
            handler ? handler(request) : ScriptedResponse{404, "no route", "text/plain"};
        if (answer.delay.count() > 0)
            std::this_thread::sleep_for(answer.delay);
        if (answer.hold)
        {
            // Counted before the wait, so a test can poll heldArrived() to learn that a request
            // has come this far and then call release().
            ++heldArrived;
            std::unique_lock<std::mutex> lock(mutex);
            // The wait gives up the mutex, and the predicate makes it return at once if release()
            // came first. After a timeout the answer is sent all the same.
            released.wait_for(lock, std::chrono::seconds(60), [this] { return releasing; });
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        if (answer.chunked)
        {
            // The library calls this provider after handle() has returned, when answer is gone, so
            // the lambda owns a copy of the body.
            res.set_chunked_content_provider(answer.contentType,
                                             [body = answer.body](std::size_t offset, httplib::DataSink& sink)
                                             {
                                                 // offset is the number of body bytes already sent. A
                                                 // 1200-byte body goes out as 512, 512 and 176 bytes,
                                                 // and the call at offset 1200 ends the stream.
                                                 if (offset >= body.size())
                                                 {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::size_t size =
                                                     std::min<std::size_t>(512, body.size() - offset);
                                                 return sink.write(body.data() + offset, size);
                                             });
        }
        else
        {
            res.set_content(answer.body, answer.contentType);
        }
        // Chunks are sent after this point, so a chunked body still going out is not counted as
        // concurrent.
        --concurrent;
    }
};

LoopbackServer::LoopbackServer()
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    // A held or delayed answer occupies its worker, so the pool must exceed the number a test
    // holds at once: 20 held requests leave 12 threads for others. The library deletes the pool.
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Tests send bodies of a few MiB to look at how large uploads travel.
    impl.server.set_payload_max_length(64u << 20);
    const auto handle = [&impl](const httplib::Request& req, httplib::Response& res)
    { impl.handle(req, res); };
    impl.server.Get(".*", handle);
    impl.server.Post(".*", handle);
    impl.server.Put(".*", handle);
    impl.server.Delete(".*", handle);
    // Must be set before the bind, which creates the socket and runs the callback. A custom
    // callback replaces the library's own, hence the explicit call to the default options.
    impl.server.set_socket_options(
        [&impl](socket_t socket)
        {
            httplib::default_socket_options(socket);
            impl.socket = socket;
        });
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    // The library listens with a backlog of 5: twenty clients connecting at once would see their
    // surplus SYNs dropped and retried a second or more later, close to their connect timeout on a
    // loaded machine. Listening again on the same socket only raises the backlog.
    if (impl.socket != socket_t(-1))
        ::listen(impl.socket, 128);
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs; a test shorter than the thread's start would
    // otherwise never get its server to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!impl.server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held handlers must be let go first, or the join would wait for them for up to 60 s. Impl is
// freed only after the join, because the server's threads use it by reference.
LoopbackServer::~LoopbackServer()
{
    release();
    m_impl->server.stop();
    m_impl->thread.join();
}

int LoopbackServer::port() const
{
    return m_impl->port;
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + pathAndQuery;
}

// Replaces an earlier route for the same pair. A request that has already copied its handler still
// gets the old answer.
void LoopbackServer::route(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->routes[method + " " + path] = std::move(handler);
}

void LoopbackServer::reply(const std::string& method, const std::string& path, ScriptedResponse response)
{
    route(method, path, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void LoopbackServer::replySequence(const std::string& method,
                                   const std::string& path,
                                   std::vector<ScriptedResponse> responses)
{
    // handle() copies the handler for each request, so the queue is shared by pointer; a queue
    // held by value would start again at the first answer every time. It has its own mutex because
    // handlers run in parallel, outside the server's lock.
    auto queue = std::make_shared<std::deque<ScriptedResponse>>(responses.begin(), responses.end());
    auto guard = std::make_shared<std::mutex>();
    route(method,
          path,
          [queue, guard](const RecordedRequest&)
          {
              std::lock_guard<std::mutex> lock(*guard);
              if (queue->empty())
                  return ScriptedResponse{404, "no route", "text/plain"};
              ScriptedResponse next = queue->front();
              // The last answer stays in the queue: with a 500 then a 200 scripted, three requests
              // get 500, 200, 200.
              if (queue->size() > 1)
                  queue->pop_front();
              return next;
          });
}

void LoopbackServer::release()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Set under the mutex so that a waiter cannot miss it between testing the flag and going
        // to sleep. Nothing sets it back, so holds stay off for the rest of the server's life.
        m_impl->releasing = true;
    }
    m_impl->released.notify_all();
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->recorded;
}

std::vector<RecordedRequest> LoopbackServer::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> matching;
    // requests() returns a copy made under the lock, so moving entries out of it leaves the
    // server's record intact.
    for (RecordedRequest& request : requests())
    {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

std::size_t LoopbackServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->recorded.size();
}

int LoopbackServer::heldArrived() const
{
    // A running total: it does not fall when held answers are released.
    return m_impl->heldArrived.load();
}

int LoopbackServer::maxConcurrent() const
{
    return m_impl->maxConcurrent.load();
}

} // namespace test
