#include "PlayFixture.h"
#include "engine/core/NodeInspector.h"
#include "game/ui/Dialog.h"
#include "support/ScreenShapes.h"
#include "support/TempDir.h"

#include <cstdlib>

// The question scene on the three shapes of screen the game must look finished on: 4:3, 3:2 and
// 19.5:9. Every state checks that what the player must reach lies inside the visible area, and is
// drawn to a PNG: into $TARNCUP_SCREENS_DIR when it is set (to look at them), else a scratch folder.
namespace
{
struct Frame
{
    test::ScreenShape shape;
    float cardScale;
};

class ScreensTest : public play_test::PlayTest, public testing::WithParamInterface<Frame>
{
protected:
    ScreensTest()
        : PlayTest(GetParam().shape.pixels)
    {
    }

    std::string screenPath(const std::string& state)
    {
        const std::string dir = test::screensDir();
        return (dir.empty() ? scratch.path() : dir) + "play-" + state + "-" + GetParam().shape.name + ".png";
    }

    void render(const std::string& state) { EXPECT_TRUE(game.host().writePng(screenPath(state))) << state; }

    // Inside the visible area, with a hair of tolerance for float sums.
    void expectOnScreen(const engine::Node* node, const std::string& what)
    {
        test::expectInsideVisibleArea(node, what);
    }

    void expectQuestionOnScreen()
    {
        expectOnScreen(named("questionBackground"), "card");
        for (int tag = 1; tag <= 4; ++tag)
        {
            expectOnScreen(button(tag), "answer " + std::to_string(tag));
            // The text keeps off the last 20 points, where the picture draws its mark.
            const engine::Rect box = button(tag)->getWorldBoundingBox();
            const engine::Rect text = button(tag)->getChildren().front()->getWorldBoundingBox();
            EXPECT_LE(text.getMaxX(), box.getMaxX() - 20 * box.size.width / 270) << "answer " << tag;
        }
        expectOnScreen(named("menuButton"), "menu button");
        expectOnScreen(named("clockSprite"), "clock");
    }

    test::TempDir scratch;
};

TEST_P(ScreensTest, EveryStateOfAQuizFitsTheScreen)
{
    addQuiz(4, QuizType::STAGE, 10, 7, 2);
    addQuiz(9, QuizType::RIDIZORO, 16, 0);
    game.sql("update questions set question = 'Which club won the first league title decided on goal "
             "difference, after a last-day draw in the rain?', answer_3 = 'The club that finished level on "
             "points but "
             "scored more goals away from home over the whole season' where id = 401");
    open(4);
    EXPECT_FLOAT_EQ(named("questionBackground")->getScale(), GetParam().cardScale);
    game.host().advance(4.0);
    expectQuestionOnScreen();
    render("question");

    tapAnswer(wrongButton(0), false);
    game.host().advance(0.3);
    expectQuestionOnScreen();
    render("wrong-answer");

    game.host().advance(0.7); // question 2
    tapAnswer(rightButton(1), false);
    game.host().advance(0.25); // halfway through the count-up
    render("count-up");
    expectOnScreen(named("scoreLabel"), "score");
    game.host().advance(0.75);

    ASSERT_TRUE(game.host().tap(named("menuButton")));
    game.host().advance(0.3);
    expectOnScreen(scene()->getExitDialog()->dialogBackground, "exit dialog");
    render("exit-dialog");

    engine::Director::getInstance()->popScene();
    game.host().step();
    game.sql("insert into game_states (user_id, quiz_id, questions_answered, started) select id, 9, 8, 1 "
             "from users");
    open(9);
    game.host().advance(0.6);
    ASSERT_TRUE(engine::isShownOnScreen(named("roundCompletePanel")));
    expectOnScreen(named("roundCompletePanel"), "half-time card");
    expectOnScreen(named("playAdButton"), "PLAY AD TO CONTINUE");
    render("half-time");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Frames, ScreensTest, testing::Values(
    Frame{test::kTablet,                 1.4f},
    Frame{test::kDesignShape,            1.4f},
    Frame{{"3x2_sd", {480, 320}},        1.4f},                              // the small pictures
    Frame{{"16x9",   {1920, 1080}},      (1080.f / 4.f - 45.f) / 195.f},
    Frame{test::kTallPhone,              (1080.f / 4.875f - 45.f) / 195.f}), // the card shrinks to the visible height
    [](const testing::TestParamInfo<Frame>& frame) { return std::string(frame.param.shape.name); });
// clang-format on
} // namespace
