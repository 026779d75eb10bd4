/*
 * Runs HTTP requests on libcurl's multi interface, moved forward a step at a time by poll()
 * instead of by a thread of its own. A queued request is given an easy handle and joins the
 * running map; when curl reports it done, it becomes a response in the finished list, which poll()
 * delivers last. libcurl itself is set up only when the first request is about to start, and if
 * that fails, queued requests are failed rather than left waiting. Curl holds raw pointers into
 * each transfer, so a transfer must stay at one address until its handle is removed.
 */
#include "engine/services/Http.h"

#include "engine/base/Log.h"
#include "engine/services/HttpClientImpl.h"

#include <cctype>
#include <curl/curl.h>
#include <map>
#ifdef TARNCUP_CURL_LIBRARY
#include <dlfcn.h>
#endif

namespace engine
{

// ---- HttpClient ----

namespace
{
// libcurl's functions, reached through this table: on the desktop the library is opened at the first
// request rather than at exec (it and what it links are a good part of a launch), elsewhere linked.
#define TARNCUP_CURL_FUNCTIONS(X)                                                                            \
    X(easy_cleanup)                                                                                          \
    X(easy_getinfo)                                                                                          \
    X(easy_init)                                                                                             \
    X(easy_nextheader)                                                                                       \
    X(easy_setopt)                                                                                           \
    X(easy_strerror)                                                                                         \
    X(global_init)                                                                                           \
    X(multi_add_handle)                                                                                      \
    X(multi_cleanup)                                                                                         \
    X(multi_info_read)                                                                                       \
    X(multi_init)                                                                                            \
    X(multi_perform)                                                                                         \
    X(multi_remove_handle)                                                                                   \
    X(multi_strerror)                                                                                        \
    X(slist_append)                                                                                          \
    X(slist_free_all)

// One function pointer per entry of the list above, typed from curl's own declaration, so a
// function added to the list is declared and loaded without further code.
struct CurlApi
{
#define TARNCUP_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    TARNCUP_CURL_FUNCTIONS(TARNCUP_CURL_MEMBER)
#undef TARNCUP_CURL_MEMBER
};

// The pointers stay null until loadCurl() fills them; a call through the table before that would
// crash.
CurlApi g_curl;

// Loads libcurl and initialises it, once; false (logged once) when it cannot be had, and every
// request then fails as "the HTTP client is not available".
bool loadCurl()
{
    // The initialiser of a function-local static runs once, so a failure is remembered as well and
    // later calls do not try to load again.
    static const bool loaded = []
    {
#ifdef TARNCUP_CURL_LIBRARY
        // RTLD_NOW resolves the library's symbols here, so a missing dependency shows up as a load
        // failure instead of in the middle of a transfer.
        void* library = dlopen(TARNCUP_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            log("HTTP client error: cannot load %s (%s)", TARNCUP_CURL_LIBRARY, dlerror());
            return false;
        }
// Must be expanded inside the lambda, because its `return false` ends the loading at the first
// missing function. The entry easy_init looks up "curl_easy_init".
#define TARNCUP_CURL_LOAD(name)                                                                              \
    g_curl.name = reinterpret_cast<decltype(g_curl.name)>(dlsym(library, "curl_" #name));                    \
    if (!g_curl.name)                                                                                        \
    {                                                                                                        \
        log("HTTP client error: %s has no curl_" #name, TARNCUP_CURL_LIBRARY);                               \
        return false;                                                                                        \
    }
#else
#define TARNCUP_CURL_LOAD(name) g_curl.name = &::curl_##name;
#endif
        TARNCUP_CURL_FUNCTIONS(TARNCUP_CURL_LOAD)
#undef TARNCUP_CURL_LOAD
        if (g_curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        {
            log("HTTP client error: cannot initialise libcurl");
            return false;
        }
        return true;
    }();
    return loaded;
}

// Only called once loadCurl() succeeded: every handle comes from the loaded library.
const CurlApi& curlApi()
{
    return g_curl;
}

// The deleters go through the table because naming the curl functions directly would need the
// library at link time. unique_ptr does not call them for a null handle.
struct EasyCleanup
{
    void operator()(CURL* easy) const noexcept { curlApi().easy_cleanup(easy); }
};
struct SlistFree
{
    void operator()(curl_slist* list) const noexcept { curlApi().slist_free_all(list); }
};
struct MultiCleanup
{
    void operator()(CURLM* multi) const noexcept { curlApi().multi_cleanup(multi); }
};

// curl's messages name hosts and ports but not paths; still, never let the URL itself through.
std::string withoutUrl(std::string text, const std::string& url)
{
    // find() matches an empty string at position 0 each time, so without this test the loop below
    // would not end.
    if (url.empty())
        return text;
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url))
        text.replace(at, url.size(), "<url>");
    return text;
}
// Whether one of `headers` ("Name: value") is named `lowerCaseName`, in any case.
bool hasHeader(const std::vector<std::string>& headers, const std::string& lowerCaseName)
{
    for (const std::string& header : headers)
    {
        const std::size_t colon = header.find(':');
        // The length is compared first: "Expect: x" has its colon at 6, the length of "expect". A
        // header with no colon gives npos and is skipped.
        if (colon != lowerCaseName.size())
            continue;
        bool same = true;
        // tolower() is undefined for negative values, which a plain char above 127 can be, hence
        // the cast.
        for (std::size_t i = 0; i < colon && same; ++i)
            same = std::tolower(static_cast<unsigned char>(header[i])) == lowerCaseName[i];
        if (same)
            return true;
    }
    return false;
}
} // namespace

struct HttpClient::Impl::Backend final : HttpClient::Impl
{
    // Everything one request needs while curl works on it. Members are destroyed in reverse order,
    // so the easy handle goes before `request`, whose URL and body it was set up from.
    struct Transfer
    {
        RefPtr<HttpRequest> request;
        std::unique_ptr<CURL, EasyCleanup> easy;
        std::unique_ptr<curl_slist, SlistFree> headers;
        std::vector<char> body;
        std::size_t cap = 0;
        // Set by write() so that complete() can tell a response that was too large from other
        // write errors.
        bool overCap = false;
        char error[CURL_ERROR_SIZE] = {};
    };

    explicit Backend(HttpClientOptions clientOptions)
        : Impl(std::move(clientOptions))
    {
    }

    // libcurl is loaded and the multi handle made when the first request is to start.
    std::unique_ptr<CURLM, MultiCleanup> multi;
    // Keyed by the easy handle, which is what curl's completion message carries. Declared after
    // `multi`, so the transfers are destroyed before the multi handle.
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    // While true, poll() neither starts nor advances transfers.
    bool held = false;

    [[nodiscard]] std::size_t runningSize() const override { return running.size(); }

    // Whether transfers can start; the first call loads libcurl.
    bool ready()
    {
        // Once either is set the answer is fixed: a multi handle means true, and a failed set-up
        // means false for the life of this client.
        if (multi || unavailable)
            return !unavailable;
        if (loadCurl())
            multi.reset(curlApi().multi_init());
        // Covers both a library that did not load and a multi_init() that returned null.
        if (!multi)
        {
            unavailable = true;
            log("HTTP client error: cannot initialise libcurl");
        }
        return !unavailable;
    }

    // Static because curl calls it as a plain C function; `user` is the pointer given as
    // CURLOPT_WRITEDATA. It may run many times for one response, each call adding a piece.
    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        // Checked before the bytes are stored, so the body never exceeds the cap. With a cap of
        // 1000 and 900 bytes held, 100 more are accepted and 101 abort the transfer.
        if (transfer->body.size() + bytes > transfer->cap)
        {
            transfer->overCap = true;
            return 0; // aborts the transfer with CURLE_WRITE_ERROR
        }
        transfer->body.insert(transfer->body.end(), data, data + bytes);
        return bytes;
    }

    void start(RefPtr<HttpRequest> request) override
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->request = std::move(request);
        transfer->cap = options.maxResponseBytes;
        // A request can lower the client's limit but not raise it, and 0 means it has none of its
        // own. With a client limit of 1000, a request asking for 500 gets 500 and one asking for
        // 5000 gets 1000.
        if (const std::size_t own = transfer->request->getMaxResponseBytes(); own > 0 && own < transfer->cap)
            transfer->cap = own;
        transfer->easy.reset(curlApi().easy_init());
        if (!transfer->easy)
        {
            fail(transfer->request, "cannot create a transfer");
            return;
        }
        CURL* easy = transfer->easy.get();
        HttpRequest& request_ = *transfer->request;
        // curl copies string options such as the URL, but keeps the error buffer, write data and
        // post body as pointers into objects that must outlive the transfer.
        curlApi().easy_setopt(easy, CURLOPT_URL, request_.getUrl().c_str());
        curlApi().easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curlApi().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
        curlApi().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Backend::write);
        curlApi().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        // Stops curl from using signals for timeouts, which would disturb a program with several
        // threads. easy_setopt is variadic and converts nothing, so the literals are written as
        // long.
        curlApi().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curlApi().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        // The total time includes connecting, so a slow connection uses up part of it.
        curlApi().easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
        // Lets curl refuse at once a response whose announced length is over the cap; write()
        // catches those that announce none or unpack to more.
        curlApi().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer->cap));
        // Other schemes that libcurl may support, such as file, are refused.
        curlApi().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curlApi().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 requires the certificate to name the host being contacted; together with the
        // peer check, the transfer fails unless both hold.
        curlApi().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // With no path given, curl keeps its built-in choice of certificate authorities.
        if (!options.caBundlePath.empty())
            curlApi().easy_setopt(easy, CURLOPT_CAINFO, options.caBundlePath.c_str());
        // Compressed answers are unpacked before the size cap counts them.
        curlApi().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (request_.getRequestType() == HttpRequest::Type::POST)
        {
            const std::vector<char>& data = request_.getRequestData();
            curlApi().easy_setopt(easy, CURLOPT_POST, 1L);
            // The length is given explicitly because the body may contain zero bytes, where curl
            // would otherwise stop counting. An empty body is passed as "" since a null pointer
            // makes curl ask a read callback for the data.
            curlApi().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
            // The request is retained until the transfer ends, so its bytes stay put.
            curlApi().easy_setopt(easy, CURLOPT_POSTFIELDS, data.empty() ? "" : data.data());
        }
        else
        {
            // Any type other than POST is sent as a GET, without a body.
            curlApi().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        // Works on a copy, so the extra header below does not show up in the request object.
        std::vector<std::string> headers = request_.getHeaders();
        // curl asks for "100 Continue" before a body over 1 KiB and waits a second for a server that
        // never sends one; every upload would stall that long. An empty "Expect:" turns it off.
        if (request_.getRequestType() == HttpRequest::Type::POST && !hasHeader(headers, "expect"))
            headers.emplace_back("Expect:");
        for (const std::string& header : headers)
        {
            curl_slist* grown = curlApi().slist_append(transfer->headers.get(), header.c_str());
            if (grown)
            {
                // slist_append() returns the head of the list, which is the same pointer from the
                // second header on. Releasing first keeps reset() from freeing the list it is
                // about to hold.
                static_cast<void>(transfer->headers.release());
                transfer->headers.reset(grown);
            }
        }
        if (transfer->headers)
            curlApi().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());

        // On failure the transfer has not entered `running`, so it is freed on return and
        // complete() never sees it.
        if (curlApi().multi_add_handle(multi.get(), easy) != CURLM_OK)
        {
            fail(transfer->request, "cannot start the transfer");
            return;
        }
        // Moving the unique_ptr leaves the Transfer where it is, so the pointers given to curl
        // above stay valid.
        running.emplace(easy, std::move(transfer));
    }

    void stopRunning() override
    {
        // Handles leave the multi handle before clear() frees them, the order curl asks for. No
        // responses are made for these transfers.
        for (auto& [easy, transfer] : running)
            curlApi().multi_remove_handle(multi.get(), easy);
        running.clear();
    }

    void dropOrphans()
    {
        dropQueuedOrphans();
        for (auto it = running.begin(); it != running.end();)
        {
            if (it->second->request->isOrphaned())
            {
                // The same order as in stopRunning(): detach, then free. erase() returns the next
                // entry, so the loop advances only in the other branch.
                curlApi().multi_remove_handle(multi.get(), it->first);
                it = running.erase(it);
            }
            else
                ++it;
        }
    }

    void complete(CURL* easy, CURLcode code)
    {
        const auto it = running.find(easy);
        if (it == running.end())
            return;
        // Ownership moves to a local before the entry is erased, so the easy handle lives on for
        // the status and header queries below and is freed when the function returns.
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        running.erase(it);
        curlApi().multi_remove_handle(multi.get(), easy);

        // Must be a long, since curl writes one through the pointer. It stays 0 when no response
        // code was received.
        long status = 0;
        curlApi().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        RefPtr<HttpResponse> response(new HttpResponse(transfer->request.get()));
        response->release();
        response->setResponseCode(status);
        HttpRequest& request = *transfer->request;
        if (code == CURLE_OK)
        {
            response->responseData() = std::move(transfer->body);
            // The headers of the final answer (not of an interim 100 or a redirect).
            for (curl_header* header = curlApi().easy_nextheader(easy, CURLH_HEADER, -1, nullptr); header;
                 header = curlApi().easy_nextheader(easy, CURLH_HEADER, -1, header))
                response->addHeader(header->name, header->value);
            // An answer such as 404 is a completed transfer for curl, so its body and headers are
            // kept while the response is marked unsuccessful with "HTTP status 404". Redirects are
            // not followed by default, so a 301 ends here too.
            response->setSucceed(status >= 200 && status < 300);
            if (!response->isSucceed())
                response->setErrorBuffer("HTTP status " + std::to_string(status));
        }
        else
        {
            std::string why;
            // The limit can trip in write() or inside curl; both get the same message, in place of
            // curl's generic write error.
            if (transfer->overCap || code == CURLE_FILESIZE_EXCEEDED)
                why = "response larger than " + std::to_string(transfer->cap) + " bytes";
            else
                why = transfer->error[0] ? std::string(transfer->error)
                                         : std::string(curlApi().easy_strerror(code));
            // Done before the text reaches either the response or the log, which names the request
            // by its tag instead.
            why = withoutUrl(why, request.getUrl());
            response->setErrorBuffer(why);
            log("HTTP request \"%s\" failed: %s", request.getTag().c_str(), why.c_str());
        }
        // Only stored here: delivery waits until poll() is done with curl, so callbacks do not run
        // in the middle of this work.
        finished.push_back(std::move(response));
    }

    void readFinished()
    {
        int left = 0;
        // Several transfers may end in one step, so messages are read until none is left. The
        // result is passed by value because removing the handle in complete() invalidates the
        // message.
        while (CURLMsg* message = curlApi().multi_info_read(multi.get(), &left))
        {
            if (message->msg == CURLMSG_DONE)
                complete(message->easy_handle, message->data.result);
        }
    }

    void perform()
    {
        int stillRunning = 0;
        // Does whatever can be done without waiting and returns. The count it fills in is not
        // used, as `running` tracks the transfers.
        const CURLMcode code = curlApi().multi_perform(multi.get(), &stillRunning);
        if (code != CURLM_OK)
            log("HTTP client error: %s", curlApi().multi_strerror(code));
        readFinished();
    }
};

HttpClient::HttpClient(HttpClientOptions options)
    : m_impl(std::make_unique<Impl::Backend>(std::move(options)))
{
}

void HttpClient::poll()
{
    // The constructor makes a Backend and nothing else, which is what makes this cast valid.
    auto& impl = static_cast<Impl::Backend&>(*m_impl);
    if (impl.polling)
        return; // a callback that polls again would reorder deliveries
    impl.polling = true;
    if (!impl.multi && !impl.queued.empty() && !impl.held)
    {
        // Orphans go first, so a queue holding nothing else does not cause libcurl to be loaded.
        impl.dropOrphans();
        if (!impl.queued.empty() && !impl.ready())
        {
            for (const RefPtr<HttpRequest>& request : impl.queued)
                impl.fail(request, "the HTTP client is not available");
            // Cleared only after the loop, which still reads the queue. Requests queued later take
            // this same branch and fail on the next poll, without a new load attempt.
            impl.queued.clear();
        }
    }
    // A separate test rather than an else, because ready() may have just made the multi handle and
    // the first request can then start in this same poll.
    if (impl.multi && !impl.held)
    {
        impl.dropOrphans();
        impl.startQueued();
        if (!impl.running.empty())
        {
            impl.perform();
            // Slots freed this frame go to the queue at once, not a frame later.
            if (!impl.queued.empty() && !impl.finished.empty())
            {
                // One extra round only: requests that finish during it leave their slots to the
                // next poll.
                impl.startQueued();
                impl.perform();
            }
        }
    }
    // Outside the conditions above, so responses already finished are handed over even while
    // transfers are held.
    impl.deliver(*this);
    // Cleared after delivery, so the guard at the top covers the callbacks that deliver() runs.
    impl.polling = false;
}

void HttpClient::holdTransfers(bool hold)
{
    // Only sets the flag. Running transfers keep their handles and continue from where they were
    // at the first poll after the hold is lifted.
    static_cast<Impl::Backend&>(*m_impl).held = hold;
}

} // namespace engine
