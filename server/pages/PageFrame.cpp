/*
 * Supplies what the pages have in common: the document around a body, the stylesheet, and the
 * forms in which scores, dates and names are shown. framePage() writes the head from the title and
 * preview through meta(), which leaves out tags without a usable value, then places the body
 * between a fixed header and footer. The functions keep no changing state, so pages can be built
 * on several threads at once.
 */
#include "server/pages/PageFrame.h"

#include "server/pages/HtmlWriter.h"

#include <ctime>

namespace quizserver::pages
{
namespace
{
// Writes one meta tag, or nothing for an empty value. `kind` is the attribute that carries the
// key: "property" for the og: keys, "name" for the others.
void meta(HtmlWriter& w, const char* kind, const char* key, const std::string& value)
{
    if (value.empty())
        return;
    // A preview follows only absolute addresses; a server with no public address gives none.
    const std::string k = key;
    // rfind() with position 0 tests only the start of the string, so it acts as a prefix check. An
    // address such as "/boards/3" fails it and the tag is left out, while titles and descriptions
    // are not tested.
    if ((k == "og:url" || k == "og:image" || k == "twitter:image") && value.rfind("http", 0) != 0)
        return;
    w.raw("<meta").attribute(kind, key).attribute("content", value).raw(">\n");
}
} // namespace

// The title and the preview are expected as plain text and are escaped here. The body is the
// opposite: it must already be finished HTML, with its values escaped by the writer that built it.
std::string framePage(const std::string& title,
                      const Preview& preview,
                      const std::string& body,
                      const std::string& playUrl)
{
    HtmlWriter w;
    w.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>")
        .text(title)
        .raw("</title>\n");
    meta(w, "name", "description", preview.description);
    meta(w, "property", "og:site_name", "Tarncup Ridizoro Quiz");
    meta(w, "property", "og:type", "website");
    meta(w, "property", "og:title", preview.title);
    meta(w, "property", "og:description", preview.description);
    meta(w, "property", "og:url", preview.url);
    meta(w, "property", "og:image", preview.image);
    // The large card needs a picture to fill it; without an image the plain summary is asked for.
    meta(w, "name", "twitter:card", preview.image.empty() ? "summary" : "summary_large_image");
    meta(w, "name", "twitter:title", preview.title);
    meta(w, "name", "twitter:description", preview.description);
    meta(w, "name", "twitter:image", preview.image);
    // Follows the same prefix rule as og:url, so a page without an absolute address names no
    // canonical one.
    if (preview.url.rfind("http", 0) == 0)
        w.raw("<link rel=\"canonical\"").attribute("href", preview.url).raw(">\n");
    // An empty icon, so a browser does not ask for /favicon.ico and log its 404.
    w.raw("<link rel=\"icon\" href=\"data:,\">\n");
    w.raw("<link rel=\"stylesheet\"").attribute("href", kStylesheetPath).raw(">\n</head>\n<body>\n");
    w.raw("<header><a class=\"site\" href=\"/boards/\">Tarncup Ridizoro Quiz</a></header>\n<main>\n");
    // Written raw because it is markup already; text() would show its tags as words on the page.
    w.raw(body);
    w.raw("</main>\n<footer><a class=\"play\"").attribute("href", playUrl).raw(">Play in your browser</a>");
    w.raw(" <a href=\"/boards/\">All leaderboards</a></footer>\n</body>\n</html>\n");
    // Moves the string out instead of copying the page, which leaves the writer spent.
    return w.take();
}

// The text is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its class names are tied to those the page builders write, such as num, name and
// quizzes: renaming one on one side alone loses the styling.
const std::string& stylesheet()
{
    // Readable from a 360-pixel phone to a desktop: one column, at most 40em wide, the table's
    // numbers kept to their width and the name taking what is left (width 100% with max-width 0),
    // cut with an ellipsis rather than widening the row.
    static const std::string css = R"css(:root{color-scheme:light;--blue:#0b6fa4;--ink:#1b2630;--line:#d5dde3}
*{box-sizing:border-box}
body{margin:0;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif;color:var(--ink);background:#eef5f9}
header,footer{background:#0a3d62;color:#fff;padding:.75em 1em}
header a,footer a{color:#fff;font-weight:600}
footer{display:flex;flex-wrap:wrap;gap:1em;justify-content:center}
main{max-width:40em;margin:0 auto;padding:1em}
h1{font-size:1.5em;margin:.3em 0}
h2{font-size:1.15em;margin:1.2em 0 .4em}
a{color:var(--blue)}
.card{background:#fff;border-radius:.6em;padding:1em 1.25em;box-shadow:0 1px 3px rgba(0,0,0,.15)}
.kind{color:#44525e;margin:0}
.player{font-size:1.2em;margin:.6em 0 .2em;overflow-wrap:anywhere}
.score{font-size:2.4em;font-weight:700;letter-spacing:.04em;margin:0;font-variant-numeric:tabular-nums}
dl.facts{display:grid;grid-template-columns:auto 1fr;gap:.25em 1em;margin:.8em 0}
dl.facts dt{color:#44525e}
dl.facts dd{margin:0;font-weight:600}
.actions{display:flex;flex-wrap:wrap;gap:.6em;margin-top:1em}
.button{display:inline-block;padding:.55em 1em;border-radius:.4em;background:var(--blue);color:#fff;text-decoration:none;font-weight:600}
.button.quiet{background:#fff;color:var(--blue);border:1px solid var(--blue)}
table{width:100%;border-collapse:collapse;background:#fff}
th,td{padding:.4em .5em;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
th{font-size:.85em;color:#44525e}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
caption{text-align:left;font-weight:600;padding:.4em 0}
td.name{width:100%;max-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
ul.quizzes{list-style:none;padding:0;margin:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(9em,1fr));gap:.5em}
ul.quizzes a{display:block;background:#fff;padding:.5em .7em;border-radius:.4em}
nav.pages{display:flex;flex-wrap:wrap;gap:.4em;margin:1em 0}
nav.pages a,nav.pages span{padding:.3em .7em;border-radius:.3em;background:#fff}
nav.pages span[aria-current]{background:var(--blue);color:#fff}
.empty{color:#44525e}
)css";
    return css;
}

// Pads to at least `digits` characters and never cuts: with 7 digits, 1234 becomes "0001234" and
// 12345678 stays whole. Negative values are left alone, since the zeros would land before the
// minus sign.
std::string zeroPadded(long long value, int digits)
{
    std::string text = std::to_string(value);
    if (value >= 0 && static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// Gives the UTC date in English, whatever the server's time zone or locale: 0 becomes "1 January
// 1970".
std::string dateOf(long long secondsSince1970)
{
    static constexpr const char* kMonths[] = {"January",
                                              "February",
                                              "March",
                                              "April",
                                              "May",
                                              "June",
                                              "July",
                                              "August",
                                              "September",
                                              "October",
                                              "November",
                                              "December"};
    const std::time_t when = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    // The _r form fills the local struct, where gmtime() would use a buffer shared by all threads.
    gmtime_r(&when, &utc);
    // tm_mon counts from 0 and so indexes the month table directly; tm_year counts from 1900.
    return std::to_string(utc.tm_mday) + " " + kMonths[utc.tm_mon] + " " + std::to_string(utc.tm_year + 1900);
}

// A player without a name appears by number, as in "Player 42". The result is not escaped, so it
// has to go through the writer or a Preview before it reaches a page.
std::string shownName(const std::string& displayName, long long playerId)
{
    return displayName.empty() ? "Player " + std::to_string(playerId) : displayName;
}
} // namespace quizserver::pages
