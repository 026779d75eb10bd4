/*
 * Decides whether a request head is simple enough to answer straight away, then lays out the
 * finished answer as bytes. Reading fills a QuickRequest with views into the caller's head, so
 * that buffer has to outlive every use of the request, including the call that builds the answer.
 * Building consumes the QuickAnswer: its headers are completed and sorted in place, and its shared
 * body is moved, not copied, into the result.
 */
#include "server/http/QuickAnswer.h"

#include "server/http/RequestFraming.h"

#include <algorithm>
#include <strings.h>

namespace quizserver
{
namespace
{
bool sameName(std::string_view a, const char* b)
{
    const std::size_t n = std::char_traits<char>::length(b);
    return a.size() == n && ::strncasecmp(a.data(), b, n) == 0;
}

const char* reasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    default:
        return reasonOf(status);
    }
}
} // namespace

// `request` is not cleared first, so it has to arrive freshly made: a leftover hasIfNoneMatch
// would make this head's own If-None-Match be ignored. On false it may be partly filled and is not
// to be used.
bool readQuickRequest(std::string_view head, QuickRequest& request)
{
    std::size_t end = head.find("\r\n");
    if (end == std::string_view::npos)
        return false;
    const std::string_view line = head.substr(0, end);
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // For "GET /a?b=1 HTTP/1.1" first is 3 and second is 10, so the target is the 6 characters
    // from 4, "/a?b=1". A third space lands in the version part and fails the comparison.
    if (second == std::string_view::npos || line.substr(second + 1) != "HTTP/1.1")
        return false;
    request.method = line.substr(0, first);
    if (request.method != "GET" && request.method != "HEAD")
        return false;
    request.target = line.substr(first + 1, second - first - 1);
    // An escaped or odd target is matched by the library after its own decoding: leave it there.
    if (request.target.empty() || request.target.front() != '/' ||
        request.target.find_first_of("%# ") != std::string_view::npos)
        return false;
    const std::size_t mark = request.target.find('?');
    request.path = request.target.substr(0, mark);
    // Without a '?' mark is npos, and mark + 1 would wrap to 0 and give the whole target as the
    // query.
    request.query = mark == std::string_view::npos ? std::string_view() : request.target.substr(mark + 1);

    bool sawEncoding = false;
    bool sawConnection = false;
    for (std::size_t at = end + 2; at < head.size();)
    {
        end = head.find("\r\n", at);
        if (end == std::string_view::npos)
            return false;
        const std::string_view header = head.substr(at, end - at);
        at = end + 2;
        // The blank line has to be the last thing in `head`; bytes after it, such as a body, turn
        // the request down.
        if (header.empty())
            return at == head.size();
        const std::size_t colon = header.find(':');
        // Testing colon == 0 first keeps header[colon - 1] inside the line.
        if (colon == std::string_view::npos || colon == 0 || header[colon - 1] == ' ' ||
            header[colon - 1] == '\t')
            return false;
        const std::string_view name = header.substr(0, colon);
        const std::string_view value = trimmed(header.substr(colon + 1));
        // What changes how the library answers a GET, or what it adds to the answer.
        for (const char* special : {"Range",
                                    "If-Range",
                                    "Origin",
                                    "Expect",
                                    "Content-Length",
                                    "Transfer-Encoding",
                                    "Content-Encoding"})
            if (sameName(name, special))
                return false;
        // The library reads the first of a repeated header.
        if (sameName(name, "Accept-Encoding") && !sawEncoding)
        {
            request.acceptEncoding = value;
            sawEncoding = true;
        }
        else if (sameName(name, "If-None-Match") && !request.hasIfNoneMatch)
        {
            request.ifNoneMatch = value;
            request.hasIfNoneMatch = true;
        }
        else if (sameName(name, "Connection") && !sawConnection)
        {
            request.closeAsked = value == "close";
            sawConnection = true;
        }
    }
    return false;
}

Answer quickAnswerBytes(
    const QuickRequest& request, QuickAnswer&& answer, bool close, int left, int keepAliveSeconds)
{
    const bool head = request.method == "HEAD";
    // Taken before the pieces are moved out, and from sharedLength, since the slice may be shorter
    // than the shared string: 10 bytes before, 100 shared and 5 after declare 115. HEAD declares
    // the same number although it sends no body.
    const std::size_t length = answer.before.size() + answer.sharedLength + answer.after.size();
    std::vector<std::pair<const char*, std::string>>& headers = answer.headers;
    headers.emplace_back("Content-Length", std::to_string(length));
    if (close)
        headers.emplace_back("Connection", "close");
    else
        headers.emplace_back("Keep-Alive",
                             "timeout=" + std::to_string(keepAliveSeconds) + ", max=" + std::to_string(left));
    if (head)
        headers.emplace_back("Accept-Ranges", "bytes");
    // The library keeps its headers ordered by name, letter case aside.
    std::stable_sort(headers.begin(),
                     headers.end(),
                     [](const auto& a, const auto& b) { return ::strcasecmp(a.first, b.first) < 0; });

    Answer out;
    out.own.reserve(256 + answer.before.size());
    out.own += "HTTP/1.1 ";
    out.own += std::to_string(answer.status);
    out.own += ' ';
    out.own += reasonPhrase(answer.status);
    out.own += "\r\n";
    for (const auto& [name, value] : headers)
    {
        out.own += name;
        out.own += ": ";
        out.own += value;
        out.own += "\r\n";
    }
    out.own += "\r\n";
    if (head)
        return out;
    out.own += answer.before;
    if (answer.sharedLength > 0)
    {
        out.shared = std::move(answer.shared);
        out.sharedFrom = answer.sharedFrom;
        out.sharedLength = answer.sharedLength;
        out.file = answer.file;
        out.fileAt = answer.fileAt;
    }
    // out.shared is set only for a slice with bytes in it; without one the tail simply continues
    // own, and the body stays in order.
    if (out.shared)
        out.after = std::move(answer.after);
    else
        out.own += answer.after;
    return out;
}
} // namespace quizserver
