#include "engine/base/Text.h"

#include "engine/base/Log.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
struct Utf8Case
{
    std::string text;
    std::optional<std::size_t> length;
};

class Utf8LengthTest : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8LengthTest, CountsCharactersOrRefusesTheText)
{
    EXPECT_EQ(engine::utf8Length(GetParam().text), GetParam().length);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Text, Utf8LengthTest, testing::Values(
    Utf8Case{"",                         0},
    Utf8Case{"Alex",                     4},
    Utf8Case{"Tom\xc3\xa1s",             5},  // one character of two bytes
    Utf8Case{"\xe2\x82\xac\xf0\x9f\x8f\x86", 2},  // three and four bytes
    Utf8Case{"\xff",                     std::nullopt},
    Utf8Case{"ab\x80",                   std::nullopt},  // a continuation byte on its own
    Utf8Case{"\xe2\x82",                 std::nullopt},  // cut short
    Utf8Case{"\xc0\xaf",                 std::nullopt},  // overlong '/'
    Utf8Case{"\xed\xa0\x80",             std::nullopt},  // a surrogate
    Utf8Case{"\xf4\x90\x80\x80",         std::nullopt})); // beyond U+10FFFF
// clang-format on

TEST(Text, PrintableWritesOutControlCharactersOnly)
{
    EXPECT_EQ(engine::printable(std::string("Al\0ex", 5)), "Al\\0ex");
    EXPECT_EQ(engine::printable("\x1b[31mred\r\n\t\x7f"), "\\x1b[31mred\\r\\n\\t\\x7f");
    EXPECT_EQ(engine::printable("Tom\xc3\xa1s \xff"), "Tom\xc3\xa1s \xff");
}

// A first name or an address with ESC or a newline in it once forged log lines and drove the
// terminal.
TEST(Log, EveryCallIsOnePrintableLine)
{
    std::vector<std::string> lines;
    engine::LogSink old = engine::setLogSink([&](const std::string& line) { lines.push_back(line); });
    engine::log("Development Facebook as %s", "Al\x1b[2J\nfake line");
    engine::log("invalid quiz server URL %s", "http://a/\r\nInjected");
    engine::setLogSink(old);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Development Facebook as Al\\x1b[2J\\nfake line");
    EXPECT_EQ(lines[1], "invalid quiz server URL http://a/\\r\\nInjected");
}

} // namespace
