/*
 * Checks the rules that drive a quiz: which step follows a question, how the clock and the score
 * count-up move per tick, what the target line reads, and how long an answer may count. The step
 * rule runs as a table, one row per test. The two tick rules keep no state of their own, so their
 * tests feed each result back in as the next input, as a running game would have to.
 */
#include "game/play/QuizRules.h"

#include <gtest/gtest.h>

namespace
{
using QuizRules::NextStep;

// Rows fill these fields by position, so swapping two bools here still compiles but changes what
// every row means.
struct StepCase
{
    bool shootout;
    // Counts questions already put up: 0 of 10 asks for the first, 10 of 10 has none left.
    int shown;
    int noOfQuestions;
    // Decides only the shootout rows at 8 shown: false gives the break, true moves on to the ninth
    // question.
    bool breakShown;
    // Whether the next question exists. False ends the game even at 3 of 10, and at 8 of 8 it wins
    // over the break.
    bool stored;
    NextStep step;
};

class NextStepTest : public testing::TestWithParam<StepCase>
{
};

TEST_P(NextStepTest, TheNextQuestionTheBreakOrTheEnd)
{
    const StepCase& c = GetParam();
    QuizRules::Progress p;
    p.shootout = c.shootout;
    p.questionsShown = c.shown;
    p.noOfQuestions = c.noOfQuestions;
    p.roundBreakShown = c.breakShown;
    p.questionStored = c.stored;
    EXPECT_EQ(QuizRules::nextStep(p), c.step)
        << (c.shootout ? "shootout" : "stage") << ", " << c.shown << " shown of " << c.noOfQuestions;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(QuizRules, NextStepTest, testing::Values(
    //       shootout shown  noQ  break  stored  step
    StepCase{false,   0,     10,  false, true,   NextStep::Question},
    StepCase{false,   9,     10,  false, true,   NextStep::Question},
    StepCase{false,   10,    10,  false, false,  NextStep::EndOfGame},  // the 11th call ends a stage of ten
    StepCase{false,   8,     10,  false, true,   NextStep::Question},   // stages have no break
    StepCase{false,   12,    10,  false, true,   NextStep::EndOfGame},  // the server shortened the stage meanwhile
    StepCase{false,   3,     10,  false, false,  NextStep::EndOfGame},  // a question missing from the store
    StepCase{true,    7,     16,  false, true,   NextStep::Question},
    StepCase{true,    8,     16,  false, true,   NextStep::HalfTime},   // also when resuming at the break
    StepCase{true,    8,     16,  true,  true,   NextStep::Question},   // after the advert
    StepCase{true,    15,    20,  true,  true,   NextStep::Question},
    StepCase{true,    16,    20,  true,  true,   NextStep::EndOfGame},  // 16 whatever the quiz says
    StepCase{true,    10,    10,  true,  false,  NextStep::EndOfGame},  // fewer than 16 stored: ends as after the last
    StepCase{true,    8,     8,   false, false,  NextStep::EndOfGame})); // no advert for a second half with nothing in it
// clang-format on

TEST(QuizRules, TheClockCountsDownWithItsSoundAtFiveAndTimesOutASecondAfterZero)
{
    // Thirty ticks from 30: the label reads 29 ... 0, the sound starts as it turns to 5.
    int seconds = 30;
    // Lies outside the 29 to 0 the label can show, so it means the sound has not started.
    int soundAt = -1;
    for (int tick = 1; tick <= 30; ++tick)
    {
        const QuizRules::CountdownTick t = QuizRules::countdownTick(seconds);
        ASSERT_FALSE(t.timedOut) << "tick " << tick;
        if (t.playCountdownSound)
        {
            EXPECT_EQ(soundAt, -1) << "the sound starts once";
            soundAt = t.secondsLeft;
        }
        seconds = t.secondsLeft;
    }
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(soundAt, 5);
    // The 31st tick, taken with the label already at 0, is the one that times out.
    const QuizRules::CountdownTick last = QuizRules::countdownTick(0);
    EXPECT_TRUE(last.timedOut);
    EXPECT_FALSE(last.playCountdownSound);
}

TEST(QuizRules, TheCountUpClimbsByItsStepAndLandsExactlyOnTheTotal)
{
    int shown = 100;
    const int total = 100 + 39601;
    // Integer division gives 660, and 60 * 660 = 39600 falls one short of the gain.
    const int step = 39601 / 60;
    int ticks = 0;
    for (QuizRules::CountUpTick t{shown, false}; !t.done; ++ticks)
    {
        t = QuizRules::countUpTick(shown, step, total);
        // Only the finishing tick may move by something other than a full step: here from 39700 to
        // 39701.
        EXPECT_TRUE(t.done || t.shown == shown + step);
        shown = t.shown;
    }
    EXPECT_EQ(shown, total);
    EXPECT_EQ(ticks, 61) << "60 steps of 660 leave one point, which the last change adds";
    EXPECT_EQ(QuizRules::countUpTick(500, 0, 500).done, true) << "a wrong answer ends at once";
    // With a step of 0 the loop above would never finish, so it depends on a gain of at least 60.
    EXPECT_EQ(QuizRules::countUpTick(0, 0, 500).done, false) << "a step of 0 below the total waits";
}

TEST(QuizRules, TheRequiredLineAndTheTarget)
{
    EXPECT_EQ(QuizRules::requiredText(0, 7), "7 required");
    EXPECT_EQ(QuizRules::requiredText(6, 7), "1 required");
    EXPECT_EQ(QuizRules::requiredText(7, 7), "Target reached!");
    // Two past the target must not read as "-2 required".
    EXPECT_EQ(QuizRules::requiredText(9, 7), "Target reached!");
    EXPECT_FALSE(QuizRules::targetReached(6, 7));
    EXPECT_TRUE(QuizRules::targetReached(7, 7));
    EXPECT_TRUE(QuizRules::isCorrect("Wembley", "Wembley"));
    EXPECT_FALSE(QuizRules::isCorrect("Wembley ", "Wembley")) << "the whole text, not a prefix";
    EXPECT_FALSE(QuizRules::isCorrect("wembley", "Wembley"));
    EXPECT_FALSE(QuizRules::isCorrect("", "")) << "a time-out is never right";
}

TEST(QuizRules, AnAnswerTakesNoLessThanNothingAndNoMoreThanOneQuestionCanLast)
{
    EXPECT_EQ(QuizRules::answerTimeMs(-5000), 0) << "a clock set back";
    EXPECT_EQ(QuizRules::answerTimeMs(0), 0);
    EXPECT_EQ(QuizRules::answerTimeMs(31017), 31017) << "a time-out judged on a late frame";
    EXPECT_EQ(QuizRules::answerTimeMs(40900), 40900) << "and one stay away that kept the quiz open";
    EXPECT_EQ(QuizRules::answerTimeMs(58017), 41000) << "three stays away of nine seconds";
    // 2^40 has its low 32 bits all zero, so narrowing before the limit is applied would give 0
    // instead of 41000.
    EXPECT_EQ(QuizRules::answerTimeMs(int64_t{1} << 40), 41000) << "a clock set forward";
}
} // namespace
