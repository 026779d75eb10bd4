/*
 * Judges the bytes received so far: wait for more, take one whole request, or refuse it with a
 * status. Nothing is remembered between calls, so each call judges the buffer again from its
 * front. The request line is read into the refusal before the other checks, so a later refusal can
 * name its method and path, and the header walk runs only on a head that is complete and within
 * its limits.
 */
#include "server/http/RequestFraming.h"

#include <algorithm>
#include <string>

namespace quizserver
{
namespace
{
// Folds only ASCII A to Z, whatever the locale: 'L' is 76, and 76 + 32 is 'l'.
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The method and the path (without its query) of a request line, as far as it has come.
void readRequestLine(std::string_view line, DoorRefusal& refusal)
{
    const std::size_t space = line.find(' ');
    refusal.method = std::string(line.substr(0, std::min(space, std::size_t{16})));
    if (space == std::string_view::npos)
        return;
    std::string_view target = line.substr(space + 1);
    // npos is the largest size_t, so a missing ' ' or '?' drops out of the min and the
    // 512-character cap still holds: "/answer?id=3 HTTP/1.1" gives "/answer".
    target = target.substr(0, std::min({target.find(' '), target.find('?'), std::size_t{512}}));
    refusal.path = std::string(target);
}

Framing refuse(Framed& framed, int status, std::string message)
{
    framed.refusal.status = status;
    framed.refusal.message = std::move(message);
    return Framing::Refuse;
}

} // namespace

const char* reasonOf(int status)
{
    switch (status)
    {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

Framing frameRequest(std::string_view bytes, const DoorLimits& limits, Framed& framed)
{
    framed = Framed{};
    const std::size_t lineEnd = bytes.find("\r\n");
    if (lineEnd == std::string::npos)
    {
        if (bytes.size() <= limits.maxHeadBytes)
            return Framing::Incomplete;
        readRequestLine(bytes, framed.refusal);
        return refuse(
            framed, 414, "the request line is longer than " + std::to_string(limits.maxHeadBytes) + " bytes");
    }
    readRequestLine(bytes.substr(0, lineEnd), framed.refusal);

    // Starting at lineEnd lets the request line's own CRLF be the first half of the blank line, as
    // in a request with no headers, where headEnd equals lineEnd.
    const std::size_t headEnd = bytes.find("\r\n\r\n", lineEnd);
    const std::size_t scanned = headEnd == std::string::npos ? bytes.size() : headEnd;
    std::size_t lines = 0;
    // Stopping at headEnd counts the last header's line end but nothing of the body or the next
    // request.
    for (std::size_t at = bytes.find("\r\n", lineEnd + 2); at != std::string::npos && at <= scanned;
         at = bytes.find("\r\n", at + 2))
        ++lines;
    if (headEnd == std::string::npos)
        ++lines; // a header line under way
    const std::string tooMany = "more than " + std::to_string(limits.maxHeaderLines) + " header lines";
    const std::string tooLarge =
        "the request line and headers are larger than " + std::to_string(limits.maxHeadBytes) + " bytes";
    if (headEnd == std::string::npos)
    {
        if (lines > limits.maxHeaderLines + 1)
            return refuse(framed, 431, tooMany);
        if (bytes.size() > limits.maxHeadBytes)
            return refuse(framed, 431, tooLarge);
        return Framing::Incomplete;
    }
    framed.headLength = headEnd + 4;
    if (lines > limits.maxHeaderLines)
        return refuse(framed, 431, tooMany);
    if (framed.headLength > limits.maxHeadBytes)
        return refuse(framed, 431, tooLarge);

    bool haveLength = false;
    unsigned long long length = 0;
    // The last header's CRLF is at headEnd, so start finishes on headEnd + 2 and each pass finds a
    // line end.
    for (std::size_t start = lineEnd + 2; start < headEnd + 2;)
    {
        const std::size_t end = bytes.find("\r\n", start);
        const std::string_view line(bytes.data() + start, end - start);
        start = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue; // the library skips such a line too
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameText(name, "content-length"))
        {
            if (haveLength)
                return refuse(framed, 400, "Content-Length is given twice");
            // Eighteen digits fit in 64 bits, so std::stoull below cannot throw; signs, inner
            // spaces and lists such as "5, 5" fail the digit test.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refuse(framed, 400, "Content-Length is not a number");
            haveLength = true;
            length = std::stoull(std::string(value));
        }
        else if (sameText(name, "transfer-encoding"))
            return refuse(framed, 411, "a request body needs a Content-Length; chunked bodies are not taken");
        else if (sameText(name, "content-encoding") && !sameText(value, "identity"))
            return refuse(framed, 415, "compressed request bodies are not taken");
        else if (sameText(name, "range") && value.find(',') != std::string_view::npos)
            return refuse(framed, 416, "only one range is served");
        else if (sameText(name, "expect") && sameText(value, "100-continue"))
            framed.expectsContinue = true;
    }
    const std::string& method = framed.refusal.method;
    if (!haveLength && (method == "POST" || method == "PUT" || method == "PATCH"))
        return refuse(framed, 411, "a request body needs a Content-Length");
    if (length > limits.maxBodyBytes)
        return refuse(framed, 413, "the request body is too large");
    // A head of 120 bytes and a Content-Length of 30 give 150: Incomplete at 149, Complete at 150
    // or more, the rest being the next request. Incomplete from here comes with headLength and
    // expectsContinue filled in, unlike the earlier ones.
    framed.length = framed.headLength + static_cast<std::size_t>(length);
    return bytes.size() >= framed.length ? Framing::Complete : Framing::Incomplete;
}

// Needs the headLength frameRequest found for these same bytes, so that each pass finds a line
// end. Every Expect header is dropped, whatever its value; the request line, the blank line and
// the body are copied unchanged.
std::string withoutExpect(const std::string& request, std::size_t headLength)
{
    std::string out;
    out.reserve(request.size());
    std::size_t start = 0;
    while (start < headLength)
    {
        const std::size_t end = request.find("\r\n", start) + 2;
        const std::string_view line(request.data() + start, end - start);
        const std::size_t colon = line.find(':');
        if (start == 0 || colon == std::string_view::npos ||
            !sameText(trimmed(line.substr(0, colon)), "expect"))
            out.append(line);
        start = end;
    }
    out.append(request, headLength, std::string::npos);
    return out;
}

// The result still points into the caller's text; blanks alone give an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace quizserver
