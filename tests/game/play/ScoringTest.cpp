#include "game/play/Scoring.h"

#include <gtest/gtest.h>

namespace
{
struct ScoreCase
{
    int noOfQuestions;
    int difficulty;
    unsigned long elapsedMs;
    bool correct;
    int points;
};

class ScoringTest : public testing::TestWithParam<ScoreCase>
{
};

TEST_P(ScoringTest, PointsFollowTheSinglePrecisionRuleRoundedUp)
{
    const ScoreCase& c = GetParam();
    EXPECT_EQ(Scoring::calculateScore(c.elapsedMs, c.correct, c.difficulty, c.noOfQuestions), c.points)
        << c.noOfQuestions << " questions, difficulty " << c.difficulty << ", " << c.elapsedMs << " ms";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ReferenceTable, ScoringTest, testing::Values(
    ScoreCase{10, 1, 0,     true,  42000},
    ScoreCase{10, 1, 15000, true,  36000},
    ScoreCase{10, 1, 29999, true,  30001},   // a hair under the limit still rounds up past it
    ScoreCase{10, 1, 30000, true,  30000},
    ScoreCase{10, 2, 15000, true,  39601},   // 1.1f and 1.2f are a little over: the float product rounds up
    ScoreCase{10, 3, 0,     true,  50400},
    ScoreCase{16, 1, 0,     true,  26250},
    ScoreCase{16, 2, 1234,  true,  28536},
    ScoreCase{10, 4, 0,     true,  0},       // unknown difficulties are worth nothing
    ScoreCase{10, 0, 15000, true,  0},
    ScoreCase{16, -1, 0,    true,  0},
    ScoreCase{10, 1, 0,     false, 0},       // wrong answers score nothing, whatever the time
    ScoreCase{16, 3, 31000, false, 0}));     // the time-out

INSTANTIATE_TEST_SUITE_P(OutsideTheRule, ScoringTest, testing::Values(
    ScoreCase{10, 1, 30500, true,  29800},   // pressed while the clock shows 0: a little under the base
    ScoreCase{0,  1, 0,     true,  0},       // no questions: no division by zero
    ScoreCase{10, 1, 200000, true, 0},       // so late the formula would turn negative
    ScoreCase{1,  3, 0,     true,  504000}));
// clang-format on

TEST(Scoring, DifficultyFactorsAreTheSinglePrecisionMultipliers)
{
    EXPECT_EQ(Scoring::difficultyFactor(1), 1.0f);
    EXPECT_EQ(Scoring::difficultyFactor(2), 1.1f);
    EXPECT_EQ(Scoring::difficultyFactor(3), 1.2f);
    EXPECT_EQ(Scoring::difficultyFactor(5), 0.0f);
}
} // namespace
