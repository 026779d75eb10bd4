// The server's pure parts: rank texts, form reading, the limiter's buckets over a clock the test
// turns, and the development Facebook tokens.

#include "game/sync/ServerApi.h"
#include "server/FacebookResolver.h"
#include "server/Form.h"
#include "server/Log.h"
#include "server/RankLabel.h"
#include "server/UploadLimiter.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
struct OrdinalCase
{
    long long n;
    const char* text;
};
// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of OrdinalCase. Without it a failing case would be shown as the raw bytes of the
// struct, pointer included.
void PrintTo(const OrdinalCase& c, std::ostream* os)
{
    *os << c.n;
}
class Ordinals : public testing::TestWithParam<OrdinalCase>
{
};
TEST_P(Ordinals, ReadAsEnglish)
{
    EXPECT_EQ(quizserver::ordinal(GetParam().n), GetParam().text);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(RankLabel, Ordinals, testing::Values(
    OrdinalCase{1, "1st"}, OrdinalCase{2, "2nd"}, OrdinalCase{3, "3rd"}, OrdinalCase{4, "4th"},
    OrdinalCase{11, "11th"}, OrdinalCase{12, "12th"}, OrdinalCase{13, "13th"},  // the teens take "th"
    OrdinalCase{21, "21st"}, OrdinalCase{22, "22nd"}, OrdinalCase{23, "23rd"},
    OrdinalCase{101, "101st"}, OrdinalCase{111, "111th"}, OrdinalCase{112, "112th"},  // in every hundred
    OrdinalCase{1000, "1000th"}));
// clang-format on

TEST(RankLabel, NamesTheRankAndHowManyThereAre)
{
    EXPECT_EQ(quizserver::rankLabel(12, 340), "12th of 340");
    EXPECT_EQ(quizserver::rankLabel(1, 1), "1st of 1");
}

// One form text and its expected outcome. In the refused rows the last two members are
// placeholders that the test body does not read.
struct FormCase
{
    const char* text;
    bool ok;
    const char* field; // the field looked at when ok
    const char* value;
};
// The quotes make a leading or trailing space in the text visible in a failure message.
void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}
class FormReading : public testing::TestWithParam<FormCase>
{
};
TEST_P(FormReading, DecodesOrRefuses)
{
    std::map<std::string, std::string> fields;
    std::string error;
    const bool ok = quizserver::parseForm(GetParam().text, fields, error);
    // A wrong verdict ends the test here, so the branch below can rely on `ok` being the expected
    // one. The parser's own reason is printed when a text that should parse was refused.
    ASSERT_EQ(ok, GetParam().ok) << error;
    if (ok)
        EXPECT_EQ(fields[GetParam().field], GetParam().value);
    else
        EXPECT_FALSE(error.empty());
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Form, FormReading, testing::Values(
    FormCase{"a=1&b=x%26y%3Dz", true, "b", "x&y=z"},        // an escaped '&' stays inside its value
    FormCase{"quiz%5Bid%5D=3", true, "quiz[id]", "3"},       // names are decoded too
    FormCase{"a=two+words%21", true, "a", "two words!"},
    FormCase{"a=1&&b=2&", true, "b", "2"},                  // empty pieces are skipped
    FormCase{"a=", true, "a", ""},
    FormCase{"a=1&a=2", false, "", ""},                      // one field, two meanings
    FormCase{"a=%4", false, "", ""},                         // escape cut short
    FormCase{"a=%zz", false, "", ""},
    FormCase{"justaname", false, "", ""},
    FormCase{"=1", false, "", ""}));
// clang-format on

TEST(Form, ReadsBackEveryByteTheGameEncodes)
{
    // Holds the 255 byte values from 1 to 255, among them '&', '=', '%' and '+', which mean
    // something to the parser and would split or change the token if the game left them unescaped.
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    std::map<std::string, std::string> fields;
    std::string error;
    // The second field after the token shows that the value ends where it should and swallows
    // nothing that follows.
    ASSERT_TRUE(quizserver::parseForm("token=" + ServerApi::formValue(all) + "&x=1", fields, error)) << error;
    EXPECT_EQ(fields["token"], all);
    EXPECT_EQ(fields["x"], "1");
}

TEST(Form, PlainIntegersAreWrittenAsTheGameWritesThem)
{
    long long value = 0;
    EXPECT_TRUE(quizserver::parsePlainInt("0", 10, value));
    EXPECT_TRUE(quizserver::parsePlainInt("31999", 31999, value));
    EXPECT_EQ(value, 31999);
    // The bound is inclusive: 31999 passes above and 32000 fails here. A zero may stand alone but
    // not lead, hence "007", and the twenty-digit number is larger than a long long can hold, so
    // it has to be refused rather than wrap into range.
    for (const char* bad : {"", "-1", "+1", "007", "1e3", "12 ", "32000", "99999999999999999999"})
        EXPECT_FALSE(quizserver::parsePlainInt(bad, 31999, value)) << bad;
}

// A bucket refills at its rate on the clock it was given, up to its burst, and a clock that steps
// back gives nothing: the buckets are checked without waiting a minute.
TEST(LimiterClock, BucketsRefillOnTheGivenClockAndNeverFromAStepBack)
{
    using namespace std::chrono_literals;
    // The limiter's clock function captures this variable by reference, so each change to it below
    // moves the limiter's time. It is declared before the limiter and therefore outlives it.
    quizserver::UploadLimiter::Clock::time_point now{};
    // The checks below show a burst of 2 and a refill of 1 per minute.
    quizserver::UploadLimiter limiter(2, 1, 100, [&now] { return now; });
    EXPECT_TRUE(limiter.take("device"));
    EXPECT_TRUE(limiter.take("device"));
    EXPECT_FALSE(limiter.take("device")) << "the burst is spent";
    now += 59s;
    EXPECT_FALSE(limiter.has("device")) << "less than a minute refills less than one";
    now += 1s;
    // The 59 s and the 1 s add up to one whole refill, so the refused take and the question in
    // between did not lose the part already gained. Asking with `has` spends nothing: the take
    // that follows still succeeds.
    EXPECT_TRUE(limiter.has("device"));
    EXPECT_TRUE(limiter.take("device"));
    // At one a minute an hour would bring 60, but the bucket holds 2, so the third take below
    // fails.
    now += 1h;
    EXPECT_TRUE(limiter.take("device"));
    EXPECT_TRUE(limiter.take("device"));
    EXPECT_FALSE(limiter.take("device")) << "an hour refills the burst, no more";
    now -= 30min;
    EXPECT_FALSE(limiter.take("device")) << "a clock stepping back refills nothing";
    EXPECT_TRUE(limiter.take("other device")) << "every key has a bucket of its own";
}

// The log used to write every byte past ASCII as "?", so a player's name in a held result's line
// could not be read; it is now the engine's one form, cut to its field's bound between characters.
TEST(LogLines, OutsideTextIsTheEnginesFormCutBetweenCharacters)
{
    // Cyrillic letters pass through unchanged, while the right-to-left override U+202E, the line
    // break and the escape character are spelled out. A text from outside can thus neither start a
    // new log line nor steer a terminal.
    EXPECT_EQ(quizserver::logSafe("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xe2\x80\xae\r\n\x1b[2J"),
              "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\u{202E}\\r\\n\\x1b[2J");
    // Without a second argument the bound is 160 bytes. The dots come on top of it, giving 163.
    EXPECT_EQ(quizserver::logSafe(std::string(200, 'x')), std::string(160, 'x') + "...");
    // The last letter takes two bytes, so a bound of 3 falls in its middle. The whole letter is
    // dropped and "ab" remains.
    EXPECT_EQ(quizserver::logSafe("ab\xc3\xa9", 3), "ab...") << "never half a character";
    EXPECT_EQ(quizserver::logSafe("abc", 3), "abc") << "a text of the bound's length is whole";
    // The byte 0xff cannot occur in UTF-8, so it is written as an escape.
    EXPECT_EQ(quizserver::logSafe("bad \xff", 20), "bad \\xff");
}

TEST(DevFacebookTokens, OnlyTheDevelopmentBackendsShapeNamesAUser)
{
    using quizserver::DevFacebookResolver;
    EXPECT_EQ(DevFacebookResolver::userIdOf("dev.dev-1001.0123456789abcdef0123456789abcdef"), "dev-1001");
    // An id may contain dots itself, so the hexadecimal tail has to be split off at the last dot,
    // not at the first one after the prefix.
    EXPECT_EQ(DevFacebookResolver::userIdOf("dev.a.b.0123456789abcdef0123456789abcdef"), "a.b");
    // Among the refused are a tail that is too short, an empty id, an uppercase digit, another
    // prefix and a tail of 33 digits instead of 32.
    for (const char* bad : {"",
                            "dev.",
                            "dev.x.0123",
                            "dev..0123456789abcdef0123456789abcdef",
                            "dev.x.0123456789ABCDEF0123456789abcdef",
                            "EAAB.x.0123456789abcdef0123456789abcdef",
                            "dev.x.0123456789abcdef0123456789abcdef0"})
        EXPECT_EQ(DevFacebookResolver::userIdOf(bad), "") << bad;
}

TEST(DevFacebookGraph, FriendshipGoesBothWaysAndUnknownDevelopmentUsersHaveNoFriends)
{
    test::TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the graph is completely
    // on disk before it is loaded.
    std::ofstream(dir.file("graph.json"))
        << R"({"users": [{"id": "a", "name": "Ann", "friends": ["b"], "invitable": [{"id": "i", "name": "Ivy"}]},
                         {"id": "b", "name": "Bob"}]})";
    quizserver::DevFacebookResolver resolver;
    std::string error;
    ASSERT_TRUE(resolver.loadGraph(dir.file("graph.json"), error)) << error;

    // Bob's entry lists no friends. His friend "a" can only come from Ann's list, read in the
    // other direction.
    const auto bob = resolver.resolve("dev.b.0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->name, "Bob");
    EXPECT_EQ(bob->friend_ids, std::vector<std::string>{"a"});
    const auto ann = resolver.resolve("dev.a.0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(ann);
    ASSERT_EQ(ann->invitable.size(), 1u);
    EXPECT_EQ(ann->invitable[0].name, "Ivy");
    // The token has the right shape but its user is not in the graph: the result is a user without
    // friends, whereas the shapeless token below gives no result at all.
    const auto stranger = resolver.resolve("dev.zed.0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(stranger->friend_ids.empty());
    EXPECT_FALSE(resolver.resolve("some-real-facebook-token"));
}

TEST(DevFacebookGraph, ABrokenGraphIsRefusedWithItsReason)
{
    test::TempDir dir;
    quizserver::DevFacebookResolver resolver;
    std::string error;
    EXPECT_FALSE(resolver.loadGraph(dir.file("missing.json"), error));
    // In order: JSON cut short, users that are not an array, a user without an id, an id used
    // twice, and a friend that is not a string.
    for (const char* text : {"{",
                             R"({"users": {}})",
                             R"({"users": [{"name": "no id"}]})",
                             R"({"users": [{"id": "a"}, {"id": "a"}]})",
                             R"({"users": [{"id": "a", "friends": [1]}]})"})
    {
        std::ofstream(dir.file("graph.json"), std::ios::trunc) << text;
        // Emptied each round, so that the reason left by the previous text cannot satisfy the
        // check below.
        error.clear();
        EXPECT_FALSE(resolver.loadGraph(dir.file("graph.json"), error)) << text;
        EXPECT_NE(error.find("friends graph"), std::string::npos) << error;
    }
}
} // namespace
