#pragma once

#include "server/http/RequestStream.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quizserver
{
// A request the event loop may answer itself, without the round trip to a request thread: a plain
// GET or HEAD whose answer is kept ready in memory (the question download, a kept board). The loop
// reads its head once, here; anything the library would treat in its own way (another version,
// a body, ranges, a cross-origin caller, an escaped path) is left to the library.
struct QuickRequest
{
    std::string_view method; // "GET" or "HEAD"
    std::string_view target; // as sent: the path and any query
    std::string_view path;   // the target up to any '?'
    std::string_view query;  // after the '?', "" without one
    std::string_view acceptEncoding;
    std::string_view ifNoneMatch;
    bool hasIfNoneMatch = false;
    bool closeAsked = false; // "Connection: close"
    std::string_view peer;
};

// What a quick route answers: the status and its own headers (Content-Length, Keep-Alive or
// Connection and, for HEAD, Accept-Ranges are the loop's), and the body as up to three pieces, the
// middle one shared with whoever keeps it ready (never copied).
struct QuickAnswer
{
    int status = 200;
    std::vector<std::pair<const char*, std::string>> headers;
    std::string_view before; // bytes that live as long as the program
    std::shared_ptr<const std::string> shared;
    std::size_t sharedFrom = 0;
    std::size_t sharedLength = 0;
    std::string after;
    int file = -1; // the shared bytes in a file too, at `fileAt` (Answer)
    std::size_t fileAt = 0;
    std::string outcome; // for the request's log line

    void share(std::shared_ptr<const std::string> body)
    {
        sharedFrom = 0;
        sharedLength = body ? body->size() : 0;
        shared = std::move(body);
    }
};

// Answers `request` into `answer` and returns true, or returns false to leave it to a request
// thread. Runs on the loop thread: it must never wait (no database, no file that may be slow).
using QuickRoute = std::function<bool(const QuickRequest& request, QuickAnswer& answer)>;

// Reads a whole request's head (up to and including its blank line) as a quick request; false
// when it is not one the loop may answer.
[[nodiscard]] bool readQuickRequest(std::string_view head, QuickRequest& request);

// The bytes of `answer` as the library writes an answer: status line, headers in its order, then
// the body, none for HEAD. `left` is how many more requests the connection takes; with `close` it
// says "Connection: close" instead.
[[nodiscard]] Answer quickAnswerBytes(
    const QuickRequest& request, QuickAnswer&& answer, bool close, int left, int keepAliveSeconds);
} // namespace quizserver
