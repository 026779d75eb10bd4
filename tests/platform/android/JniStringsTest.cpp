/*
 * Compares two converters between UTF-8 and UTF-16 with tables of expected strings. Well-formed
 * text must come through unchanged in both directions, while malformed input in either encoding
 * must turn into U+FFFD instead of being dropped. Each table row runs as a test of its own.
 */
#include "platform/android/JniStrings.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace std::string_literals;

struct Text
{
    // A row with a NUL inside needs the s suffix on its literals: built from a plain literal, the
    // string would end at the NUL and a\0b would be tested as a.
    std::string utf8;
    std::u16string utf16;
};

class JniStringsRoundTrip : public testing::TestWithParam<Text>
{
};

TEST_P(JniStringsRoundTrip, WellFormedTextConvertsExactlyBothWays)
{
    EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(JniStrings, JniStringsRoundTrip, testing::Values(
    Text{"",                                   u""},
    Text{"Cup Final now available!",           u"Cup Final now available!"},
    Text{"a\0b"s,                              u"a\0b"s},              // modified UTF-8 would write C0 80
    Text{"\xC3\xA9\xE2\x9A\xBD",               u"\u00e9\u26bd"},       // two and three bytes
    Text{"\xF0\x9F\x8F\x86",                   u"\U0001F3C6"},         // beyond the BMP: a surrogate pair
    Text{"\xF4\x8F\xBF\xBF",                   u"\U0010FFFF"},         // the last code point
    Text{"\xEF\xBF\xBF",                       u"\uFFFF"}));
// clang-format on

struct Broken
{
    std::string utf8;
    std::u16string utf16;
    const char* why;
};

class JniStringsRepair : public testing::TestWithParam<Broken>
{
};

TEST_P(JniStringsRepair, IllFormedUtf8BecomesReplacementCharacters)
{
    // Each byte of a bad sequence gets its own U+FFFD: E2 9A cut off at the end gives two, F4 90
    // 80 80 gives four.
    EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16) << GetParam().why;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(JniStrings, JniStringsRepair, testing::Values(
    Broken{"a\x80z",             u"a\uFFFDz",             "a stray continuation byte"},
    Broken{"\xC0\x80",           u"\uFFFD\uFFFD",         "modified UTF-8's NUL is not UTF-8"},
    Broken{"\xE0\x80\xAF",       u"\uFFFD\uFFFD\uFFFD",   "an overlong form"},
    Broken{"\xED\xA0\x80",       u"\uFFFD\uFFFD\uFFFD",   "an encoded surrogate (CESU-8)"},
    Broken{"\xF4\x90\x80\x80",   u"\uFFFD\uFFFD\uFFFD\uFFFD", "beyond U+10FFFF"},
    Broken{"ok\xE2\x9A",         u"ok\uFFFD\uFFFD",       "cut off at the end"}));
// clang-format on

TEST(JniStrings, UnpairedSurrogatesFromJavaBecomeReplacementCharacters)
{
    // The z also ends the hex escape, which takes in every hex digit that follows. EF BF BD is
    // U+FFFD in UTF-8.
    EXPECT_EQ(utf16ToUtf8(u"a\xD83Cz"), "a\xEF\xBF\xBDz");               // a high surrogate alone
    EXPECT_EQ(utf16ToUtf8(u"\xDFC6\xD83C"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // low before high
}
} // namespace
