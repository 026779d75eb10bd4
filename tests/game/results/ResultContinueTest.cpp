/*
 * Checks how a player leaves a result card: which list opens, how many clicks are heard, and that
 * leaving twice has the effect of leaving once. showCard puts up either kind of card and clears
 * the sounds recorded so far. The test then takes a way out, and clicks and fadingToCarousel read
 * what came of it.
 */
#include "ResultsFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/services/Audio.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/menus/QuizSelectionScene.h"
#include "game/results/EndOfRidizoro.h"
#include "game/results/EndOfStage.h"

#include <optional>

namespace
{
engine::Director& director()
{
    return *engine::Director::getInstance();
}

// The ways out of a card: the continue item, or a successful share and half a second.
class ResultContinueTest : public resultstest::ResultsTest
{
protected:
    // The quiz goes into a member because the card only gets a raw pointer and is used after this
    // returns. One right answer is enough, as the result itself is not checked.
    ResultCard* showCard(bool shootout)
    {
        quiz = shootout ? play(kShootoutId, {{0, true}}) : play(kStageId, {{0, true}});
        // The casts give both branches the same type, which the conditional operator needs.
        ResultCard* card = shootout ? static_cast<ResultCard*>(show<EndOfRidizoro>(quiz.get()))
                                    : static_cast<ResultCard*>(show<EndOfStage>(quiz.get()));
        // From here on clicks counts only the sounds made by leaving.
        game.audio().clear();
        return card;
    }
    int clicks()
    {
        int count = 0;
        // The comparison adds 1 for a matching effect and 0 for others.
        for (const auto& effect : game.audio().effects())
            count += effect.name == Globals::GENERAL_CLICK_1;
        return count;
    }
    // The running scene is a 1-second fade to a new carousel; the kind of its quizzes, or nullopt.
    std::optional<QuizType> fadingToCarousel()
    {
        // One frame, so that the fade requested by the card becomes the running scene.
        game.host().step();
        auto* fade = dynamic_cast<engine::TransitionFade*>(director().getRunningScene());
        // The order matters: the cast is checked before the fade is used, and the children before
        // front, which must not be called on an empty list.
        if (!fade || fade->getDuration() != 1.f || fade->getInScene()->getChildren().empty())
            return std::nullopt;
        auto* carousel = dynamic_cast<QuizSelectionScene*>(fade->getInScene()->getChildren().front());
        if (!carousel)
            return std::nullopt;
        return carousel->getQuizType();
    }

    std::unique_ptr<Quiz> quiz;
};

struct WayOut
{
    const char* name;
    bool shootout;
    bool sound;
    bool viaShare;
    QuizType list;
    int clicks; // the publish press clicks too
};
class WayOutTest : public ResultContinueTest, public testing::WithParamInterface<WayOut>
{
};

TEST_P(WayOutTest, EachCardLeadsToTheListOfItsModeWithItsOwnSound)
{
    const WayOut& row = GetParam();
    // Granted beforehand, so the publish press goes on to the share without waiting for a
    // permission.
    game.facebook().setPermissions({"publish_actions"});
    ResultCard* card = showCard(row.shootout);
    game.app().soundEffects = row.sound;
    if (row.viaShare)
    {
        ASSERT_TRUE(game.host().tap(card->getPublishButton()));
        game.facebook().deliverShareSuccess();
        // 0.45 and then 0.05 seconds: just short of the half second, then exactly on it.
        game.host().advance(0.45);
        EXPECT_FALSE(director().isInTransition()) << "the tick stays for half a second";
        game.host().advance(0.05);
    }
    else
    {
        ASSERT_TRUE(game.host().tap(game.host().findByText("CONTINUE WITHOUT PUBLISHING")));
    }
    // A shared stage gives 2, one for the publish press and one for the continue that follows by
    // itself. The shootout card continues without a click, so sharing it gives 1.
    EXPECT_EQ(clicks(), row.clicks);
    // An empty optional equals no list, so this also fails if no fade to a carousel is running.
    EXPECT_EQ(fadingToCarousel(), row.list);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cards, WayOutTest, testing::Values(
    WayOut{"StageContinue",        false, true,  false, QuizType::STAGE,    1},
    WayOut{"StageContinueSilent",  false, false, false, QuizType::STAGE,    0},
    WayOut{"ShootoutContinue",     true,  true,  false, QuizType::RIDIZORO, 0},  // no click on this card
    WayOut{"StageShared",          false, true,  true,  QuizType::STAGE,    2},
    WayOut{"ShootoutShared",       true,  true,  true,  QuizType::RIDIZORO, 1}),
    [](const testing::TestParamInfo<WayOut>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(ResultContinueTest, ASecondPressWhileLeavingOpensNoSecondList)
{
    // The stage card is used because its continue clicks, so leaving a second time would be heard.
    ResultCard* card = showCard(false);
    card->continuePressed(card);
    card->continuePressed(card);
    // The timed way out after a share, called in the same frame as both presses, must also do
    // nothing once the card is being left.
    card->autoContinue(0.f);
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(fadingToCarousel(), QuizType::STAGE);
}

} // namespace
