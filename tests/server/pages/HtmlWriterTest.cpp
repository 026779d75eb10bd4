// The writer that keeps every player's text inert in the public pages.
#include "server/pages/HtmlWriter.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
struct Escape
{
    std::string in;
    std::string out;
};
class HtmlEscaping : public testing::TestWithParam<Escape>
{
};

TEST_P(HtmlEscaping, LeavesNoMarkupQuoteOrDirectionChangeActive)
{
    EXPECT_EQ(quizserver::pages::escapeText(GetParam().in), GetParam().out);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pages, HtmlEscaping, testing::Values(
    Escape{"Alex", "Alex"},
    Escape{"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    Escape{"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
    Escape{"O'Brien & Sons", "O&#39;Brien &amp; Sons"},
    Escape{"&lt;already&gt;", "&amp;lt;already&amp;gt;"},                       // escaped once more, shown as typed
    Escape{"a\u202Eevil\u202C b\u2066c\u2069", "aevil bc"},                     // overrides and isolates dropped
    Escape{"\u05e9\u05dc\u05d5\u05dd\u200f 7", "\u05e9\u05dc\u05d5\u05dd\u200f 7"},   // a right-to-left mark stays
    Escape{"line\nbreak\ttab\r\x01\x7f\u0085\u2028end", "line break tab     end"},
    Escape{"bad \xff\xc0\xaf utf8 \xed\xa0\x80!", "bad \uFFFD\uFFFD\uFFFD utf8 \uFFFD\uFFFD\uFFFD!"},
    Escape{"cut at the end \xe2\x82", "cut at the end \uFFFD\uFFFD"},
    // Every script of the game's names test passes as it is, joiners and marks included.
    Escape{"Ольга Ελένη محمد נועה देवनागरी สมชาย 王小明 さくら 김민준 👩‍👩‍👧 Zoë",
           "Ольга Ελένη محمد נועה देवनागरी สมชาย 王小明 さくら 김민준 👩‍👩‍👧 Zoë"}));
// clang-format on

} // namespace
