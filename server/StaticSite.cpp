/*
 * Maps request paths to files under one folder and registers the routes that send them, with
 * cross-origin headers for the API. A path is cleaned, checked by its text, resolved on disk and
 * checked again, then given a media type, perhaps swapped for a precompressed copy, and compared
 * with the browser's ETag before any byte is read. The only state is the canonical root, which
 * opening must settle first because the containment check relies on its exact form. Answers are
 * built as plain values, and the route handlers copy them into the HTTP response.
 */
#include "server/StaticSite.h"

#include "server/Httplib.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quizserver
{
namespace
{

// The extension carries its dot and is lower case, because names are lowered before they are
// compared.
struct MediaType
{
    const char* extension;
    const char* type;
};
// The library compresses "text/..." answers itself; JavaScript is named with its charset so that it
// does not (its precompressed copy is sent instead), as the API's JSON is.
constexpr std::array<MediaType, 16> kMediaTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".js", "application/javascript; charset=utf-8"},
    {".mjs", "application/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".data", "application/octet-stream"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".woff2", "font/woff2"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
}};

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test comes first: for a name shorter than the ending the subtraction would wrap
    // around.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Segments that could leave the folder or reach what is not meant to be served are refused before
// the file system is asked: ".", "..", hidden names (".git", ".htpasswd"), empty segments, and the
// characters some systems take as separators or string ends.
bool safeRelativePath(const std::string& path)
{
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    std::size_t begin = 0;
    // The bound is inclusive so that a trailing slash is noticed: for "a/" the second round begins
    // at 2, the size, and finds an empty segment. An empty path is refused the same way.
    while (begin <= path.size())
    {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(begin, end - begin);
        if (segment.empty() || segment[0] == '.')
            return false;
        begin = end + 1;
    }
    return true;
}

// The canonical path of `relative` under `root` when it is a regular file inside it (symbolic
// links followed, then checked), else nothing.
std::optional<std::string> fileInside(const std::string& root, const std::string& relative, struct stat& st)
{
    const std::string candidate = root + "/" + relative;
    char resolved[PATH_MAX];
    if (!::realpath(candidate.c_str(), resolved))
        return std::nullopt;
    const std::string real(resolved);
    // The slash is part of the comparison, so with root "/srv/site" a link leading to
    // "/srv/site-old/x" is refused. This needs a root that is canonical and has no slash at its
    // end.
    if (real.compare(0, root.size() + 1, root + "/") != 0)
        return std::nullopt;
    // Folders and devices are turned away here. On success `st` describes the link's target, and
    // the ETag is made from it.
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return real;
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets the fail bit on `bytes`, not on `in`, so it is returned as an empty
    // string rather than as an error.
    if (in.bad())
        return std::nullopt;
    return std::move(bytes).str();
}

// Whether the Accept-Encoding value takes `coding` (a listed coding without "q=0").
bool accepts(const std::string& acceptEncoding, const std::string& coding)
{
    std::size_t begin = 0;
    while (begin < acceptEncoding.size())
    {
        std::size_t end = acceptEncoding.find(',', begin);
        if (end == std::string::npos)
            end = acceptEncoding.size();
        std::string item = acceptEncoding.substr(begin, end - begin);
        // Advanced before the body can `continue`, otherwise an item with another name would be
        // read forever.
        begin = end + 1;
        std::transform(
            item.begin(), item.end(), item.begin(), [](unsigned char c) { return std::tolower(c); });
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        const std::size_t semicolon = item.find(';');
        const std::string name = item.substr(0, semicolon);
        if (name != coding)
            continue;
        if (semicolon == std::string::npos)
            return true;
        const std::string params = item.substr(semicolon + 1);
        // The first item with the right name decides. "br;q=0.5" gives 0.5 and is taken, "br;q=0"
        // gives 0 and is not; a first parameter other than q counts as acceptance.
        if (params.rfind("q=", 0) == 0)
            return std::strtod(params.c_str() + 2, nullptr) > 0.0;
        return true;
    }
    return false;
}

// Built from size, modification time and variant, so no content is read: 1200 bytes changed at 5 s
// and 7 ns give "1200-5.7", and "1200-5.7.br" for a Brotli copy of the same size and time. The
// variant keeps the validators of differently encoded copies apart.
std::string etagOf(const struct stat& st, const char* variant)
{
    return "\"" + std::to_string(static_cast<long long>(st.st_size)) + "-" +
           std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
           std::to_string(static_cast<long long>(st.st_mtim.tv_nsec)) + variant + "\"";
}

bool etagMatches(const std::string& ifNoneMatch, const std::string& etag)
{
    // The header may list several tags, hence the search. The quotes belong to `etag`, so "12-5.7"
    // is not found within "112-5.7".
    return !ifNoneMatch.empty() && (ifNoneMatch == "*" || ifNoneMatch.find(etag) != std::string::npos);
}

} // namespace

std::optional<StaticSite> StaticSite::open(const std::string& root, std::string& error)
{
    char resolved[PATH_MAX];
    struct stat st
    {
    };
    if (root.empty() || !::realpath(root.c_str(), resolved) || ::stat(resolved, &st) != 0 ||
        !S_ISDIR(st.st_mode))
    {
        error = "the web root " + root + " is not a folder";
        return std::nullopt;
    }
    std::string canonical(resolved);
    // Stops at one character so that "/" itself survives to be refused below.
    while (canonical.size() > 1 && canonical.back() == '/')
        canonical.pop_back();
    if (canonical == "/")
    {
        error = "the web root cannot be the whole file system";
        return std::nullopt;
    }
    return StaticSite(std::move(canonical));
}

std::string StaticSite::mediaTypeOf(const std::string& name)
{
    std::string lower = name;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const MediaType& type : kMediaTypes)
    {
        if (endsWith(lower, type.extension))
            return type.type;
    }
    // Unknown endings are sent as plain bytes; since answers also carry nosniff, the browser does
    // not guess a type.
    return "application/octet-stream";
}

bool StaticSite::originAllowed(const std::string& origin, const std::vector<std::string>& allowed)
{
    // The comparison is exact, so scheme, host and port must all be as listed. A request without
    // an Origin header arrives as an empty string and is not allowed.
    return !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

StaticSite::Answer StaticSite::answer(const std::string& path,
                                      const std::string& acceptEncoding,
                                      const std::string& ifNoneMatch) const
{
    Answer answer;
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    // "" becomes "index.html" and "sub/" becomes "sub/index.html"; "sub" without its slash names a
    // folder and finds no file.
    if (relative.empty() || relative.back() == '/')
        relative += "index.html";
    struct stat st
    {
    };
    const std::optional<std::string> file =
        safeRelativePath(relative) ? fileInside(m_root, relative, st) : std::nullopt;
    if (!file)
    {
        answer.body = "no such file\n";
        return answer;
    }
    // Taken from the requested name, so "app.js" keeps its JavaScript type when the bytes come
    // from "app.js.br".
    answer.contentType = mediaTypeOf(relative);
    answer.headers.emplace_back("Cache-Control", "no-cache");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");

    std::string served = *file;
    std::string etag = etagOf(st, "");
    // Text is compressed on the way by the server; everything else may have a precompressed copy.
    if (answer.contentType.rfind("text/", 0) != 0)
    {
        // Added even when no packed copy is found, because the choice depends on that header and a
        // shared cache must keep the answers apart.
        answer.headers.emplace_back("Vary", "Accept-Encoding");
        static const std::array<std::pair<const char*, const char*>, 2> kCodings{
            {{"br", ".br"}, {"gzip", ".gz"}}};
        // The order is the preference: "gzip, br" gets the .br copy if there is one, else the .gz
        // copy, else the plain file. Quality values only exclude a coding, they do not rank it.
        for (const auto& [coding, suffix] : kCodings)
        {
            struct stat cst
            {
            };
            if (!accepts(acceptEncoding, coding))
                continue;
            if (const std::optional<std::string> packed = fileInside(m_root, relative + suffix, cst))
            {
                served = *packed;
                // The tag describes the copy actually sent, so repacking it alone also renews the
                // browser's version.
                etag = etagOf(cst, suffix);
                answer.headers.emplace_back("Content-Encoding", coding);
                break;
            }
        }
    }
    answer.headers.emplace_back("ETag", etag);
    // Comes after the headers, so a 304 carries them too, and before the read, so an unchanged
    // file costs no loading.
    if (etagMatches(ifNoneMatch, etag))
    {
        answer.status = 304;
        return answer;
    }
    std::optional<std::string> bytes = readFile(served);
    if (!bytes)
    {
        // Starts afresh to drop the headers gathered for the file; a leftover Content-Encoding
        // would make the browser try to unpack this message.
        answer = Answer{};
        answer.status = 500;
        answer.body = "the file cannot be read\n";
        return answer;
    }
    answer.status = 200;
    answer.body = std::move(*bytes);
    return answer;
}

// The handlers keep the `site` pointer, so the site must outlive the server; the origins and the
// API path are copied into them. A null `site` leaves out the file routes only.
void installWebSite(httplib::Server& server,
                    const StaticSite* site,
                    const std::vector<std::string>& corsOrigins,
                    const std::string& apiPath)
{
    if (site)
    {
        std::string prefix = kWebSitePath;
        prefix.pop_back(); // "/play"
        // Without the final slash, relative links in the page would resolve beside the folder
        // instead of inside it.
        server.Get(prefix,
                   [](const httplib::Request&, httplib::Response& res)
                   {
                       res.status = 301;
                       res.set_header("Location", kWebSitePath);
                   });
        server.Get(prefix + "/(.*)",
                   [site](const httplib::Request& req, httplib::Response& res)
                   {
                       StaticSite::Answer answer = site->answer(req.matches[1].str(),
                                                                req.get_header_value("Accept-Encoding"),
                                                                req.get_header_value("If-None-Match"));
                       res.status = answer.status;
                       for (const auto& [name, value] : answer.headers)
                           res.set_header(name, value);
                       if (answer.status != 304)
                           res.set_content(std::move(answer.body), answer.contentType);
                   });
    }
    if (corsOrigins.empty())
        return;
    // A copy of the site served elsewhere asks before each upload (a form POST with its own
    // headers); only the origins named get an answer the browser accepts.
    server.Options(apiPath + ".*",
                   [corsOrigins](const httplib::Request& req, httplib::Response& res)
                   {
                       const std::string origin = req.get_header_value("Origin");
                       // Set before the check, so the refusal also tells caches that it depends on
                       // the origin.
                       res.set_header("Vary", "Origin");
                       if (!StaticSite::originAllowed(origin, corsOrigins))
                       {
                           res.status = 403;
                           res.set_content("origin not allowed\n", "text/plain; charset=utf-8");
                           return;
                       }
                       res.status = 204;
                       res.set_header("Access-Control-Allow-Origin", origin);
                       res.set_header("Access-Control-Allow-Methods", "GET, POST");
                       res.set_header("Access-Control-Allow-Headers", "Content-Type");
                       // The browser may reuse this permission for 600 seconds, ten minutes,
                       // before asking again.
                       res.set_header("Access-Control-Max-Age", "600");
                   });
    server.set_post_routing_handler(
        [corsOrigins, apiPath](const httplib::Request& req, httplib::Response& res)
        {
            // OPTIONS answers got their headers above; adding them again would repeat
            // Access-Control-Allow-Origin, which browsers reject.
            if (req.path.rfind(apiPath, 0) != 0 || req.method == "OPTIONS")
                return;
            const std::string origin = req.get_header_value("Origin");
            // The request has already been handled by now: another origin's answer still goes out,
            // only without the headers that let its page read it.
            if (!StaticSite::originAllowed(origin, corsOrigins))
                return;
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
            // The game reads the server's clock from every answer.
            res.set_header("Access-Control-Expose-Headers", "Date");
        });
}

} // namespace quizserver
