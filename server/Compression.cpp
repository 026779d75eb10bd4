/*
 * Compresses an answer once in each encoding, so that requests can pick a ready form instead of
 * compressing again. prepareBody makes the gzip and Brotli forms, derives a tag from the plain
 * bytes and writes all three forms into one nameless file. chooseEncoding and etagMatches read the
 * request's side: which encoding the client takes, and whether it already holds this body. A form
 * that could not be made is left empty and a file that could not be written is null, so neither
 * failure stops the answer.
 */
#include "server/Compression.h"

#include <brotli/encode.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace quizserver
{
namespace
{
// Whether the comma-separated header lists `name` without "q=0".
bool accepts(const std::string& header, const std::string& name)
{
    std::size_t start = 0;
    // With <=, an empty header still gets one pass, over an empty item that matches no name.
    while (start <= header.size())
    {
        std::size_t end = header.find(',', start);
        if (end == std::string::npos)
            end = header.size();
        std::string item;
        // Spaces are dropped and letters lowered, so "GZip ; Q=0.5" is compared as "gzip;q=0.5".
        for (std::size_t i = start; i < end; ++i)
            if (!std::isspace(static_cast<unsigned char>(header[i])))
                item += static_cast<char>(std::tolower(static_cast<unsigned char>(header[i])));
        start = end + 1;
        const std::size_t semicolon = item.find(';');
        // The whole token has to match: "x-gzip" is not gzip, and "*" names no encoding here.
        const std::string token = item.substr(0, semicolon);
        if (token != name)
            continue;
        if (semicolon == std::string::npos)
            return true;
        const std::string params = item.substr(semicolon);
        const std::size_t q = params.find("q=");
        if (q == std::string::npos)
            return true;
        // "q=0", "q=0.0", "q=0.000" refuse; any other weight accepts.
        const std::string weight = params.substr(q + 2);
        return weight.find_first_not_of("0.") != std::string::npos;
    }
    return false;
}
} // namespace

// Weights serve to refuse, not to rank: "gzip;q=1, br;q=0.1" still gives Brotli when it is
// offered. An empty header gives Identity.
Encoding chooseEncoding(const std::string& acceptEncoding, bool brotliOffered)
{
    if (brotliOffered && accepts(acceptEncoding, "br"))
        return Encoding::Brotli;
    if (accepts(acceptEncoding, "gzip"))
        return Encoding::Gzip;
    return Encoding::Identity;
}

bool gzipCompress(const std::string& in, int level, std::string& out)
{
    z_stream stream{};
    // 15 window bits + 16: a gzip header and trailer rather than a bare zlib stream.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // The bound is asked after deflateInit2, so it allows for the gzip wrapper, and a buffer of
    // that size lets a single deflate call finish.
    out.resize(deflateBound(&stream, static_cast<uLong>(in.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Z_STREAM_END alone means the whole input was written; on any other result `out` is not a
    // complete gzip stream.
    return rc == Z_STREAM_END;
}

bool brotliCompress(const std::string& in, int quality, std::string& out)
{
    // Gives 0 for an input too large to bound. Below, size goes in as the buffer's capacity and
    // comes back as the length written.
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    if (size == 0)
        return false;
    out.resize(size);
    if (!BrotliEncoderCompress(quality,
                               BROTLI_DEFAULT_WINDOW,
                               BROTLI_MODE_TEXT,
                               in.size(),
                               reinterpret_cast<const uint8_t*>(in.data()),
                               &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(size);
    return true;
}

// The parts lie end to end with nothing between them, so a reader needs their sizes: after parts
// of 100 and 40 bytes the third starts at 140.
std::shared_ptr<const MemoryFile> MemoryFile::of(const std::vector<const std::string*>& parts)
{
    // A nameless file in the temporary folder, whose pages the kernel hands out in large pieces
    // where the file system keeps them so; else one in memory.
    const char* folder = std::getenv("TMPDIR");
    int fd = ::open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        fd = ::memfd_create("tarncup-answer", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The object owns the descriptor before the first write, so the early return below closes it
    // too.
    std::shared_ptr<const MemoryFile> file(new MemoryFile(fd));
    for (const std::string* part : parts)
        for (std::size_t written = 0; written < part->size();)
        {
            // write may take fewer bytes than asked, so the loop goes on from where it stopped.
            const ssize_t n = ::write(fd, part->data() + written, part->size() - written);
            if (n <= 0)
                return nullptr;
            written += static_cast<std::size_t>(n);
        }
    // The descriptor's position is now at the end; reads have to give their own offset.
    return file;
}

// The file has no name, so its storage goes once the last descriptor or mapping is gone.
MemoryFile::~MemoryFile()
{
    ::close(m_fd);
}

PreparedBody prepareBody(std::string identity)
{
    PreparedBody body;
    body.identity = std::move(identity);
    // A failed call can leave a full-size buffer of useless bytes, hence the clearing.
    if (!gzipCompress(body.identity, 9, body.gzip))
        body.gzip.clear();
    if (!brotliCompress(body.identity, BROTLI_MAX_QUALITY, body.brotli))
        body.brotli.clear();
    // FNV-1a: any process computes the same tag for the same bytes, which a tag from the standard
    // library's hash would not promise.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Without the cast, a byte above 127 would be sign-extended where char is signed and change
    // the tag between platforms.
    for (const char c : body.identity)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char text[32];
    // The tag is weak (W/) because one tag stands for all three encodings, whose bytes differ.
    std::snprintf(text, sizeof text, "W/\"%016llx\"", static_cast<unsigned long long>(hash));
    body.etag = text;
    // Last, as it copies the three strings in their final state.
    body.file = MemoryFile::of({&body.identity, &body.gzip, &body.brotli});
    return body;
}

// Compares weakly, with W/ dropped on both sides, so "abc" in quotes matches W/"abc". Splitting at
// commas works because the tags made here hold just hex digits.
bool etagMatches(const std::string& ifNoneMatch, const std::string& etag)
{
    const auto opaque = [](std::string_view tag)
    {
        if (tag.compare(0, 2, "W/") == 0)
            tag.remove_prefix(2);
        return tag;
    };
    const std::string_view wanted = opaque(etag);
    std::string_view rest = ifNoneMatch;
    while (!rest.empty())
    {
        const std::size_t comma = rest.find(',');
        std::string_view tag = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t'))
            tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t'))
            tag.remove_suffix(1);
        // The emptiness check keeps a stray comma in the header from matching an empty tag.
        if (tag == "*" || (!tag.empty() && opaque(tag) == wanted))
            return true;
    }
    return false;
}
} // namespace quizserver
