#include "server/QuizServer.h"

#include "game/app/Globals.h"
#include "server/Metrics.h"
#include "server/RefusalLog.h"
#include "server/http/EventServer.h"
#include "server/routes/JsonAnswer.h"
#include "server/routes/QuickAnswers.h"
#include "server/routes/RequestLog.h"
#include "server/routes/RouteContext.h"
#include "server/routes/Routes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sched.h>
#include <sys/socket.h>
#include <thread>

namespace quizserver
{
namespace
{
using Clock = std::chrono::steady_clock;

DoorLimits doorLimits(const ServerConfig& c)
{
    DoorLimits limits;
    limits.workers = c.threads;
    limits.loops = c.loops;
    if (limits.loops <= 0)
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int usable = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
        limits.loops = std::clamp(usable, 1, 4);
    }
    limits.maxConnections = c.maxConnections;
    limits.maxConnectionsPerClient = c.maxConnectionsPerClient;
    limits.maxReadingPerClient = c.maxReadingPerClient;
    limits.trustedProxies = c.trustedProxies;
    limits.maxHeadBytes = c.maxHeadBytes;
    limits.maxHeaderLines = c.maxHeaderLines;
    limits.maxBodyBytes = c.maxBodyBytes;
    limits.requestDeadlineMs = c.requestDeadlineSeconds * 1000;
    limits.idleTimeoutMs = c.keepAliveSeconds * 1000;
    return limits;
}
} // namespace

// The server put together: the event server and its door limits (http/EventServer.h), the routes
// (routes/), the request log and the browser version's site.
struct QuizServer::Impl
{
    ServerConfig config;
    LogSink log;
    RefusalLog refusals;
    Metrics metrics;
    RequestLog requests;
    RouteContext routes;
    EventServer http;
    std::optional<StaticSite> site;
    int port = 0;
    socket_t listening = INVALID_SOCKET;
    std::thread thread;

    Impl(ServerConfig c, CatalogSource& cat, Storage& s, const FacebookResolver* fb, LogSink l)
        : config(std::move(c))
        , log(std::move(l))
        , refusals(log)
        , requests(log, refusals, metrics)
        , routes(config, cat, s, fb, metrics)
        , http(
              doorLimits(config),
              [this](const DoorRefusal& r)
              {
                  // A request refused before it reached a route: its log line and its answer's body.
                  requests.refusedAtDoor(r.peer, r.method, r.path, r.status, r.message);
                  return failureJson(r.message);
              },
              [](const std::string& peer) { beginRequest(peer); })
    {
    }

    void setUp();
    // Where players reach this server, for the pages' links; "" when not known.
    std::string publicUrl() const;
};

void QuizServer::Impl::setUp()
{
    // The connections, their deadlines and the limits on a request's head and body are the event
    // loop's (http/); the library handles each request once it has arrived whole.
    http.set_payload_max_length(config.maxBodyBytes);
    http.set_socket_options(
        [this](socket_t socket)
        {
            // Not the library's SO_REUSEPORT: with it a second server on a port in use binds
            // too and takes half the connections. SO_REUSEADDR only lets a restart bind past
            // the last run's closing connections.
            const int reuse = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            // An answer goes out as headers, then body; without this the body waits for the
            // client's delayed acknowledgement (40 ms on Linux). Accepted sockets inherit it.
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            listening = socket;
        });
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res)
        {
            res.set_header("Date", httpDateNow());
            if (req.target.size() > config.maxTargetBytes)
            {
                refuse(res,
                       "the address is longer than " + std::to_string(config.maxTargetBytes) + " bytes",
                       414);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res)
        {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string message = res.status == 404   ? "no such address"
                                        : res.status == 413 ? "the request body is too large"
                                        : res.status == 414 ? "the address is too long"
                                        : res.status == 400 ? "the request is not well-formed HTTP"
                                                            : "the request failed";
            res.set_content(failureJson(message), kJson);
            note(message);
            return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep)
        {
            std::string what = "unknown";
            try
            {
                std::rethrow_exception(ep);
            }
            catch (const std::exception& e)
            {
                what = e.what();
            }
            catch (...)
            {
            }
            refuse(res, "the server failed to answer; try again later", 500);
            // On the request's own line, not one of its own.
            note("internal error: " + logSafe(what, 100));
        });
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res)
                    { requests.answered(req, res); });

    routes.publicUrl = [this] { return publicUrl(); };
    installRoutes(http, routes);
    if (config.answerOnLoop)
        http.answerOnLoop(
            [this](const QuickRequest& request, QuickAnswer& answer)
            {
                const Clock::time_point start = Clock::now();
                if (!answerQuickly(routes, request, answer))
                    return false;
                requests.answeredOnLoop(
                    std::string(request.peer),
                    std::string(request.method),
                    std::string(request.path),
                    answer.status,
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count(),
                    answer.outcome);
                return true;
            });

    if (!config.web.root.empty())
    {
        std::string error;
        site = StaticSite::open(config.web.root, error);
        if (!site)
            log(error);
    }
    installWebSite(http, site ? &*site : nullptr, config.web.corsOrigins, Globals::kQuizApiPath);
    installPages(http, routes);
}

std::string QuizServer::Impl::publicUrl() const
{
    std::string url = config.pages.publicUrl;
    if (url.empty() && port > 0 && config.listen != "0.0.0.0" && config.listen != "::" &&
        !config.listen.empty())
        url = "http://" +
              (config.listen.find(':') != std::string::npos ? "[" + config.listen + "]" : config.listen) +
              ":" + std::to_string(port);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

QuizServer::QuizServer(ServerConfig config,
                       CatalogSource& catalog,
                       Storage& storage,
                       const FacebookResolver* facebook,
                       LogSink log)
    : m_impl(std::make_unique<Impl>(std::move(config), catalog, storage, facebook, std::move(log)))
{
    m_impl->setUp();
}

QuizServer::~QuizServer()
{
    stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool QuizServer::bind(std::string& error)
{
    Impl& impl = *m_impl;
    errno = 0;
    if (impl.config.port == 0)
        impl.port = impl.http.bind_to_any_port(impl.config.listen);
    else if (impl.http.bind_to_port(impl.config.listen, impl.config.port))
        impl.port = impl.config.port;
    else
        impl.port = -1;
    if (impl.port <= 0)
    {
        const int reason = errno;
        error = "cannot listen on " + impl.config.listen + " port " + std::to_string(impl.config.port);
        if (reason == EADDRINUSE)
            error += ": the address is in use (is another server running on it?)";
        else if (reason != 0)
            error += ": " + std::string(std::strerror(reason));
        return false;
    }
    // The library listens with a backlog of 5; fifty players connecting at once would see their
    // surplus connections dropped and retried a second later. Listening again only raises it.
    if (impl.listening != INVALID_SOCKET)
        ::listen(impl.listening, 256);
    return true;
}

int QuizServer::port() const
{
    return m_impl->port;
}

void QuizServer::run()
{
    m_impl->http.listen_after_bind();
}

void QuizServer::start()
{
    m_impl->thread = std::thread([this] { run(); });
    // stop() does nothing until the accept loop runs, so wait for it: a short test would otherwise
    // never get its server to stop.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!m_impl->http.is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void QuizServer::stop()
{
    m_impl->http.stop();
}
} // namespace quizserver
