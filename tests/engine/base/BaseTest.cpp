/*
 * Checks the engine's base layer: reference counting, the log, the clock and affine geometry. The
 * log sink, the log limits and the current clock are process-wide, so a test that replaces one
 * puts it back before its own locals or members are destroyed. The limit tests run on a manual
 * clock, which makes the refill of the log's byte budget depend on nothing but the advances they
 * ask for.
 */
#include "engine/base.h"

#include <gtest/gtest.h>
#include <vector>

using namespace engine;

namespace
{
// Adds one to the test's own counter on destruction, so a test can see the death without touching
// the freed object. The counter must outlive the object.
class Counted final : public Ref
{
public:
    explicit Counted(int* deaths)
        : m_deaths(deaths)
    {
    }
    ~Counted() override { ++*m_deaths; }

private:
    int* m_deaths;
};
} // namespace

TEST(Ref, AutoreleasedObjectLivesUntilThePoolIsCleared)
{
    int deaths = 0;
    auto* object = new Counted(&deaths);
    object->autorelease();
    // The count goes from 1 to 2 here; clearing the pool takes back the creator's reference and
    // leaves this one.
    object->retain();
    AutoreleasePool::current().clear();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    object->release();
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, RefPtrHoldsOneReference)
{
    int deaths = 0;
    {
        RefPtr<Counted> held(new Counted(&deaths));
        held->release(); // drop the creator's reference; the holder keeps it alive
        EXPECT_EQ(deaths, 0);
        RefPtr<Counted> copy = held;
        EXPECT_EQ(held->getReferenceCount(), 2u);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Log, SinkReceivesFormattedLines)
{
    std::vector<std::string> lines;
    LogSink old = setLogSink([&](const std::string& line) { lines.push_back(line); });
    log("DB PATH %s", "/tmp/x/tarncupdb.db");
    log("%d questions", 3);
    // The sink holds `lines` by reference, so it has to go before the vector does.
    setLogSink(old);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DB PATH /tmp/x/tarncupdb.db");
    EXPECT_EQ(lines[1], "3 questions");
}

// A 10 MB server answer once made a 31 MB log: a line has a bound, and so has the log's growth.
class LogLimitsTest : public testing::Test
{
protected:
    LogLimitsTest()
    {
        Clock::setCurrent(&clock);
        old = setLogSink([this](const std::string& line) { lines.push_back(line); });
        // In order: 100 bytes a line, 1000 bytes at once, 600 bytes refilled a minute.
        oldLimits = setLogLimits({100, 1000, 600});
    }
    ~LogLimitsTest() override
    {
        setLogLimits(oldLimits);
        setLogSink(old);
        Clock::setCurrent(nullptr);
    }
    ManualClock clock;
    std::vector<std::string> lines;
    LogSink old;
    LogLimits oldLimits;
};

TEST_F(LogLimitsTest, ALongLineIsCutAtACharacterAndSaysHowLongItWas)
{
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "\xC3\xA9"; // two bytes each: byte 100 falls inside one
    log("x%s", name.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // "x" and 49 whole characters make 99 bytes; a 50th would end at byte 101, past the bound.
    EXPECT_EQ(lines[0], "x" + name.substr(0, 98) + " ... (201 bytes)");
    log("%s", std::string(100, 'y').c_str());
    EXPECT_EQ(lines.back(), std::string(100, 'y')) << "at the bound, whole";
}

TEST_F(LogLimitsTest, LinesBeyondTheBudgetAreDroppedUntilItRefillsThenCounted)
{
    const std::string line(99, 'z'); // 100 bytes with its line end
    for (int i = 0; i < 15; ++i)
        log("%s", line.c_str());
    EXPECT_EQ(lines.size(), 10u) << "1000 bytes at once";
    clock.advance(30); // 300 bytes back
    log("%s", line.c_str());
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[10], "Log: 5 lines dropped, more than 1000 bytes at once or 600 a minute");
    EXPECT_EQ(lines[11], line);
    log("%s", line.c_str());
    log("%s", line.c_str());
    // Three lines spend the 300 bytes, so the notice about dropped lines is not charged to the
    // budget.
    EXPECT_EQ(lines.size(), 14u);
    log("%s", line.c_str());
    EXPECT_EQ(lines.size(), 14u) << "the refill spent";
    clock.advance(3600); // never more than the burst
    for (int i = 0; i < 15; ++i)
        log("%s", line.c_str());
    // One notice for the single line dropped above, then the ten lines a full budget allows.
    EXPECT_EQ(lines.size(), 14u + 1 + 10);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock(1000);
    Clock::setCurrent(&clock);
    EXPECT_EQ(Clock::current().now(), 1000);
    clock.advance(1.5);
    // The clock stands at 1001.5: now() gives whole seconds, timeOfDay() the rest.
    EXPECT_EQ(Clock::current().now(), 1001);
    EXPECT_EQ(Clock::current().timeOfDay().microseconds, 500000);
    const TimeOfDay before = clock.timeOfDay();
    clock.advance(2.25);
    EXPECT_EQ(millisecondsBetween(before, clock.timeOfDay()), 2250);
    Clock::setCurrent(nullptr);
    EXPECT_GT(Clock::current().now(), 1'700'000'000);
}

TEST(Geometry, TransformComposesAndInverts)
{
    const AffineTransform move = AffineTransform::translation(10, 20);
    const AffineTransform scale{2, 0, 0, 3, 0, 0};
    const AffineTransform both = move * scale; // scale first, then move
    // (1, 1) scales to (2, 3) and moves to (12, 23); the other order would give (22, 63).
    const Vec2 p = both.apply(Vec2{1, 1});
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 23);
    const Vec2 back = both.inverse().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-5);
    EXPECT_NEAR(back.y, 1, 1e-5);
    const Rect r = Rect(0, 0, 10, 10).intersection(Rect(5, 5, 10, 10));
    EXPECT_EQ(r, Rect(5, 5, 5, 5));
}
