/*
 * Builds the page of one shared result and the page for addresses that show nothing. Both write
 * their markup into an HtmlWriter and hand it to framePage, which puts the site's frame around it;
 * neither reads storage, so the caller looks everything up first.
 */
#include "server/pages/ResultPage.h"

#include "server/RankLabel.h"
#include "server/pages/HtmlWriter.h"
#include "server/pages/PageFrame.h"

namespace quizserver::pages
{
// A shootout is named as such whatever its stage number says.
std::string kindOf(const CatalogQuiz& quiz)
{
    return quiz.shootout ? "Shootout" : "Stage " + std::to_string(quiz.stage);
}

// Formats name, score, answers and rank once and uses the same strings in the card and in the link
// preview, so the two cannot disagree.
std::string resultPage(const SharedResult& result,
                       const CatalogQuiz& quiz,
                       const std::string& token,
                       const SiteAddresses& site)
{
    const std::string name = shownName(result.display_name, result.player_id);
    // Eight digits wide: 12345 becomes "00012345", and a score of nine digits is written whole.
    const std::string score = zeroPadded(result.score, 8);
    const std::string right =
        std::to_string(result.correct_answers) + " of " + std::to_string(quiz.questionsPlayed());
    const std::string rank = rankLabel(result.rank, result.of);

    HtmlWriter w;
    // Fixed markup goes in through raw, values through text, playerText or attribute; a value must
    // not be passed to raw, since framePage takes the body as finished markup.
    w.raw("<article class=\"card\">\n<p class=\"kind\">").text(kindOf(quiz)).raw("</p>\n<h1>");
    w.text(quiz.name).raw("</h1>\n<p class=\"player\">").playerText(name).raw(" scored</p>\n");
    w.raw("<p class=\"score\">").text(score).raw("</p>\n<dl class=\"facts\">\n");
    w.raw("<dt>Answered right</dt><dd>").text(right).raw("</dd>\n");
    w.raw("<dt>Rank</dt><dd>").text(rank).raw("</dd>\n");
    w.raw("<dt>Played on</dt><dd>").text(dateOf(result.stored_at)).raw("</dd>\n</dl>\n");
    w.raw("<div class=\"actions\"><a class=\"button\"").attribute("href", site.play());
    w.raw(">Play the quiz</a> <a class=\"button quiet\"").attribute("href", site.board(quiz.id));
    w.raw(">See the leaderboard</a></div>\n</article>\n");

    Preview preview;
    // Plain text rather than markup, like the page title; the writer is not involved.
    preview.title = name + " scored " + score + " in " + quiz.name;
    preview.description = kindOf(quiz) + ": " + right + " answered right, ranked " + rank +
                          ". Can you beat that? Tarncup Ridizoro Quiz";
    preview.url = site.result(token);
    preview.image = site.imageUrl;
    return framePage(quiz.name + ": " + score + " - Tarncup Ridizoro Quiz", preview, w.html(), site.play());
}

std::string notFoundPage(const SiteAddresses& site)
{
    HtmlWriter w;
    w.raw("<article class=\"card\">\n<h1>Nothing to see here</h1>\n<p>There is no result or board at this "
          "address. It may not be on the boards yet.</p>\n<div class=\"actions\"><a class=\"button\"")
        .attribute("href", site.play())
        .raw(">Play the quiz</a> <a class=\"button quiet\" href=\"/boards/\">All leaderboards</a></div>\n"
             "</article>\n");
    // The empty Preview leaves out the preview tags, so a dead link shows no card.
    return framePage("Not found - Tarncup Ridizoro Quiz", Preview{}, w.html(), site.play());
}
} // namespace quizserver::pages
