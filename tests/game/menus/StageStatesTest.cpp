/*
 * Checks, row by row, how the stage list decides what an entry looks like: the label and banner of
 * a stage, those of a shootout, and the pictures for a position in the list. The first two checks
 * are parameterised: each row carries its input, the expected look and a reason, and that reason
 * becomes both the test's name and its failure message. The third loops over a local table
 * instead. The functions under test are called with plain values, so no scene or database is set
 * up, and rows share nothing but constants.
 */
#include "game/menus/StageStates.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace
{
// A test name from a row's reason: its letters and digits, words joined in camel case.
std::string nameFrom(const char* why)
{
    // GoogleTest takes only letters, digits and underscores in a parameterised test's name, so
    // "passed: exactly the required answers" becomes "PassedExactlyTheRequiredAnswers". Names must
    // also be unique within a suite: two reasons that differ only in punctuation would collide.
    std::string name;
    bool upper = true;
    for (const char* c = why; *c; ++c)
    {
        // The cast matters where char is signed: passing a negative value to isalnum or toupper is
        // undefined.
        if (std::isalnum(static_cast<unsigned char>(*c)))
        {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
        else
            upper = true;
    }
    return name;
}

// A stage needing 5 right answers of 10.
StageFacts stage(bool complete, int answered, int correct, bool advert, bool started)
{
    // The values fill StageFacts by position, with the 5 as the required count. Swapping two of
    // the ints or two of the bools would still compile and quietly change what the rows mean.
    return {5, complete, answered, correct, advert, started};
}
// Stands on both sides of a row: as the stage being looked at and as the one before it.
const StageFacts kNeverPlayed = stage(false, 0, 0, false, false);

struct StageCase
{
    const char* why;
    StageFacts stage;
    // Whether this stage was passed is judged by its right answers, not by its being complete: 5
    // right of 6 answered opens the next stage, 4 of 6 leaves it at "AD UNLOCK".
    std::optional<StageFacts> previous; // none: the first stage of the list
    const char* action;
    const char* banner;
    bool locked;
    bool showsScore;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StageCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const StageCase& c, std::ostream* os)
{
    *os << c.why;
}

class StageLookTest : public testing::TestWithParam<StageCase>
{
};

// The rows pin the order of the rules: complete first, then questions already shown, then a
// watched advert or no stage before, and last the state of the stage before. So stage(false, 1, 0,
// false, true) after an unplayed stage gives "RESUME", while the same stage with 0 answered gives
// "LOCKED": being started is not enough.
TEST_P(StageLookTest, TheFirstRuleThatHoldsDecidesLabelBannerAndCounter)
{
    const StageCase& c = GetParam();
    // A null pointer means there is no stage before. Otherwise it points into the row's own
    // optional, which outlives the call.
    const StageLook look = stageLook(c.stage, c.previous ? &*c.previous : nullptr);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(look.action, c.action) << c.why;
    EXPECT_EQ(std::string("quizselection/") + c.banner, look.banner) << c.why;
    // True only in the "LOCKED" rows: a stage offering "AD UNLOCK" does not count as locked.
    EXPECT_EQ(look.locked, c.locked) << c.why;
    EXPECT_EQ(look.showsScore, c.showsScore) << c.why;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(StageStates, StageLookTest, testing::Values(
    StageCase{"first stage never played",              kNeverPlayed,                       std::nullopt,                      "PLAY",      "play_banner.png",         false, false},
    StageCase{"after a stage never started",           kNeverPlayed,                       kNeverPlayed,                      "LOCKED",    "locked_banner.png",       true,  false},
    StageCase{"passed: exactly the required answers",  stage(true, 10, 5, false, true),    std::nullopt,                      "COMPLETED", "complete_banner.png",     false, true},
    StageCase{"failed: one right answer short",        stage(true, 10, 4, false, true),    std::nullopt,                      "COMPLETED", "failed_banner.png",       false, true},
    StageCase{"complete beats an unplayed stage before", stage(true, 10, 9, false, true),  kNeverPlayed,                      "COMPLETED", "complete_banner.png",     false, true},
    StageCase{"after a failed stage",                  kNeverPlayed,                       stage(true, 10, 4, false, true),   "AD UNLOCK", "level_failed_banner.png", false, false},
    StageCase{"after a passed stage",                  kNeverPlayed,                       stage(true, 10, 5, false, true),   "PLAY",      "play_banner.png",         false, false},
    StageCase{"before: in progress, enough already",   kNeverPlayed,                       stage(false, 6, 5, false, true),   "PLAY",      "play_banner.png",         false, false},
    StageCase{"before: in progress, not enough yet",   kNeverPlayed,                       stage(false, 6, 4, false, true),   "AD UNLOCK", "level_failed_banner.png", false, false},
    StageCase{"own advert watched after a failure",    stage(false, 0, 0, true, false),    stage(true, 10, 0, false, true),   "PLAY",      "play_banner.png",         false, false},
    StageCase{"own advert watched, before unplayed",   stage(false, 0, 0, true, false),    kNeverPlayed,                      "PLAY",      "play_banner.png",         false, false},
    StageCase{"questions shown: resume, even first",   stage(false, 3, 1, false, true),    std::nullopt,                      "RESUME",    "resume_banner.png",       false, false},
    StageCase{"questions shown beat a locked chain",   stage(false, 1, 0, false, true),    kNeverPlayed,                      "RESUME",    "resume_banner.png",       false, false},
    StageCase{"started, no question shown yet",        stage(false, 0, 0, false, true),    kNeverPlayed,                      "LOCKED",    "locked_banner.png",       true,  false}),
    [](const testing::TestParamInfo<StageCase>& c) { return nameFrom(c.param.why); });
// clang-format on

struct ShootoutCase
{
    const char* why;
    // Either "available" or the countdown text, which then becomes the label itself.
    const char* releasedOn;
    bool complete;
    int answered;
    const char* label;
    const char* banner;
    const char* flag; // null: no flag
    bool dimmed;
};
void PrintTo(const ShootoutCase& c, std::ostream* os)
{
    *os << c.why;
}

class ShootoutLookTest : public testing::TestWithParam<ShootoutCase>
{
};

// Release is decided before progress: "1 SECOND" with a complete quiz of 16 answers still shows
// the countdown, the orange flag and the dimmed look.
TEST_P(ShootoutLookTest, ReleaseAndProgressDecideLabelBannerAndFlag)
{
    const ShootoutCase& c = GetParam();
    const ShootoutLook look = shootoutLook(c.releasedOn, c.complete, c.answered);
    EXPECT_EQ(look.label, c.label) << c.why;
    EXPECT_EQ(std::string("quizselection/") + c.banner, look.banner) << c.why;
    // A null flag becomes an empty string on both sides, since building a std::string from null is
    // undefined. A missing or an unexpected flag then fails as an ordinary mismatch.
    EXPECT_EQ(look.flag ? std::string(look.flag) : "", c.flag ? std::string("quizselection/") + c.flag : "")
        << c.why;
    EXPECT_EQ(look.dimmed, c.dimmed) << c.why;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(StageStates, ShootoutLookTest, testing::Values(
    ShootoutCase{"released, never played", "available", false, 0,  "PLAY",     "ridizoro_playnow_banner.png",  nullptr,                    false},
    ShootoutCase{"released, one shown",    "available", false, 1,  "RESUME",   "ridizoro_resume_banner.png",   nullptr,                    false},
    ShootoutCase{"released and complete",  "available", true,  16, "COMPLETE", "ridizoro_complete_banner.png", "ridizoro_flag.png",        false},
    ShootoutCase{"coming: the countdown",  "3 DAYS",    false, 0,  "3 DAYS",   "ridizoro_playin_banner.png",   "ridizoro_flag_orange.png", true},
    ShootoutCase{"coming beats progress",  "1 SECOND",  true,  16, "1 SECOND", "ridizoro_playin_banner.png",   "ridizoro_flag_orange.png", true}),
    [](const testing::TestParamInfo<ShootoutCase>& c) { return nameFrom(c.param.why); });
// clang-format on

TEST(StagePictures, ColoursChangeAfterTheTenthAndTheTwentiethStage)
{
    struct Row
    {
        QuizType type;
        // Counts from 0, so the rows sit on both sides of each change: 9 is the tenth stage and
        // still green, 10 is the first blue one, 20 the first red one.
        int index;
        const char* normal;
        const char* pressed;
    };
    // clang-format off
    const Row rows[] = {
        {QuizType::STAGE,    0,  "green_stage.png",       "green_stage_pressed.png"},
        {QuizType::STAGE,    9,  "green_stage.png",       "green_stage_pressed.png"},
        {QuizType::STAGE,    10, "Blue_stage.png",        "Blue_stage_pressed.png"},
        {QuizType::STAGE,    19, "Blue_stage.png",        "Blue_stage_pressed.png"},
        {QuizType::STAGE,    20, "red_stage.png",         "red_stage_pressed.png"},
        {QuizType::STAGE,    99, "red_stage.png",         "red_stage_pressed.png"},
        {QuizType::RIDIZORO, 0,  "ridizoro_football.png", "ridizoro_football.png"},
        {QuizType::RIDIZORO, 25, "ridizoro_football.png", "ridizoro_football.png"},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        const StagePictures pictures = stagePictures(row.type, row.index);
        // Index 0 occurs for both quiz types, so in a failure it is the expected picture name that
        // tells those rows apart.
        EXPECT_EQ(std::string("quizselection/") + row.normal, pictures.normal) << row.index;
        EXPECT_EQ(std::string("quizselection/") + row.pressed, pictures.pressed) << row.index;
    }
}
} // namespace
