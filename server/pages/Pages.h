#pragma once

#include "server/Log.h"

#include <functional>
#include <string>

namespace httplib
{
class Server;
}

namespace quizserver
{
class CatalogSource;
class Storage;

// The public pages: a page for each shared result (`/results/<token>`, named by a random token
// kept with the result) and the leaderboards (`/boards/`, `/boards/<quiz>`), server-rendered HTML
// that needs no script, with one stylesheet.
struct PagesConfig
{
    bool enabled = true;
    // The address players reach this server at ("https://quiz.example.org"), for the links the
    // pages and the upload's answer carry. "" is this server's own address when it listens on one
    // address (loopback, for development); listening on every address, without it the upload's
    // answer names no page.
    std::string publicUrl;
    // The picture a link preview shows ("" for none).
    std::string imageUrl;
};

namespace pages
{
// What the routes read. Everything is borrowed and must outlive the server.
struct PagesContext
{
    CatalogSource* catalog = nullptr;
    Storage* storage = nullptr;
    int boardSize = 250;
    std::string imageUrl;
    // The public address without a trailing '/', "" when none is known; asked per request, since
    // a port chosen at bind time is known only then.
    std::function<std::string()> publicUrl;
    // Adds the outcome to the request's log line.
    std::function<void(const std::string&)> note;
};

// Registers the pages' routes (GET; HEAD follows) on `server`.
void installPages(httplib::Server& server, PagesContext context);

// The public address of the page of the result named `token`, "" without a public address.
[[nodiscard]] std::string resultUrl(const std::string& publicUrl, const std::string& token);
// Whether `url` is an absolute http or https address of printable characters without quotes,
// spaces or a fragment; with `pathAllowed` false, only "scheme://host[:port]" with at most a final '/'.
[[nodiscard]] bool validPublicUrl(const std::string& url, bool pathAllowed);
// Whether `token` has the shape of a result's name (32 lower-case hex digits).
[[nodiscard]] bool validShareToken(const std::string& token);
} // namespace pages
} // namespace quizserver
