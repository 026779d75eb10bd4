#include "engine/base/Log.h"
#include "engine/services/Http.h"
#include "engine/services/HttpClientImpl.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <emscripten/fetch.h>
#include <map>
#include <string>

// HttpClient in the browser, over emscripten's Fetch (XMLHttpRequest underneath) on the main thread:
// no worker threads, which would need the page to be cross-origin isolated. The browser calls back
// from its own event loop between frames; the results wait in `finished` and are handed out by
// poll(), so callbacks still run from the Director's frame like libcurl's. The browser follows
// same-origin redirects by itself and always verifies TLS; the page's own origin is the only one it
// reaches unless the server answers CORS for it.
namespace engine
{
namespace
{
// The browser gives no separate connect phase; both limits end in the one timeout it knows.
unsigned long fetchTimeoutMs(const HttpClientOptions& options)
{
    return static_cast<unsigned long>(std::max(options.totalTimeoutMs, 1L));
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "Name: value" lines of the request as the alternating name, value list Fetch takes.
std::vector<std::string> headerPairs(const std::vector<std::string>& lines)
{
    std::vector<std::string> pairs;
    for (const std::string& line : lines)
    {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        // An empty value asks curl to drop a header; the browser sets its own (Expect is forbidden).
        if (value.empty())
            continue;
        pairs.push_back(line.substr(0, colon));
        pairs.push_back(std::move(value));
    }
    return pairs;
}
} // namespace

struct HttpClient::Impl::Backend final : HttpClient::Impl
{
    struct Transfer
    {
        RefPtr<HttpRequest> request;
        emscripten_fetch_t* fetch = nullptr;
        std::size_t cap = 0;
        std::vector<std::string> headers;
        std::vector<const char*> headerPointers;
        bool overCap = false; // more announced or delivered than the cap
    };

    explicit Backend(HttpClientOptions clientOptions)
        : Impl(std::move(clientOptions))
    {
    }

    // Keyed by an id handed to the browser as user data, never by pointer: a transfer that was
    // cancelled is simply not found when a late browser callback comes.
    std::map<std::uintptr_t, Transfer> running;
    std::uintptr_t nextId = 1;

    // Ids are unique across the clients of a run, so one table leads a browser callback to its
    // client; a client that is gone or cancelled the transfer has removed its id.
    static std::map<std::uintptr_t, Backend*>& owners()
    {
        static std::map<std::uintptr_t, Backend*> table;
        return table;
    }
    static Backend* ownerOf(const emscripten_fetch_t* fetch, std::uintptr_t& id)
    {
        id = reinterpret_cast<std::uintptr_t>(fetch->userData);
        const auto it = owners().find(id);
        return it == owners().end() ? nullptr : it->second;
    }
    static void onSuccess(emscripten_fetch_t* fetch);
    static void onError(emscripten_fetch_t* fetch);
    static void onProgress(emscripten_fetch_t* fetch);
    static void forget(std::uintptr_t id);

    [[nodiscard]] std::size_t runningSize() const override { return running.size(); }
    void start(RefPtr<HttpRequest> request) override;
    void complete(std::uintptr_t id, emscripten_fetch_t* fetch);

    void stopRunning() override
    {
        while (!running.empty())
            abort(running.begin());
    }

    void abort(std::map<std::uintptr_t, Transfer>::iterator it)
    {
        emscripten_fetch_t* fetch = it->second.fetch;
        forget(it->first);
        running.erase(it);
        if (fetch)
            emscripten_fetch_close(fetch);
    }

    // Drops the transfers whose owner is gone and cuts off those past the cap.
    void dropOrphans()
    {
        dropQueuedOrphans();
        for (auto it = running.begin(); it != running.end();)
        {
            auto next = std::next(it);
            if (it->second.request->isOrphaned())
                abort(it);
            else if (it->second.overCap)
            {
                // An answer that grows past the cap is cut off there, as libcurl does.
                RefPtr<HttpRequest> request = it->second.request;
                const std::size_t cap = it->second.cap;
                abort(it);
                fail(request, "response larger than " + std::to_string(cap) + " bytes");
            }
            it = next;
        }
    }
};

void HttpClient::Impl::Backend::forget(std::uintptr_t id)
{
    owners().erase(id);
}

void HttpClient::Impl::Backend::start(RefPtr<HttpRequest> request)
{
    const std::uintptr_t id = nextId++;
    Transfer& transfer = running[id];
    transfer.request = std::move(request);
    transfer.cap = options.maxResponseBytes;
    if (const std::size_t own = transfer.request->getMaxResponseBytes(); own > 0 && own < transfer.cap)
        transfer.cap = own;
    transfer.headers = headerPairs(transfer.request->getHeaders());
    const bool post = transfer.request->getRequestType() == HttpRequest::Type::POST;
    // libcurl labels a POST body as a form unless told otherwise; the browser would send none.
    bool typed = false;
    for (std::size_t i = 0; i < transfer.headers.size(); i += 2)
        typed = typed || lowerCase(transfer.headers[i]) == "content-type";
    if (post && !typed)
    {
        transfer.headers.emplace_back("Content-Type");
        transfer.headers.emplace_back("application/x-www-form-urlencoded");
    }
    for (const std::string& text : transfer.headers)
        transfer.headerPointers.push_back(text.c_str());
    transfer.headerPointers.push_back(nullptr);
    owners()[id] = this;

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, post ? "POST" : "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
    attr.timeoutMSecs = fetchTimeoutMs(options);
    attr.userData = reinterpret_cast<void*>(id);
    attr.onsuccess = onSuccess;
    attr.onerror = onError;
    attr.onprogress = onProgress;
    attr.requestHeaders = transfer.headerPointers.size() > 1 ? transfer.headerPointers.data() : nullptr;
    if (post)
    {
        // The request is retained until the transfer ends, so its bytes stay put.
        const std::vector<char>& data = transfer.request->getRequestData();
        attr.requestData = data.empty() ? "" : data.data();
        attr.requestDataSize = data.size();
    }
    emscripten_fetch_t* fetch = emscripten_fetch(&attr, transfer.request->getUrl().c_str());
    // A fetch that failed at once has already called back and closed itself.
    const auto it = running.find(id);
    if (it != running.end())
        it->second.fetch = fetch;
}

void HttpClient::Impl::Backend::complete(std::uintptr_t id, emscripten_fetch_t* fetch)
{
    const auto it = running.find(id);
    if (it == running.end())
        return;
    Transfer transfer = std::move(it->second);
    running.erase(it);
    forget(id);

    HttpRequest& request = *transfer.request;
    RefPtr<HttpResponse> response(new HttpResponse(transfer.request.get()));
    response->release();
    const long status = fetch->status;
    const std::size_t bytes = static_cast<std::size_t>(fetch->numBytes);
    // A status of 0 is the browser's word for a transfer that never got an answer (refused,
    // blocked by CORS, timed out, aborted).
    if (status == 0)
    {
        const std::string why = "no answer (refused, unreachable or timed out)";
        response->setErrorBuffer(why);
        log("HTTP request \"%s\" failed: %s", request.getTag().c_str(), why.c_str());
    }
    else if (bytes > transfer.cap || fetch->totalBytes > transfer.cap)
    {
        response->setResponseCode(status);
        const std::string why = "response larger than " + std::to_string(transfer.cap) + " bytes";
        response->setErrorBuffer(why);
        log("HTTP request \"%s\" failed: %s", request.getTag().c_str(), why.c_str());
    }
    else
    {
        response->setResponseCode(status);
        if (fetch->data && bytes > 0)
            response->responseData().assign(fetch->data, fetch->data + bytes);
        if (const std::size_t length = emscripten_fetch_get_response_headers_length(fetch); length > 0)
        {
            std::string raw(length + 1, '\0');
            emscripten_fetch_get_response_headers(fetch, raw.data(), raw.size());
            raw.resize(length);
            std::size_t begin = 0;
            while (begin < raw.size())
            {
                std::size_t end = raw.find('\n', begin);
                if (end == std::string::npos)
                    end = raw.size();
                std::string line = raw.substr(begin, end - begin);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (const std::size_t colon = line.find(':'); colon != std::string::npos && colon > 0)
                {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(" \t"));
                    response->addHeader(line.substr(0, colon), std::move(value));
                }
                begin = end + 1;
            }
        }
        response->setSucceed(status >= 200 && status < 300);
        if (!response->isSucceed())
            response->setErrorBuffer("HTTP status " + std::to_string(status));
    }
    emscripten_fetch_close(fetch);
    finished.push_back(std::move(response));
}

void HttpClient::Impl::Backend::onSuccess(emscripten_fetch_t* fetch)
{
    std::uintptr_t id = 0;
    if (Backend* impl = ownerOf(fetch, id))
        impl->complete(id, fetch);
}

void HttpClient::Impl::Backend::onError(emscripten_fetch_t* fetch)
{
    std::uintptr_t id = 0;
    if (Backend* impl = ownerOf(fetch, id))
        impl->complete(id, fetch);
}

void HttpClient::Impl::Backend::onProgress(emscripten_fetch_t* fetch)
{
    std::uintptr_t id = 0;
    Backend* impl = ownerOf(fetch, id);
    if (!impl)
        return;
    const auto it = impl->running.find(id);
    if (it == impl->running.end())
        return;
    const std::uint64_t cap = it->second.cap;
    // Closed at the next poll, not here: the browser is still inside this transfer's handler.
    if (fetch->totalBytes > cap || fetch->dataOffset + fetch->numBytes > cap)
        it->second.overCap = true;
}

HttpClient::HttpClient(HttpClientOptions options)
    : m_impl(std::make_unique<Impl::Backend>(std::move(options)))
{
}

void HttpClient::poll()
{
    auto& impl = static_cast<Impl::Backend&>(*m_impl);
    if (impl.polling)
        return;
    impl.polling = true;
    impl.dropOrphans();
    impl.startQueued();
    impl.deliver(*this);
    // Slots freed by these answers go to the queue at once, not a frame later.
    impl.startQueued();
    impl.polling = false;
}

} // namespace engine
