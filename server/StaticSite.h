#pragma once

#include <optional>
#include <string>
#include <vector>

namespace httplib
{
class Server;
}

namespace quizserver
{

// The browser version of the game, served by the quiz server itself so that the game's API calls
// are same-origin: a folder of static files (the web build's site) at /play/, and, for a copy of
// the site served from somewhere else, CORS answers for the API to the origins named, and none
// other.
struct WebSiteConfig
{
    std::string root;                     // "" = no site
    std::vector<std::string> corsOrigins; // "https://games.example.org"; none by default
};

// A folder of files, read-only. Only regular files inside the folder are ever answered: a path
// with a "." or ".." segment, a hidden name, a backslash or a NUL is refused, and a file reached
// through a symbolic link that leads out of the folder is not found. The answer carries the file's
// media type, an ETag (size and modification time), "Cache-Control: no-cache" (the names carry no
// version, so a browser asks again and gets 304 while nothing changed) and "nosniff". A file with a
// precompressed neighbour (name.gz, name.br) is sent as that when the client accepts the encoding;
// text files are left to the server's own compression.
class StaticSite
{
public:
    struct Answer
    {
        int status = 404;
        std::string body;
        std::string contentType = "text/plain; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // The folder, made canonical. Nothing, with the reason in `error`, when it is not a readable
    // folder.
    [[nodiscard]] static std::optional<StaticSite> open(const std::string& root, std::string& error);

    // The answer for `path`, the request's decoded path below the site's prefix ("" or "/" is
    // index.html), with the request's Accept-Encoding and If-None-Match.
    [[nodiscard]] Answer
    answer(const std::string& path, const std::string& acceptEncoding, const std::string& ifNoneMatch) const;

    [[nodiscard]] const std::string& root() const { return m_root; }

    // The media type the site sends for a file name.
    [[nodiscard]] static std::string mediaTypeOf(const std::string& name);
    // Whether `origin` is one of `allowed` (exact, as browsers send it: scheme://host[:port]).
    [[nodiscard]] static bool originAllowed(const std::string& origin,
                                            const std::vector<std::string>& allowed);

private:
    explicit StaticSite(std::string root)
        : m_root(std::move(root))
    {
    }
    std::string m_root; // canonical, no trailing '/'
};

// The path the site is served under.
constexpr const char* kWebSitePath = "/play/";

// Registers the site (GET and HEAD below kWebSitePath; the bare "/play" is sent on to "/play/") and
// the CORS answers on `server`, as `config` asks. `site` may be null when there is no site; it must
// outlive the server. `apiPath` is the quiz API's prefix, whose preflight requests (OPTIONS) are
// answered for the allowed origins only.
void installWebSite(httplib::Server& server,
                    const StaticSite* site,
                    const std::vector<std::string>& corsOrigins,
                    const std::string& apiPath);

} // namespace quizserver
