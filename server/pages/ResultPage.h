#pragma once

#include "server/Catalog.h"
#include "server/Storage.h"

#include <string>

namespace quizserver::pages
{
// The addresses a page links to, all absolute under the server's public address.
struct SiteAddresses
{
    std::string base;     // "https://quiz.example.org", no trailing '/'
    std::string imageUrl; // the preview picture; "" for none
    [[nodiscard]] std::string play() const { return base + "/play/"; }
    [[nodiscard]] std::string board(int quizId) const { return base + "/boards/" + std::to_string(quizId); }
    [[nodiscard]] std::string result(const std::string& token) const { return base + "/results/" + token; }
};

// The public page of one shared result: the quiz's name and kind, the score as the result card
// writes it, the answers right, the rank on the quiz's board and how many are on it, the player's
// name as the boards show it and the day it was played, with links to the board and to play.
[[nodiscard]] std::string resultPage(const SharedResult& result,
                                     const CatalogQuiz& quiz,
                                     const std::string& token,
                                     const SiteAddresses& site);

// The page for an address that names nothing the server shows.
[[nodiscard]] std::string notFoundPage(const SiteAddresses& site);

// "Stage 3" or "Shootout".
[[nodiscard]] std::string kindOf(const CatalogQuiz& quiz);
} // namespace quizserver::pages
