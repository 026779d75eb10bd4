#pragma once

// Inside HttpClient, for the files that implement it; nothing else includes this. The queue, the
// finished answers waiting for poll(), their delivery, the options and the counts work the same
// whatever carries the bytes, so they are written once here (HttpMessages.cpp, which every build
// compiles) and each transport adds only its transfers: libcurl's in Http.cpp, the browser's Fetch
// in HttpFetch.cpp, each as the one Impl::Backend its build has.

#include "engine/base/Ref.h"
#include "engine/services/Http.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine
{

struct HttpClient::Impl
{
    struct Backend;

    explicit Impl(HttpClientOptions clientOptions)
        : options(std::move(clientOptions))
    {
    }
    virtual ~Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Transfers under way, each taking one of options.maxConcurrentTransfers.
    [[nodiscard]] virtual std::size_t runningSize() const = 0;
    // Begins `request`'s transfer now; a transfer that cannot begin goes to fail().
    virtual void start(RefPtr<HttpRequest> request) = 0;
    // Ends every running transfer without an answer (cancelAll and the client's end).
    virtual void stopRunning() = 0;

    // Answers `request` at the next delivery with a failed response saying `why`.
    void fail(const RefPtr<HttpRequest>& request, const std::string& why);
    // Starts queued requests, in the order they were sent, while there are free slots.
    void startQueued();
    // Takes out the queued requests whose owner is gone; the running ones are the transport's.
    void dropQueuedOrphans();
    // Hands out what has finished: the observer, then the request's callback unless its owner is
    // gone. Stops where a callback cancelled everything.
    void deliver(HttpClient& client);

    HttpClientOptions options;
    std::function<void(const HttpResponse&)> observer;
    std::deque<RefPtr<HttpRequest>> queued;
    // Finished, waiting for the delivery step of the current or next poll.
    std::vector<RefPtr<HttpResponse>> finished;
    // Bumped by cancelAll so a delivery loop notices it from inside a callback.
    unsigned generation = 0;
    bool polling = false;
    // Set by a transport that found it cannot work (libcurl would not load): later requests fail
    // at once instead of waiting in the queue.
    bool unavailable = false;
};

} // namespace engine
