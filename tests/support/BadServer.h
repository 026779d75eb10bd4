#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace test
{

// The ways a quiz server can go wrong on the wire, each a mode of BadServer. Every mode answers
// every path (the download, the upload, the leaderboard) in its own wrong way.
enum class Misbehaviour
{
    Good,             // a small, well-formed answer on each path (question 9001, success, a board)
    Refused,          // nothing listens on the port
    CloseAtOnce,      // the request is read, the connection closed without a word
    ResetMidBody,     // half the body, then a TCP reset
    Stall,            // the request is read and never answered (until the server stops, at most 4 s)
    Trickle,          // a status line and headers, then one byte every 50 ms (at most 4 s)
    Truncated,        // a body shorter than its Content-Length, then the end of the connection
    Garbage,          // bytes that are not HTTP
    HtmlWith200,      // a proxy's error page with status 200
    Status500,        // a well-formed success body under status 500
    TenMegabytes,     // 10 MB of JSON
    GzipBomb,         // 1 MB of gzip that unpacks to 1 GB
    DeepNesting,      // 200 000 nested arrays
    WrongTypes,       // every key the game reads, of another type
    InvalidUtf8,      // texts that are not UTF-8
    HugeTexts,        // a 1 MB question text, a 2 MB rank text
    TooManyQuestions, // 20 000 well-formed questions
    HugeBoard,        // a board of 100 000 rows
    SelfSignedTls,    // a good answer over TLS with a certificate nobody vouches for
};

[[nodiscard]] const char* nameOf(Misbehaviour mode);

// A loopback server (127.0.0.1, a free port) that misbehaves on purpose, in one mode for its whole
// life. Raw sockets, so it can do what a well-behaved HTTP library cannot: reset, stall, trickle,
// lie about lengths. Each connection is served on its own thread, every one bounded in time, and
// all end when the server is destroyed.
class BadServer
{
public:
    explicit BadServer(Misbehaviour mode);
    ~BadServer();
    BadServer(const BadServer&) = delete;
    BadServer& operator=(const BadServer&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>/api/v1/quiz/" ("https://" for SelfSignedTls), the game's BASE_URL.
    [[nodiscard]] std::string baseUrl() const;
    // Requests that arrived (read up to their end of headers), any path.
    [[nodiscard]] std::size_t requestCount() const;

    // The answer body of `mode` for a request to `path`, as this server sends it (for modes that
    // answer with one; "" for the others). Tests feed the same bodies to the readers directly.
    [[nodiscard]] static std::string bodyFor(Misbehaviour mode, const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace test
