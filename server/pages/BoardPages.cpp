/*
 * Builds the leaderboard pages as HTML strings from entries already in board order. The two public
 * page functions write their own headings, share the helpers for the rows, the page links and the
 * player count, then hand the finished body and a Preview to framePage(). Nothing is kept between
 * calls, and the entries pointer of a view must be set, since it is followed without a test.
 */
#include "server/pages/BoardPages.h"

#include "server/pages/HtmlWriter.h"
#include "server/pages/PageFrame.h"

#include <algorithm>

namespace quizserver::pages
{
namespace
{
void writeRows(HtmlWriter& w, const BoardView& view, const std::string& caption)
{
    const std::vector<BoardEntry>& entries = *view.entries;
    if (entries.empty())
    {
        w.raw("<p class=\"empty\">Nobody is on this board yet.</p>\n");
        return;
    }
    // The same flag governs the heading cell and the cell in each row, so the columns stay
    // aligned. The overall board has no single question count to show a score against.
    const bool oneQuiz = view.quiz != nullptr;
    w.raw("<table>\n<caption>").text(caption).raw("</caption>\n");
    w.raw("<thead><tr><th scope=\"col\" class=\"num\">Rank</th><th scope=\"col\">Player</th>"
          "<th scope=\"col\" class=\"num\">Score</th>");
    if (oneQuiz)
        w.raw("<th scope=\"col\" class=\"num\">Right</th>");
    w.raw("</tr></thead>\n<tbody>\n");
    // With 120 entries, page 3 runs from index 100 up to 120 and shows ranks 101 to 120. A page
    // past the end, such as 4, starts at 150 and leaves the table body without rows.
    const std::size_t from = static_cast<std::size_t>(view.page - 1) * kRowsPerPage;
    const std::size_t to = std::min(entries.size(), from + kRowsPerPage);
    for (std::size_t i = from; i < to; ++i)
    {
        const BoardEntry& e = entries[i];
        // Numbered by place in the list, as the game's boards number their rows: equal scores keep
        // the order in which they were reached, and each row has a number of its own.
        w.raw("<tr><td class=\"num\">").text(std::to_string(i + 1)).raw(".</td><td class=\"name\">");
        w.playerText(shownName(e.display_name, e.player_id)).raw("</td><td class=\"num\">");
        w.text(zeroPadded(e.score, 7)).raw("</td>");
        if (oneQuiz)
            w.raw("<td class=\"num\">")
                .text(std::to_string(e.correct_answers) + "/" + std::to_string(view.quiz->questionsPlayed()))
                .raw("</td>");
        w.raw("</tr>\n");
    }
    w.raw("</tbody>\n</table>\n");
}

void writePageLinks(HtmlWriter& w, const BoardView& view, const std::string& path)
{
    // A board that fits on one page gets no links.
    const int pages = pagesFor(view.entries->size());
    if (pages <= 1)
        return;
    w.raw("<nav class=\"pages\" aria-label=\"Pages of the board\">");
    for (int p = 1; p <= pages; ++p)
    {
        // The label gives the ranks a page covers, cut at the last entry: for 120 entries the
        // third reads 101-120, not 101-150.
        const std::string label = std::to_string((p - 1) * kRowsPerPage + 1) + "-" +
                                  std::to_string(std::min<std::size_t>(
                                      view.entries->size(), static_cast<std::size_t>(p) * kRowsPerPage));
        // The page being shown is plain text, not a link. Page 1 links to the bare path, so the
        // first page has one address, the same form the preview address takes.
        if (p == view.page)
            w.raw("<span aria-current=\"page\">").text(label).raw("</span>");
        else
            w.raw("<a")
                .attribute("href", p == 1 ? path : path + "?page=" + std::to_string(p))
                .raw(">")
                .text(label)
                .raw("</a>");
    }
    w.raw("</nav>\n");
}

std::string playersLine(const std::vector<BoardEntry>& entries)
{
    if (entries.empty())
        return "No players yet";
    // The total is read from the first entry, which is why the empty list returns earlier. A list
    // of 250 with a total of 1200 gives "Top 250 of 1200 players"; a total of 1 takes the
    // singular.
    const long long of = entries.front().of;
    return "Top " + std::to_string(entries.size()) + " of " + std::to_string(of) +
           (of == 1 ? " player" : " players");
}
} // namespace

int pagesFor(std::size_t rows)
{
    // Division rounded up: 50 rows give 99 / 50 = 1 page and 51 give 100 / 50 = 2. No rows give 49
    // / 50 = 0, which max() raises to 1.
    return std::max(1, static_cast<int>((rows + kRowsPerPage - 1) / kRowsPerPage));
}

std::string quizBoardPage(const BoardView& view, const SiteAddresses& site)
{
    const CatalogQuiz& quiz = *view.quiz;
    const std::string path = "/boards/" + std::to_string(quiz.id);
    HtmlWriter w;
    w.raw("<p class=\"kind\">").text(kindOf(quiz)).raw("</p>\n<h1>").text(quiz.name).raw("</h1>\n<p>");
    w.text(playersLine(*view.entries)).raw("</p>\n");
    writeRows(w, view, quiz.name + " leaderboard");
    writePageLinks(w, view, path);
    w.raw("<p><a class=\"button\"").attribute("href", site.play()).raw(">Play the quiz</a></p>\n");

    // The preview holds plain text, names included. framePage() escapes it when writing the tags;
    // escaping here as well would show readers the references themselves.
    Preview preview;
    preview.title = quiz.name + " leaderboard";
    preview.description = kindOf(quiz) + " of Tarncup Ridizoro Quiz: " + playersLine(*view.entries) + ".";
    // The leader is named only when there is one, as front() on an empty vector is undefined.
    if (!view.entries->empty())
        preview.description +=
            " Leading: " + shownName(view.entries->front().display_name, view.entries->front().player_id) +
            " with " + zeroPadded(view.entries->front().score, 7) + ".";
    preview.url = site.board(quiz.id) + (view.page > 1 ? "?page=" + std::to_string(view.page) : "");
    preview.image = site.imageUrl;
    return framePage(quiz.name + " leaderboard - Tarncup Ridizoro Quiz", preview, w.html(), site.play());
}

std::string boardsIndexPage(const std::vector<const CatalogQuiz*>& released,
                            const BoardView& overall,
                            const SiteAddresses& site)
{
    HtmlWriter w;
    w.raw("<h1>Leaderboards</h1>\n");
    // The false pass comes first and puts the warm-up stages above the shootouts. Within a group
    // the quizzes keep the order of the released list, and a group with none gets no heading.
    for (const bool shootouts : {false, true})
    {
        std::vector<const CatalogQuiz*> group;
        for (const CatalogQuiz* q : released)
            if (q->shootout == shootouts)
                group.push_back(q);
        if (group.empty())
            continue;
        w.raw("<h2>").text(shootouts ? "Shootouts" : "Warm-up stages").raw("</h2>\n<ul class=\"quizzes\">\n");
        for (const CatalogQuiz* q : group)
        {
            w.raw("<li><a").attribute("href", "/boards/" + std::to_string(q->id)).raw(">").text(q->name);
            w.raw("</a></li>\n");
        }
        w.raw("</ul>\n");
    }
    w.raw("<h2>Overall</h2>\n<p>")
        .text(playersLine(*overall.entries))
        .raw(", by their total over all quizzes.</p>\n");
    writeRows(w, overall, "Overall leaderboard");
    writePageLinks(w, overall, "/boards/");

    Preview preview;
    preview.title = "Tarncup Ridizoro Quiz leaderboards";
    preview.description = "The top players of every quiz and overall. " + playersLine(*overall.entries) + ".";
    preview.url = site.base + "/boards/" + (overall.page > 1 ? "?page=" + std::to_string(overall.page) : "");
    preview.image = site.imageUrl;
    return framePage("Leaderboards - Tarncup Ridizoro Quiz", preview, w.html(), site.play());
}
} // namespace quizserver::pages
