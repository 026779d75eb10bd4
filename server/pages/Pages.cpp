/*
 * Answers the site's HTML requests. installPages ties address patterns to one shared Routes
 * object; its handlers read the catalog and storage, have a page built as a string and pass it to
 * send, which adds the headers and may gzip it. Board pages go through a cache that keeps a render
 * for one second, while a result page is rendered per request. Refusals set the response status
 * first and then go through send too. The free functions at the end check configured addresses and
 * tokens and build a result's link.
 */
#include "server/pages/Pages.h"

#include "server/Catalog.h"
#include "server/Compression.h"
#include "server/Form.h"
#include "server/Httplib.h"
#include "server/Storage.h"
#include "server/http/RequestStream.h"
#include "server/pages/BoardPages.h"
#include "server/pages/PageFrame.h"
#include "server/pages/ResultPage.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

namespace quizserver::pages
{
namespace
{
constexpr const char* kHtml = "text/html; charset=utf-8";
// No script at all, inline or not; the stylesheet from this server only; no framing, no forms.
constexpr const char* kPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self' data:; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";
// A board changes with every result, so a cache may keep it briefly; a result's own figures stay,
// only its rank moves as others play.
constexpr const char* kBoardCaching = "public, max-age=60";
constexpr const char* kResultCaching = "public, max-age=600";
// A day. The stylesheet's address stays the same when its text changes, so a browser may show the
// old style for that long.
constexpr const char* kStyleCaching = "public, max-age=86400";
constexpr std::size_t kCompressFrom = 1024;

// Pages rendered in the last second, shared by every reader of the same address, so a link that
// goes round a chat costs the database one read a second per board, not one per tap.
class RenderedPages
{
public:
    // Returns the kept page for `key` while it is younger than a second, otherwise calls `render`
    // and keeps what it returns. `render` runs on the calling thread before this returns, so it
    // may capture the caller's locals by reference.
    template <typename Render> std::shared_ptr<const std::string> get(const std::string& key, Render&& render)
    {
        // Taken before the render, so a page's age includes the time it took to make: after a
        // render of 0.4 s it is reused for another 0.6 s.
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_pages.find(key);
            if (found != m_pages.end() && now - found->second.made < std::chrono::seconds(1))
                return found->second.page;
        }
        // The mutex is not held here, so a slow database read for one board does not hold up
        // readers of the others.
        std::shared_ptr<const std::string> page = render();
        // A null page means there is nothing to show. It is not kept, so the next request tries
        // again and an outage does not linger in the cache.
        if (!page)
            return page;
        std::lock_guard<std::mutex> lock(m_mutex);
        // A few hundred addresses exist (five pages of each board); anything past that is a
        // crawler's made-up ones, which are not kept.
        if (m_pages.size() > 1024)
            m_pages.clear();
        // Emptying the map drops only its own references; a response still sending an old page
        // shares ownership of the string and keeps it alive.
        m_pages[key] = {now, page};
        return page;
    }

private:
    struct Kept
    {
        // From the steady clock, so setting the system time neither stretches nor cuts a page's
        // second.
        std::chrono::steady_clock::time_point made;
        std::shared_ptr<const std::string> page;
    };
    std::mutex m_mutex;
    // Guarded by m_mutex; the key is "quiz/page", as board builds it.
    std::map<std::string, Kept> m_pages;
};

// What the handlers share. The server may run them on several threads at once: `context` is filled
// before the routes are registered and only read afterwards, and `rendered` does its own locking.
struct Routes
{
    PagesContext context;
    RenderedPages rendered;

    // Asks for the public address anew on each call. Without one the base is "", and links become
    // paths on the same host, such as "/boards/7".
    SiteAddresses site() const { return {context.publicUrl ? context.publicUrl() : "", context.imageUrl}; }

    // The last step of each page and of the stylesheet. An error status must be set before the
    // call, because the status decides here whether the body goes out as it is or may be
    // compressed and shared.
    void send(const httplib::Request& req,
              httplib::Response& res,
              std::shared_ptr<const std::string> body,
              const char* contentType,
              const char* caching) const
    {
        res.set_header("Content-Security-Policy", kPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", caching);
        if (res.status >= 400)
        {
            // A body of its own, which the server's error handler leaves as it is.
            res.set_content(*body, contentType);
            return;
        }
        // Set for the plain form too, so that a cache between server and reader never hands
        // gzipped bytes to a client that did not ask for them.
        res.set_header("Vary", "Accept-Encoding");
        std::string compressed;
        // Content-Encoding is set only once compression has succeeded; if it fails, the plain body
        // goes out. A body of 1023 bytes is sent plain, one of 1024 may be gzipped.
        if (chooseEncoding(req.get_header_value("Accept-Encoding"), false) == Encoding::Gzip &&
            body->size() >= kCompressFrom && gzipCompress(*body, 6, compressed))
        {
            res.set_header("Content-Encoding", "gzip");
            // Replaces this call's pointer, not the string behind it: the page may also sit in the
            // cache, where the next reader may need it plain.
            body = std::make_shared<const std::string>(std::move(compressed));
        }
        setSharedContent(res, std::move(body), contentType);
    }

    // Sends the "nothing here" page with a 404; `why` goes to the log line, not to the reader. The
    // one-minute caching means a board released just after a miss is not hidden for long.
    void notFound(const httplib::Request& req, httplib::Response& res, const std::string& why) const
    {
        res.status = 404;
        send(req, res, std::make_shared<const std::string>(notFoundPage(site())), kHtml, kBoardCaching);
        context.note(why);
    }

    void failed(const httplib::Request& req, httplib::Response& res) const
    {
        // 503 rather than 404, since the page may well exist; with "no-store" no cache keeps the
        // apology after the database is back.
        res.status = 503;
        res.set_header("Retry-After", "10");
        send(req,
             res,
             std::make_shared<const std::string>(framePage("Try again - Tarncup Ridizoro Quiz",
                                                           Preview{},
                                                           "<article class=\"card\"><h1>Try again in a "
                                                           "moment</h1><p>The leaderboards cannot be read "
                                                           "just now.</p></article>\n",
                                                           site().play())),
             kHtml,
             "no-store");
        context.note("storage failed");
    }

    // The page asked for by "?page=N": 1 when absent; 0 for anything else that is not a page.
    static int pageAsked(const httplib::Request& req, int pages)
    {
        if (!req.has_param("page"))
            return 1;
        long long page = 0;
        // "?page=0" names no page even though it is a number, so it ends as 0 just like text that
        // does not parse.
        if (!parsePlainInt(req.get_param_value("page"), pages, page) || page < 1)
            return 0;
        return static_cast<int>(page);
    }

    static bool released(const CatalogQuiz& quiz)
    {
        // Released from the very second of `released_at` on; evaluated per request, so a board
        // opens without a restart.
        return quiz.released_at <= static_cast<long long>(std::time(nullptr));
    }

    // Serves one shared result. The token comes from the route's first capture group, so the
    // pattern this is registered under must have one.
    void result(const httplib::Request& req, httplib::Response& res)
    {
        const std::string token = req.matches[1];
        std::optional<SharedResult> shared;
        // A false return is a storage failure and gives 503; success with `shared` left empty
        // means no result has this token and gives 404.
        if (!context.storage->sharedResult(token, shared))
            return failed(req, res);
        // Held until the page is built: `quiz` is a plain pointer obtained from this catalog,
        // which another may replace meanwhile. A result whose quiz has left the catalog is
        // answered with 404.
        const std::shared_ptr<const Catalog> catalog = context.catalog->current();
        const CatalogQuiz* quiz = shared ? catalog->quiz(shared->quiz_id) : nullptr;
        if (!quiz)
            return notFound(req, res, "no such result");
        send(req,
             res,
             std::make_shared<const std::string>(resultPage(*shared, *quiz, token, site())),
             kHtml,
             kResultCaching);
        context.note("result page, quiz " + std::to_string(quiz->id));
    }

    // Serves a quiz's board, or with `quizId` 0 the index of boards, for which `quiz` stays null.
    // An unreleased quiz gets the same answer as an unknown one, so its existence does not show.
    void board(const httplib::Request& req, httplib::Response& res, int quizId)
    {
        const std::shared_ptr<const Catalog> catalog = context.catalog->current();
        const CatalogQuiz* quiz = quizId > 0 ? catalog->quiz(quizId) : nullptr;
        if (quizId > 0 && (!quiz || !released(*quiz)))
            return notFound(req, res, "no such board");
        // Checked first against the longest a board can be, which costs no database read; the
        // render checks again against the rows it finds. With five pages at most, "?page=6" stops
        // here, and "?page=4" of a short board stops there.
        const int page = pageAsked(req, pagesFor(static_cast<std::size_t>(context.boardSize)));
        if (page == 0)
            return notFound(req, res, "no such page of a board");
        // The render returns null both for a failed read and for a page past the board's end; this
        // flag tells the two apart afterwards.
        bool storageFailed = false;
        // Built from the parsed numbers, not the raw address: page 2 of quiz 7 is "7/2" and the
        // index's first page "0/1", whatever other parameters the link carries.
        const std::string key = std::to_string(quizId) + "/" + std::to_string(page);
        std::shared_ptr<const std::string> html =
            rendered.get(key,
                         [&]() -> std::shared_ptr<const std::string>
                         {
                             BoardScope everyone;
                             everyone.quiz_id = quizId;
                             std::vector<BoardEntry> entries;
                             if (!context.storage->board(everyone, context.boardSize, entries))
                             {
                                 storageFailed = true;
                                 return nullptr;
                             }
                             if (page > pagesFor(entries.size()))
                                 return nullptr;
                             // The view only borrows the rows and the quiz; the finished page is a
                             // string of its own and outlives both.
                             const BoardView view{quiz, &entries, page};
                             if (quiz)
                                 return std::make_shared<const std::string>(quizBoardPage(view, site()));
                             std::vector<const CatalogQuiz*> list;
                             for (const auto& [id, q] : catalog->quizzes())
                                 if (released(q))
                                     list.push_back(&q);
                             return std::make_shared<const std::string>(boardsIndexPage(list, view, site()));
                         });
        // Must come before the test of `html`, which is null in this case as well and would turn
        // an outage into a 404.
        if (storageFailed)
            return failed(req, res);
        if (!html)
            return notFound(req, res, "no such page of a board");
        send(req, res, html, kHtml, kBoardCaching);
        context.note(quizId > 0 ? "board page, quiz " + std::to_string(quizId) : "boards page");
    }
};
} // namespace

bool validPublicUrl(const std::string& url, bool pathAllowed)
{
    std::size_t at = 0;
    if (url.rfind("https://", 0) == 0)
        at = 8;
    else if (url.rfind("http://", 0) == 0)
        at = 7;
    else
        return false;
    const std::size_t hostEnd = std::min(url.find('/', at), url.size());
    if (hostEnd == at || url.size() > 2048)
        return false;
    for (std::size_t i = at; i < url.size(); ++i)
    {
        // Unsigned, so bytes above 0x7F compare as large values and isalnum gets an argument it
        // accepts.
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' ||
            c == '#' || c == '`')
            return false;
        const bool inHost = i < hostEnd;
        // Colon and brackets let through a port and an IPv6 host such as "[::1]:8080"; '@' and '?'
        // are refused in the host.
        if (inHost && !(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return false;
    }
    return pathAllowed || hostEnd == url.size() || url.substr(hostEnd) == "/";
}

// Accepts the same shape as the result route's pattern in installPages; change both together, or
// resultUrl hands out links that route does not match.
bool validShareToken(const std::string& token)
{
    if (token.size() != 32)
        return false;
    for (const char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string resultUrl(const std::string& publicUrl, const std::string& token)
{
    if (publicUrl.empty() || !validShareToken(token))
        return {};
    return SiteAddresses{publicUrl, ""}.result(token);
}

void installPages(httplib::Server& server, PagesContext context)
{
    // Each handler that needs the routes holds a copy of this pointer, so they live as long as the
    // server keeps its handlers.
    auto routes = std::make_shared<Routes>();
    routes->context = std::move(context);
    // The library tries patterns in the order they were registered and takes the first match, so
    // the exact patterns must stay ahead of the catch-alls "/results/.*" and "/boards/.+".
    server.Get("/results/([0-9a-f]{32})",
               [routes](const httplib::Request& req, httplib::Response& res) { routes->result(req, res); });
    server.Get("/results/.*",
               [routes](const httplib::Request& req, httplib::Response& res)
               { routes->notFound(req, res, "no such result"); });
    server.Get("/boards/",
               [routes](const httplib::Request& req, httplib::Response& res) { routes->board(req, res, 0); });
    // At most nine digits, so the largest is 999999999 and std::stoi cannot overflow an int.
    // "/boards/0" and "/boards/007" do not match and fall to the 404 below, which keeps 0 for the
    // index.
    server.Get("/boards/([1-9][0-9]{0,8})",
               [routes](const httplib::Request& req, httplib::Response& res)
               { routes->board(req, res, std::stoi(req.matches[1])); });
    server.Get("/boards/.+",
               [routes](const httplib::Request& req, httplib::Response& res)
               { routes->notFound(req, res, "no such board"); });
    server.Get("/boards",
               [](const httplib::Request&, httplib::Response& res)
               {
                   res.status = 301;
                   res.set_header("Location", "/boards/");
               });
    server.Get(kStylesheetPath,
               [routes](const httplib::Request& req, httplib::Response& res)
               {
                   // Made once, on the first request, and shared by later ones; the language makes
                   // this initialisation thread-safe.
                   static const auto css = std::make_shared<const std::string>(stylesheet());
                   routes->send(req, res, css, "text/css; charset=utf-8", kStyleCaching);
               });
}
} // namespace quizserver::pages
