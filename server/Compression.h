#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quizserver
{
enum class Encoding
{
    Identity,
    Gzip,
    Brotli,
};

// The encoding to answer with, given a request's Accept-Encoding header: Brotli when the client
// takes it and `brotliOffered`, else gzip when the client takes it, else none. An encoding listed
// with "q=0" is refused, as the header's rules say.
[[nodiscard]] Encoding chooseEncoding(const std::string& acceptEncoding, bool brotliOffered);

// `in` compressed into `out`; false when the library fails.
[[nodiscard]] bool gzipCompress(const std::string& in, int level, std::string& out);
[[nodiscard]] bool brotliCompress(const std::string& in, int quality, std::string& out);

// A body kept ready in every encoding, for an answer that is the same for every client and asked
// for at every launch of every game (the question collection): Brotli at its best ratio costs tens
// of milliseconds, so it is paid once per version, never per request.
// Bytes copied once into an anonymous file in memory, from whose pages the kernel sends them
// (sendfile) without copying them out of the process for every answer, as a file server does.
class MemoryFile
{
public:
    // The parts one after the other; null when the system gives no such file.
    [[nodiscard]] static std::shared_ptr<const MemoryFile> of(const std::vector<const std::string*>& parts);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    [[nodiscard]] int fd() const { return m_fd; }

private:
    explicit MemoryFile(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

struct PreparedBody
{
    std::string identity;
    std::string gzip;   // "" when compression failed
    std::string brotli; // "" when compression failed
    // A weak entity tag over the identity bytes, the same in every encoding and in every server
    // process that serves the same bytes: W/"<16 hex digits>".
    std::string etag;
    // The three again, in that order, for answers sent from the kernel's pages; may be null.
    std::shared_ptr<const MemoryFile> file;
    // Where each begins in `file`.
    [[nodiscard]] std::size_t offsetOf(const std::string* part) const
    {
        return part == &identity ? 0 : part == &gzip ? identity.size() : identity.size() + gzip.size();
    }
};
[[nodiscard]] PreparedBody prepareBody(std::string identity);

// Whether an If-None-Match header holds `etag` ("*", or a list of tags compared weakly, W/ or not).
[[nodiscard]] bool etagMatches(const std::string& ifNoneMatch, const std::string& etag);
} // namespace quizserver
