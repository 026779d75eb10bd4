#include "game/store/ReleaseClock.h"

#include "StoreFixture.h"
#include "game/store/Quiz.h"

#include <optional>

namespace
{
using storetest::kNow;

// clang-format off
struct DateCase { const char* text; std::optional<std::int64_t> seconds; };
// The last four rows each spoil one part of the first date: the zone, the month, the hour, or the
// end with one extra character. A parser that stopped at the last field it needed would accept
// some of them.
const DateCase kDates[] = {
    {"Sun, 06 Nov 1994 08:49:37 GMT", 784'111'777},
    {"Fri, 01 Jan 2027 00:00:00 GMT", 1'798'761'600},
    {"Thu, 29 Feb 2024 23:59:59 GMT", 1'709'251'199},
    {"",                              std::nullopt},
    {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt}, // the obsolete forms servers no longer send
    {"Sun Nov  6 08:49:37 1994",       std::nullopt},
    {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
    {"Sun, 06 Abc 1994 08:49:37 GMT", std::nullopt},
    {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
    {"Sun, 06 Nov 1994 08:49:37 GMTX", std::nullopt},
};
// clang-format on

TEST(ReleaseClockRule, ReadsOnlyWellFormedHttpDates)
{
    for (const DateCase& c : kDates)
        EXPECT_EQ(ReleaseClock::parseHttpDate(c.text), c.seconds) << c.text;
}

TEST(ReleaseClockRule, CarriesTheServerTimeOnlyWithinTheBootItWasTakenIn)
{
    // Server time 1000 was taken 50.0 s after boot, so at 80.7 s the answer is 1000 + 30.7, cut to
    // 1030.
    const ReleaseClock::Anchor anchor{1000, 50.0, "boot-a"};
    const std::time_t device = 999'999;
    struct Case
    {
        const char* what;
        std::optional<ReleaseClock::Anchor> anchor;
        engine::BootTime boot;
        std::int64_t expected;
    };
    // In the restart row the uptime of 10.0 s is below the anchor's 50.0 s, which can't happen
    // within one boot, so the device time is used although the id matches.
    const Case cases[] = {
        {"no server answer yet", std::nullopt, {true, "boot-a", 80.0}, device},
        {"same boot, 30.7 s on", anchor, {true, "boot-a", 80.7}, 1030},
        {"another boot", anchor, {true, "boot-b", 80.0}, device},
        {"a restart the id did not show", anchor, {true, "boot-a", 10.0}, device},
        {"no time since boot", anchor, {false, "", 0.0}, device},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseClock::trustedNow(c.anchor, device, c.boot), c.expected) << c.what;
}

class ReleaseClockTest : public storetest::StoreTest
{
protected:
    static std::string httpDate(std::int64_t seconds)
    {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return text;
    }
};

// Quiz 102 of the fixture is released two days after the clock's start.
TEST_F(ReleaseClockTest, AClockWoundForwardAfterAServerAnswerKeepsTheShootoutLockedAndItsCountdownTrue)
{
    launch();
    ASSERT_TRUE(ReleaseClock::noteServerDate(httpDate(kNow)));

    // Only the date moves, not the time since boot. By the device's date quiz 102 would have been
    // out for 28 days.
    clock.setSeconds(kNow + 30 * 86400); // the player sets the date a month on
    Quiz quiz(102, false);
    EXPECT_EQ(quiz.getReleasedOnString(), "2 DAYS");
    std::vector<int> upcoming;
    for (const auto& q : Quiz::getAll(QuizType::RIDIZORO, true))
        upcoming.push_back(q->id);
    EXPECT_EQ(upcoming, std::vector<int>{102});

    // 27 of the 48 hours pass, which leaves 21. After those the remaining time is exactly zero,
    // and that already counts as available.
    clock.advance(86400 + 3 * 3600); // time really passes: the countdown follows it
    EXPECT_EQ(quiz.getReleasedOnString(), "21 HOURS");
    clock.advance(21 * 3600);
    EXPECT_EQ(quiz.getReleasedOnString(), "available");
}

TEST_F(ReleaseClockTest, ANewBootFallsBackToTheDeviceClock)
{
    launch();
    ASSERT_TRUE(ReleaseClock::noteServerDate(httpDate(kNow)));
    clock.setSeconds(kNow + 30 * 86400);
    Quiz quiz(102, false);
    ASSERT_EQ(quiz.getReleasedOnString(), "2 DAYS");

    clock.reboot();
    EXPECT_EQ(quiz.getReleasedOnString(), "available");
    EXPECT_TRUE(Quiz::getAll(QuizType::RIDIZORO, true).empty());
}

TEST_F(ReleaseClockTest, TheAnchorIsKeptAcrossLaunchesAndRewrittenOnlyWhenTheServerDisagrees)
{
    launch();
    ASSERT_TRUE(ReleaseClock::noteServerDate(httpDate(kNow - 600)));
    const std::string first = engine::settings().getStringForKey(ReleaseClock::kSettingsKey);
    ASSERT_FALSE(first.empty());

    clock.advance(10);
    ASSERT_TRUE(ReleaseClock::noteServerDate(httpDate(kNow - 590))); // agrees: nothing written
    EXPECT_EQ(engine::settings().getStringForKey(ReleaseClock::kSettingsKey), first);
    // The anchor predicts kNow - 590 at this point, so this answer is 90 s off and replaces it.
    ASSERT_TRUE(ReleaseClock::noteServerDate(httpDate(kNow - 500))); // the server's clock moved
    EXPECT_NE(engine::settings().getStringForKey(ReleaseClock::kSettingsKey), first);
    EXPECT_EQ(ReleaseClock::now(), kNow - 500);

    // The next launch in the same boot reads it back from the settings file.
    quit();
    // A new Settings object on the same path can only know the anchor from the file.
    engine::installSettings(std::make_unique<engine::Settings>(writable + "settings.json"));
    EXPECT_EQ(ReleaseClock::now(), kNow - 500);
}

TEST_F(ReleaseClockTest, ABadDateOrABadStoredAnchorLeavesTheDeviceClock)
{
    launch();
    EXPECT_FALSE(ReleaseClock::noteServerDate("yesterday"));
    EXPECT_FALSE(engine::settings().hasKey(ReleaseClock::kSettingsKey));
    engine::settings().setStringForKey(ReleaseClock::kSettingsKey, "garbage");
    EXPECT_EQ(ReleaseClock::now(), kNow);
    EXPECT_TRUE(log.contains("does not parse"));
}
// Any server answer's Date once moved the release clock, either way: 2100 showed coming shootouts
// as PLAY, a server 340 days behind locked a shootout half-played, 1970 counted 20877 days.
TEST_F(ReleaseClockTest, NoServerDateWindsAReleaseEitherWay)
{
    launch();
    clock.advance(3600);
    Quiz derby(101, false); // released two hours ago by the device's clock
    Quiz final(102, false); // in two days

    EXPECT_FALSE(ReleaseClock::noteServerDate("Thu, 01 Jan 1970 00:00:00 GMT")) << "before this build";
    EXPECT_FALSE(engine::settings().hasKey(ReleaseClock::kSettingsKey));
    EXPECT_EQ(final.getReleasedOnString(), "1 DAY 23 HOURS");

    ASSERT_TRUE(ReleaseClock::noteServerDate("Fri, 01 Jan 2100 00:00:00 GMT"));
    EXPECT_EQ(final.getReleasedOnString(), "1 DAY 23 HOURS") << "the device's clock is the earlier";
    EXPECT_EQ(derby.getReleasedOnString(), "available"); // seen released with a server time in force

    // A shootout begun, and one seen released, stay so under a server far behind.
    clock.advance(3 * 86400);
    ASSERT_EQ(final.getReleasedOnString(), "available");
    ASSERT_TRUE(ReleaseClock::noteServerDate(httpDate(kNow - 20 * 86400)));
    EXPECT_EQ(Quiz(102, false).getReleasedOnString(), "available");
    EXPECT_TRUE(Quiz::getAll(QuizType::RIDIZORO, true).empty());
}

TEST_F(ReleaseClockTest, AShootoutBegunStaysReleasedWhenTheClockGoesBack)
{
    launch();
    clock.advance(3 * 86400);
    Quiz final(102, false);
    final.gameState->started = true;
    final.gameState->questions_answered = 3;
    final.gameState->update();
    clock.reboot(); // no server time in force: only the device's clock, set back
    clock.setSeconds(kNow - 86400);
    EXPECT_EQ(Quiz(102, false).getReleasedOnString(), "available");
    std::vector<int> upcoming;
    for (const auto& q : Quiz::getAll(QuizType::RIDIZORO, true))
        upcoming.push_back(q->id);
    EXPECT_EQ(upcoming, std::vector<int>{101}) << "no notification for the one begun";
}
} // namespace
