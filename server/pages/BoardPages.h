#pragma once

#include "server/Catalog.h"
#include "server/Storage.h"
#include "server/pages/ResultPage.h"

#include <string>
#include <vector>

namespace quizserver::pages
{
// A board's rows come in pages of this many; the top 250 make five.
constexpr int kRowsPerPage = 50;

// One page of a board: `entries` is the whole top (one row per player, in the board's order, equal
// scores in the order they were reached) and `page` counts from 1. Rows show the place in the list,
// as the game numbers its rows, the name as the game's boards show it, the score in the game's seven
// digits and, for one quiz, the answers right; never a device token, a Facebook id or a picture.
// `quiz` is null for the overall board.
struct BoardView
{
    const CatalogQuiz* quiz = nullptr;
    const std::vector<BoardEntry>* entries = nullptr;
    int page = 1;
};

// The number of pages `rows` entries fill (at least one, for an empty board).
[[nodiscard]] int pagesFor(std::size_t rows);

// `/boards/<quiz>`: the board of one quiz.
[[nodiscard]] std::string quizBoardPage(const BoardView& view, const SiteAddresses& site);

// `/boards/`: the released quizzes, stages then shootouts, and the overall board.
[[nodiscard]] std::string boardsIndexPage(const std::vector<const CatalogQuiz*>& released,
                                          const BoardView& overall,
                                          const SiteAddresses& site);
} // namespace quizserver::pages
