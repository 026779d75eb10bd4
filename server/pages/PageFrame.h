#pragma once

#include <string>
#include <vector>

namespace quizserver::pages
{
// What a link preview reads from a page (Open Graph and Twitter card tags); empty fields are left out.
struct Preview
{
    std::string title;
    std::string description;
    std::string url;   // the page's own address, absolute
    std::string image; // absolute; "" shows no picture
};

// A whole page around `body` (already escaped markup): the title, the preview tags, the one
// stylesheet and the site's header and footer. `playUrl` is where the game plays in a browser.
[[nodiscard]] std::string framePage(const std::string& title,
                                    const Preview& preview,
                                    const std::string& body,
                                    const std::string& playUrl);

// The stylesheet every page links to, at kStylesheetPath.
[[nodiscard]] const std::string& stylesheet();
constexpr const char* kStylesheetPath = "/pages.css";

// The game's score as its screens write it: `digits` wide, filled with zeros, a longer one whole.
[[nodiscard]] std::string zeroPadded(long long value, int digits);
// "3 January 2027", in UTC.
[[nodiscard]] std::string dateOf(long long secondsSince1970);
// A board's name for a player who never showed one, as the game's boards show it.
[[nodiscard]] std::string shownName(const std::string& displayName, long long playerId);
} // namespace quizserver::pages
