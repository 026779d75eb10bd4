#pragma once

#include "engine/base/Pollable.h"
#include "engine/base/Ref.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine
{

class HttpClient;
class HttpResponse;

// Lets an object that sends requests go away safely: every request sent with `setOwner(owner)` is
// cancelled when `owner` is destroyed (or `cancelRequests()` is called), and its callback never runs.
// Keep one as a member of the object whose callbacks the requests call. A copy is a new owner.
class HttpOwner final
{
public:
    HttpOwner();
    HttpOwner(const HttpOwner&);
    HttpOwner& operator=(const HttpOwner&);
    ~HttpOwner() = default;

    // Cancels everything sent so far under this owner; later requests are unaffected.
    void cancelRequests();

private:
    friend class HttpRequest;
    std::shared_ptr<char> m_alive;
};

// One HTTP request. Reference counted like other engine objects: `new HttpRequest` (or `create()`,
// autoreleased) then `HttpClient::send`, which keeps its own reference until the response has been
// delivered, so the sender may release its reference right after sending.
class HttpRequest final : public Ref
{
public:
    enum class Type
    {
        GET,
        POST,
    };
    using ResponseCallback = std::function<void(HttpClient* client, HttpResponse* response)>;

    HttpRequest() = default;
    static HttpRequest* create();

    void setRequestType(Type type) { m_type = type; }
    [[nodiscard]] Type getRequestType() const { return m_type; }
    // The full URL. It may carry tokens, so it is never written to the log.
    void setUrl(std::string url) { m_url = std::move(url); }
    [[nodiscard]] const std::string& getUrl() const { return m_url; }
    void setRequestData(const char* data, std::size_t size) { m_data.assign(data, data + size); }
    void setRequestData(const std::string& data) { m_data.assign(data.begin(), data.end()); }
    [[nodiscard]] const std::vector<char>& getRequestData() const { return m_data; }
    // Extra header lines ("Content-Type: application/json").
    void setHeaders(std::vector<std::string> headers) { m_headers = std::move(headers); }
    [[nodiscard]] const std::vector<std::string>& getHeaders() const { return m_headers; }
    // A free text for the sender; it may appear in the log, so keep secrets out of it.
    void setTag(std::string tag) { m_tag = std::move(tag); }
    [[nodiscard]] const std::string& getTag() const { return m_tag; }
    void setResponseCallback(ResponseCallback callback) { m_callback = std::move(callback); }
    [[nodiscard]] const ResponseCallback& getResponseCallback() const { return m_callback; }
    // The largest body this request takes (after decompression), when smaller than the client's
    // own cap; 0, the default, leaves the client's. A larger body ends the transfer as failed.
    void setMaxResponseBytes(std::size_t bytes) { m_maxResponseBytes = bytes; }
    [[nodiscard]] std::size_t getMaxResponseBytes() const { return m_maxResponseBytes; }
    // Not owned; handed back untouched with the response.
    void setUserData(void* userData) { m_userData = userData; }
    [[nodiscard]] void* getUserData() const { return m_userData; }

    // Ties the request to `owner` (see HttpOwner).
    void setOwner(const HttpOwner& owner)
    {
        m_owner = owner.m_alive;
        m_hasOwner = true;
    }
    // True when the request has an owner and that owner is gone or cancelled it.
    [[nodiscard]] bool isOrphaned() const;

private:
    Type m_type = Type::GET;
    std::string m_url;
    std::vector<char> m_data;
    std::vector<std::string> m_headers;
    std::string m_tag;
    ResponseCallback m_callback;
    void* m_userData = nullptr;
    std::size_t m_maxResponseBytes = 0;
    std::weak_ptr<char> m_owner;
    bool m_hasOwner = false;
};

// The outcome of one request. `isSucceed()` is true only when the transfer completed and the status
// is 2xx. A failed transfer (refused, timed out, over the size cap, TLS error) has code 0 unless a
// status line had already arrived, and a short error text without the URL.
class HttpResponse final : public Ref
{
public:
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    [[nodiscard]] HttpRequest* getHttpRequest() const { return m_request; }
    [[nodiscard]] bool isSucceed() const { return m_succeed; }
    [[nodiscard]] long getResponseCode() const { return m_responseCode; }
    [[nodiscard]] const std::vector<char>& getResponseData() const { return m_data; }
    [[nodiscard]] std::string getResponseDataString() const
    {
        return std::string(m_data.begin(), m_data.end());
    }
    [[nodiscard]] const std::string& getErrorBuffer() const { return m_error; }
    // The value of the answer's header `name` (any case), empty when it has none.
    [[nodiscard]] std::string getHeader(const std::string& name) const;

    void addHeader(std::string name, std::string value);
    void setSucceed(bool succeed) { m_succeed = succeed; }
    void setResponseCode(long code) { m_responseCode = code; }
    std::vector<char>& responseData() { return m_data; }
    void setErrorBuffer(std::string error) { m_error = std::move(error); }

private:
    HttpRequest* m_request = nullptr; // retained
    bool m_succeed = false;
    long m_responseCode = 0;
    std::vector<char> m_data;
    std::string m_error;
    std::vector<std::pair<std::string, std::string>> m_headers;
};

struct HttpClientOptions
{
    long connectTimeoutMs = 10'000;
    long totalTimeoutMs = 30'000;
    // The question download is the largest answer the game expects; far below this.
    std::size_t maxResponseBytes = 16u * 1024u * 1024u;
    // Transfers beyond this wait in a queue, in the order they were sent.
    std::size_t maxConcurrentTransfers = 4;
    // A CA bundle other than the system's (tests with their own certificate); empty = system.
    std::string caBundlePath;
};

// Asynchronous HTTP over libcurl's multi interface (on the desktop, libcurl is opened when the first
// transfer starts, not at exec). `send` only queues; `poll()` (called by the
// Director once per frame, or by a test loop) moves the transfers on without blocking and runs the
// callbacks of finished requests, so callbacks always run on the thread that polls: the main thread.
// TLS peers and host names are always verified; only http and https are spoken; redirects are not
// followed (the quiz server answers directly, and a redirect must not carry a token elsewhere). URLs
// are never logged. A callback may send new requests, but must not destroy or replace the client.
class HttpClient final : public Pollable
{
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Queues `request` (retained until its response is delivered or it is cancelled). A request
    // without a URL, or sent after the client failed to initialise, is answered with a failed
    // response at the next poll.
    void send(HttpRequest* request);
    void poll() override;
    // Nothing sent and not yet delivered.
    [[nodiscard]] bool isIdle() const override { return pendingCount() == 0; }
    // Drops every queued and running transfer without calling back.
    void cancelAll();
    // While held, requests wait in the queue and libcurl is not even loaded: a host holds them
    // until its first frame is drawn, so that a launch does not pay for the library first.
    void holdTransfers(bool hold);

    [[nodiscard]] std::size_t runningCount() const;
    [[nodiscard]] std::size_t queuedCount() const;
    // Sent and not yet delivered or cancelled.
    [[nodiscard]] std::size_t pendingCount() const;

    void setTimeoutForConnect(long milliseconds);
    void setTimeoutForRead(long milliseconds);
    void setMaxResponseBytes(std::size_t bytes);
    void setMaxConcurrentTransfers(std::size_t count);
    [[nodiscard]] const HttpClientOptions& getOptions() const;
    // Called with every response delivered from then on, before its own callback and even when its
    // sender is gone: for what the whole game learns from any answer (the server's clock).
    void setResponseObserver(std::function<void(const HttpResponse&)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
