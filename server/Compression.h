#pragma once

#include <string>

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
struct PreparedBody
{
    std::string identity;
    std::string gzip;   // "" when compression failed
    std::string brotli; // "" when compression failed
    // A weak entity tag over the identity bytes, the same in every encoding and in every server
    // process that serves the same bytes: W/"<16 hex digits>".
    std::string etag;
};
[[nodiscard]] PreparedBody prepareBody(std::string identity);

// Whether an If-None-Match header holds `etag` ("*", or a list of tags compared weakly, W/ or not).
[[nodiscard]] bool etagMatches(const std::string& ifNoneMatch, const std::string& etag);
} // namespace quizserver
