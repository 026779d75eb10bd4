/*
 * Moves a request from send() to its callback, whatever transport carries it. send() puts it in
 * `queued`, or straight into `finished` as a failed response; startQueued() passes queued requests
 * to the transport's start(), and deliver() empties `finished`. Cancelling works in two ways: an
 * owner's token expires, which is checked before a start and before a callback, or cancelAll()
 * clears the lists and bumps `generation`. No lock guards this state, so sending, polling and
 * cancelling belong on one thread.
 */
#include "engine/base/Log.h"
#include "engine/services/Http.h"
#include "engine/services/HttpClientImpl.h"

#include <algorithm>
#include <cctype>

// What every HttpClient backend (libcurl on the desktop and Android, the browser's Fetch on the web)
// shares: the request, response and owner classes, and the client's queue, delivery, options and
// counts, which do not depend on how the bytes travel.
namespace engine
{

HttpOwner::HttpOwner()
    : m_alive(std::make_shared<char>(0))
{
}

// A copy makes its own token. Sharing the original's would keep its requests alive after the
// original is destroyed.
HttpOwner::HttpOwner(const HttpOwner&)
    : HttpOwner()
{
}

HttpOwner& HttpOwner::operator=(const HttpOwner&)
{
    // Assignment does not carry the other owner's requests over; ours stay ours.
    return *this;
}

void HttpOwner::cancelRequests()
{
    // Drops the only lasting strong reference, so the weak pointers of requests tied earlier
    // expire; a later setOwner() takes the new token.
    m_alive = std::make_shared<char>(0);
}

HttpRequest* HttpRequest::create()
{
    auto* request = new HttpRequest();
    request->autorelease();
    return request;
}

bool HttpRequest::isOrphaned() const
{
    // An ownerless request holds an empty weak pointer, which also reports expired, so the flag
    // must be tested first.
    return m_hasOwner && m_owner.expired();
}

HttpResponse::HttpResponse(HttpRequest* request)
    : m_request(request)
{
    if (m_request)
        m_request->retain();
}

HttpResponse::~HttpResponse()
{
    if (m_request)
        m_request->release();
}

std::string HttpResponse::getHeader(const std::string& name) const
{
    for (const auto& [key, value] : m_headers)
    {
        // Sizes are compared first because std::equal reads `name` for the full length of `key`.
        // "ETAG" finds "ETag"; of repeated headers the first added wins.
        if (key.size() == name.size() && std::equal(key.begin(),
                                                    key.end(),
                                                    name.begin(),
                                                    [](char a, char b) {
                                                        // std::tolower is undefined for negative values,
                                                        // which a plain char above 127 may have.
                                                        return std::tolower(static_cast<unsigned char>(a)) ==
                                                               std::tolower(static_cast<unsigned char>(b));
                                                    }))
            return value;
    }
    return {};
}

void HttpResponse::addHeader(std::string name, std::string value)
{
    m_headers.emplace_back(std::move(name), std::move(value));
}

void HttpClient::Impl::fail(const RefPtr<HttpRequest>& request, const std::string& why)
{
    RefPtr<HttpResponse> response(new HttpResponse(request.get()));
    response->release(); // the RefPtr holds the only reference
    response->setErrorBuffer(why);
    log("HTTP request \"%s\" failed: %s", request->getTag().c_str(), why.c_str());
    // Queued rather than called back here, so a sender's callback never runs inside its own
    // send().
    finished.push_back(std::move(response));
}

void HttpClient::Impl::startQueued()
{
    // A setting of 0 counts as 1, or the queue would never move. With a limit of 4 and 3 running,
    // one more starts.
    const std::size_t limit = std::max<std::size_t>(1, options.maxConcurrentTransfers);
    while (!queued.empty() && runningSize() < limit)
    {
        RefPtr<HttpRequest> request = std::move(queued.front());
        queued.pop_front();
        // An orphan is dropped without taking a slot, and the loop tries the next request.
        if (!request->isOrphaned())
            start(std::move(request));
    }
}

void HttpClient::Impl::dropQueuedOrphans()
{
    queued.erase(std::remove_if(queued.begin(),
                                queued.end(),
                                [](const RefPtr<HttpRequest>& request) { return request->isOrphaned(); }),
                 queued.end());
}

void HttpClient::Impl::deliver(HttpClient& client)
{
    std::vector<RefPtr<HttpResponse>> ready;
    // A callback may send a request that fails at once and lands in `finished`; swapping keeps
    // this loop's vector unchanged and leaves that answer for the next poll.
    ready.swap(finished);
    const unsigned before = generation;
    for (const RefPtr<HttpResponse>& response : ready)
    {
        if (generation != before)
            break;
        HttpRequest* request = response->getHttpRequest();
        if (observer)
            observer(*response);
        // The observer may itself have called cancelAll(). `request` is still valid, as `ready`
        // holds its response.
        if (generation != before)
            break;
        // Checked right before each call: an earlier callback may have destroyed this owner.
        if (request->isOrphaned())
            continue;
        if (const HttpRequest::ResponseCallback& callback = request->getResponseCallback())
            callback(&client, response.get());
    }
}

HttpClient::~HttpClient()
{
    // Done while the backend still exists, since stopRunning() is virtual and could not reach it
    // from Impl's destructor.
    cancelAll();
}

void HttpClient::send(HttpRequest* request)
{
    if (!request)
        return;
    RefPtr<HttpRequest> held(request);
    if (request->getUrl().empty())
        m_impl->fail(held, "no URL");
    else if (m_impl->unavailable)
        m_impl->fail(held, "the HTTP client is not available");
    else
        m_impl->queued.push_back(std::move(held));
}

void HttpClient::cancelAll()
{
    m_impl->stopRunning();
    m_impl->queued.clear();
    // Cleared after stopRunning(), so anything added while stopping goes too.
    m_impl->finished.clear();
    ++m_impl->generation;
}

std::size_t HttpClient::runningCount() const
{
    return m_impl->runningSize();
}
std::size_t HttpClient::queuedCount() const
{
    return m_impl->queued.size();
}
std::size_t HttpClient::pendingCount() const
{
    return m_impl->runningSize() + m_impl->queued.size() + m_impl->finished.size();
}

void HttpClient::setTimeoutForConnect(long milliseconds)
{
    m_impl->options.connectTimeoutMs = milliseconds;
}
void HttpClient::setTimeoutForRead(long milliseconds)
{
    m_impl->options.totalTimeoutMs = milliseconds;
}
void HttpClient::setMaxResponseBytes(std::size_t bytes)
{
    m_impl->options.maxResponseBytes = bytes;
}
void HttpClient::setMaxConcurrentTransfers(std::size_t count)
{
    // Lowering this ends no running transfer: with 4 running and a new limit of 2, the next starts
    // once only 1 is left.
    m_impl->options.maxConcurrentTransfers = count;
}
const HttpClientOptions& HttpClient::getOptions() const
{
    return m_impl->options;
}
void HttpClient::setResponseObserver(std::function<void(const HttpResponse&)> observer)
{
    m_impl->observer = std::move(observer);
}

} // namespace engine
