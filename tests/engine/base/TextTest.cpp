/*
 * Checks how text is counted as UTF-8 and made fit for a log, by utf8Length, printable, its
 * bounded form printablePrefix, and log, which hands a sink one finished line. The tables spell
 * bytes as hex escapes, so a row shows exactly what goes in and what comes out. They go from
 * counting to the full set of escapes and then to cutting at a limit; the last test sends control
 * characters through log itself.
 */
#include "engine/base/Text.h"

#include "engine/base/Log.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace
{
struct Utf8Case
{
    std::string text;
    // Empty means the text is refused as malformed, which is not the same as the 0 of an empty
    // text. The row with c3 a1 has six bytes and counts 5.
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
    // The explicit length 5 carries the NUL in the middle; made from the bare literal, the string
    // would end after Al.
    EXPECT_EQ(engine::printable(std::string("Al\0ex", 5)), "Al\\0ex");
    EXPECT_EQ(engine::printable("\x1b[31mred\r\n\t\x7f"), "\\x1b[31mred\\r\\n\\t\\x7f");
    // A whole two-byte character stays as it is, while 0xff, which cannot occur in UTF-8, is
    // written out as a byte.
    EXPECT_EQ(engine::printable("Tom\xc3\xa1s \xff"), "Tom\xc3\xa1s \\xff");
}

struct LogFormCase
{
    const char* why;
    // Literals in the table are split where a hex digit follows a hex escape, as after \xaa and
    // before a; unsplit, the escape would take in that letter too.
    std::string text;
    std::string form;
};
// GoogleTest finds this through the argument's namespace and prints the row's reason instead of a
// dump of its members.
void PrintTo(const LogFormCase& c, std::ostream* os)
{
    *os << c.why;
}
class LogForm : public testing::TestWithParam<LogFormCase>
{
};

// A player's name, a path or a server's answer in a log line reads as typed, and nothing in it can
// start a line, colour the terminal or turn the rest of the line around.
TEST_P(LogForm, KeepsLettersOfEveryScriptAndEscapesWhatCouldForgeOrReorderALine)
{
    EXPECT_EQ(engine::printable(GetParam().text), GetParam().form);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Text, LogForm, testing::Values(
    LogFormCase{"Latin with accents",        "Tom\xc3\xa1s M\xc3\xbcller",            "Tom\xc3\xa1s M\xc3\xbcller"},
    LogFormCase{"Cyrillic and Greek",        "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xce\x9d\xce\xaf\xce\xba\xce\xbf\xcf\x82", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xce\x9d\xce\xaf\xce\xba\xce\xbf\xcf\x82"},
    LogFormCase{"Arabic and Hebrew",         "\xd9\x85\xd8\xad\xd9\x85\xd8\xaf \xd7\x93\xd7\x95\xd7\x93", "\xd9\x85\xd8\xad\xd9\x85\xd8\xaf \xd7\x93\xd7\x95\xd7\x93"},
    LogFormCase{"Chinese, Devanagari, a ball", "\xe7\x8e\x8b\xe8\x8a\xb3 \xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\x9c \xe2\x9a\xbd\xf0\x9f\x8f\x86", "\xe7\x8e\x8b\xe8\x8a\xb3 \xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\x9c \xe2\x9a\xbd\xf0\x9f\x8f\x86"},
    LogFormCase{"a right-to-left override",  "photo\xe2\x80\xaegpj.exe",             "photo\\u{202E}gpj.exe"},
    LogFormCase{"embeddings and isolates",   "\xe2\x80\xaa" "a\xe2\x80\xac" "b\xe2\x81\xa7" "c\xe2\x81\xa9", "\\u{202A}a\\u{202C}b\\u{2067}c\\u{2069}"},
    LogFormCase{"marks that hide",           "a\xd8\x9c\xe2\x80\x8b\xe2\x80\x8e\xe2\x80\x8f\xe2\x81\xa0\xef\xbb\xbf" "b", "a\\u{061C}\\u{200B}\\u{200E}\\u{200F}\\u{2060}\\u{FEFF}b"},
    LogFormCase{"joiners that spell names",  "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
    LogFormCase{"their neighbours are kept", "\xd8\x9b\xe2\x80\x8a\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa", "\xd8\x9b\xe2\x80\x8a\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa"},
    LogFormCase{"Unicode line breaks",       "one\xe2\x80\xa8two\xe2\x80\xa9three",    "one\\u{2028}two\\u{2029}three"},
    LogFormCase{"CR and LF",                 "a\r\nforged line",                     "a\\r\\nforged line"},
    LogFormCase{"ESC and the other C0",      "\x1b[31mred\x07\t\x7f",                 "\\x1b[31mred\\x07\\t\\x7f"},
    LogFormCase{"C1 controls (NEL, CSI)",    "a\xc2\x85" "b\xc2\x9b" "31m",               "a\\u{0085}b\\u{009B}31m"},
    LogFormCase{"overlong forms",            "\xc0\xaf\xe0\x80\xaf\xc0\x80",            "\\xc0\\xaf\\xe0\\x80\\xaf\\xc0\\x80"},
    LogFormCase{"a sequence cut short",      "\xe2\x82" "x\xf0\x9f\x8f",              "\\xe2\\x82x\\xf0\\x9f\\x8f"},
    LogFormCase{"a lone surrogate in UTF-8", "\xed\xa0\x80z",                      "\\xed\\xa0\\x80z"},
    LogFormCase{"beyond U+10FFFF, stray bytes", "\xf4\x90\x80\x80\x80\xff",         "\\xf4\\x90\\x80\\x80\\x80\\xff"}));
// clang-format on

struct PrefixCase
{
    const char* why;
    std::string text;
    // Counts bytes of output, escapes included, while consumed counts bytes of input. For ab, a
    // newline and cd, a limit of 3 has no room for the two characters of \n, so ab goes out and 2
    // is consumed; a limit of 4 lets the escape in and consumes 3.
    std::size_t limit;
    std::string form;
    std::size_t consumed;
};

// A bound on a log field cuts between characters and escapes, never inside one, and tells how much
// of the text went in.
TEST(LogFormBound, ABoundCutsBetweenCharactersAndEscapesAndSaysHowMuchWentIn)
{
    // clang-format off
    const std::vector<PrefixCase> cases{
        {"all of it fits",           "abc",               3, "abc",          3},
        {"plain text",               "abcdef",            4, "abcd",         4},
        {"not half an escape",       "ab\ncd",            3, "ab",           2},
        {"the whole escape",         "ab\ncd",            4, "ab\\n",        3},
        {"not half a letter",        "a\xc3\xa9",         2, "a",            1},
        {"not half a code escape",   "a\xe2\x80\xae",     8, "a",            1},
        {"the code escape fits",     "a\xe2\x80\xae",     9, "a\\u{202E}",   4},
        {"nothing",                  "",                  5, "",             0},
    };
    // clang-format on
    for (const PrefixCase& c : cases)
    {
        const engine::PrintablePrefix prefix = engine::printablePrefix(c.text, c.limit);
        EXPECT_EQ(prefix.text, c.form) << c.why;
        EXPECT_EQ(prefix.consumed, c.consumed) << c.why;
    }
}

// A first name or an address with ESC or a newline in it once forged log lines and drove the
// terminal.
TEST(Log, EveryCallIsOnePrintableLine)
{
    std::vector<std::string> lines;
    engine::LogSink old = engine::setLogSink([&](const std::string& line) { lines.push_back(line); });
    engine::log("Development Facebook as %s", "Al\x1b[2J\nfake line");
    engine::log("invalid quiz server URL %s", "http://a/\r\nInjected");
    // Put back before the first ASSERT, which returns from the test on failure: the sink holds a
    // reference to the local lines.
    engine::setLogSink(old);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Development Facebook as Al\\x1b[2J\\nfake line");
    EXPECT_EQ(lines[1], "invalid quiz server URL http://a/\\r\\nInjected");
}

} // namespace
