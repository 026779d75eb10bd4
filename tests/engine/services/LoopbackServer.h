#pragma once

// Debian's cpp-httplib is a compiled library; its classes must be seen with the options it was built
// with (its pkg-config Cflags), or the layouts disagree.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace servicestest
{

// An HTTP server on 127.0.0.1 with an ephemeral port, running on its own threads for the life of the
// object. Routes:
//   GET  /ok?token=T          200 "hello T"
//   POST /echo                200 with the request body, after "X-Test=<value>;" when that header came
//   GET  /fail                500 "boom"
//   GET  /slow                waits until release() (at most 60 s), then 200 "late"
//   GET  /big?n=N             200 with N bytes, Content-Length known in advance
//   GET  /chunked?n=N         200 with N bytes in chunks, no Content-Length
//   GET  /item?i=I&d=MS       waits MS milliseconds, then 200 "item I"; counts concurrent requests
class LoopbackServer
{
public:
    LoopbackServer()
    {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        m_server.Get("/ok",
                     [](const httplib::Request& req, httplib::Response& res)
                     { res.set_content("hello " + req.get_param_value("token"), "text/plain"); });
        m_server.Post("/echo",
                      [](const httplib::Request& req, httplib::Response& res)
                      {
                          const std::string header = req.get_header_value("X-Test");
                          res.set_content(header.empty() ? req.body : "X-Test=" + header + ";" + req.body,
                                          "application/octet-stream");
                      });
        m_server.Get("/fail",
                     [](const httplib::Request&, httplib::Response& res)
                     {
                         res.status = 500;
                         res.set_content("boom", "text/plain");
                     });
        m_server.Get("/slow",
                     [this](const httplib::Request&, httplib::Response& res)
                     {
                         ++m_slowArrived;
                         std::unique_lock<std::mutex> lock(m_mutex);
                         // Released by the test or the destructor; the bound only stops a forgotten
                         // request from holding the server forever. Far beyond any client timeout, so
                         // a stalled machine cannot turn a timeout into an answer.
                         m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_releasing; });
                         res.set_content("late", "text/plain");
                     });
        m_server.Get(
            "/big",
            [](const httplib::Request& req, httplib::Response& res)
            { res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain"); });
        m_server.Get("/chunked",
                     [](const httplib::Request& req, httplib::Response& res)
                     {
                         const std::size_t total = std::stoul(req.get_param_value("n"));
                         res.set_chunked_content_provider(
                             "text/plain",
                             [total](std::size_t offset, httplib::DataSink& sink)
                             {
                                 if (offset >= total)
                                 {
                                     sink.done();
                                     return true;
                                 }
                                 const std::string piece(std::min<std::size_t>(512, total - offset), 'y');
                                 return sink.write(piece.data(), piece.size());
                             });
                     });
        m_server.Get("/item",
                     [this](const httplib::Request& req, httplib::Response& res)
                     {
                         const int now = ++m_concurrent;
                         int seen = m_maxConcurrent.load();
                         while (now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now))
                         {
                         }
                         std::this_thread::sleep_for(
                             std::chrono::milliseconds(std::stoi(req.get_param_value("d"))));
                         --m_concurrent;
                         res.set_content("item " + req.get_param_value("i"), "text/plain");
                     });
        m_server.set_socket_options(
            [this](socket_t socket)
            {
                httplib::default_socket_options(socket);
                m_socket = socket;
            });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The library listens with a backlog of 5: twenty clients connecting at once would see their
        // surplus SYNs dropped and retried a second or more later, close to their connect timeout on
        // a loaded machine. Listening again on the same socket only raises the backlog.
        if (m_socket != socket_t(-1))
            ::listen(m_socket, 128);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is a no-op until the accept loop runs; a test shorter than the thread's start
        // would otherwise never get its server to stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LoopbackServer()
    {
        release();
        m_server.stop();
        m_thread.join();
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
    }
    // Lets every waiting /slow request answer.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_releasing = true;
        }
        m_released.notify_all();
    }
    [[nodiscard]] int slowArrived() const { return m_slowArrived.load(); }
    [[nodiscard]] int maxConcurrent() const { return m_maxConcurrent.load(); }

private:
    httplib::Server m_server;
    int m_port = 0;
    socket_t m_socket = socket_t(-1);
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_releasing = false;
    std::atomic<int> m_slowArrived{0};
    std::atomic<int> m_concurrent{0};
    std::atomic<int> m_maxConcurrent{0};
};

} // namespace servicestest
