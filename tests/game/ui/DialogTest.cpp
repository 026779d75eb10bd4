/*
 * Opens the two dialogs over a running scene and checks how they look, when they block touches and
 * when they let them through. A button lies beneath the dialog, and its press counter tells
 * whether a tap got past. The host moves time forward explicitly, so a test can tap before, during
 * and after an animation. Each test creates a dialog, adds it to the scene above the button, shows
 * it and lets the opening finish before it checks the open state.
 */
#include "game/ui/Dialog.h"

#include "engine/core/NodeInspector.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "game/ui/HintDialog.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>

namespace
{
using TouchType = engine::ui::Widget::TouchEventType;

// A scene with one button under where the dialog opens, counting the presses that reach it.
class DialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The game is launched before any scene or button is created.
        game.launch();
        scene = engine::Scene::create();
        below = engine::ui::Button::create("shared/dialog/dialog_blue_button.png");
        const engine::Size win = scene->getContentSize();
        below->setPosition(win.width / 2, win.height / 2 - 20);
        below->addTouchEventListener(
            [this](engine::Ref*, TouchType type)
            {
                // A tap delivers several touch events; counting only the final one makes each tap
                // count once.
                if (type == TouchType::ENDED)
                    ++pressesBelow;
            });
        scene->addChild(below);
        game.host().runScene(scene);
    }

    // Where the button below sits on screen.
    bool tapBelow() { return game.host().tap(below); }

    test::ScriptedGame game;
    // Plain pointers that the fixture does not release. The button is a child of the scene.
    engine::Scene* scene = nullptr;
    engine::ui::Button* below = nullptr;
    int pressesBelow = 0;
};

TEST_F(DialogTest, OpensFromNothingWithItsDefaultsAndBlocksTouchesBeforeItIsEvenShown)
{
    Dialog* dialog = Dialog::create();
    ASSERT_NE(dialog, nullptr);
    scene->addChild(dialog, 100);
    // Before show the dialog is in the tree but cannot be seen: the overlay is fully transparent
    // and the box has scale 0.
    EXPECT_EQ(dialog->overlay->getOpacity(), 0);
    EXPECT_EQ(dialog->dialogBackground->getScale(), 0.f);
    EXPECT_EQ(dialog->messageLabel->getString(), "Are you sure you want to exit this stage?");
    EXPECT_EQ(dialog->grayButton->getTitleText(), "YES");
    EXPECT_EQ(dialog->blueButton->getTitleText(), "NO, CONTINUE PLAYING");
    EXPECT_LT(dialog->grayButton->getPositionY(), dialog->blueButton->getPositionY())
        << "gray is the lower one";

    // No show has been called yet, so blocking starts with creation and does not depend on
    // anything being visible.
    tapBelow();
    EXPECT_EQ(pressesBelow, 0) << "a created dialog already blocks";

    dialog->show();
    // By 0.2 seconds the opening animation has reached its final values.
    game.host().advance(0.2);
    EXPECT_EQ(dialog->overlay->getOpacity(), 200);
    EXPECT_FLOAT_EQ(dialog->dialogBackground->getScale(), 1.f);
    // The overlay dims the scene but not the box on it.
    EXPECT_EQ(dialog->dialogBackground->getDisplayedOpacity(), 255);
    // Compares centres in world coordinates, so the position of the parent node is included.
    const engine::Rect box = dialog->dialogBackground->getWorldBoundingBox();
    const engine::Rect win{{0, 0}, scene->getContentSize()};
    EXPECT_NEAR(box.getMidX(), win.getMidX(), 0.01f);
    EXPECT_NEAR(box.getMidY(), win.getMidY(), 0.01f);
    tapBelow();
    EXPECT_EQ(pressesBelow, 0);
}

TEST_F(DialogTest, TheOwnersHandlersAnswerAndAfterHideTouchesPassAtOnceWhileItCloses)
{
    Dialog* dialog = Dialog::create();
    scene->addChild(dialog, 100);
    dialog->setMessage("Are you sure you want to exit?");
    int yes = 0;
    dialog->grayButton->addTouchEventListener(
        [&](engine::Ref*, TouchType type)
        {
            if (type == TouchType::ENDED)
            {
                ++yes;
                // The owner's handler closes the dialog by calling hide itself.
                dialog->hide();
            }
        });
    dialog->show();
    game.host().advance(0.3);
    EXPECT_EQ(game.host().findByText("Are you sure you want to exit?"), dialog->messageLabel);

    ASSERT_TRUE(game.host().tap(dialog->grayButton));
    EXPECT_EQ(yes, 1);
    // A single step leaves the closing animation still running when the next taps arrive.
    game.host().step();
    tapBelow();
    EXPECT_EQ(pressesBelow, 1) << "touches pass during the closing animation";
    // The gray button still has its listener, but a dialog that is closing must not run it a
    // second time.
    game.host().tap(dialog->grayButton);
    EXPECT_EQ(yes, 1) << "a closing dialog answers once";

    game.host().advance(0.5);
    // The end state equals the one before show: transparent overlay, box at scale 0.
    EXPECT_EQ(dialog->overlay->getOpacity(), 0);
    EXPECT_EQ(dialog->dialogBackground->getScale(), 0.f);
    EXPECT_EQ(dialog->getParent(), scene) << "it stays in the tree, invisible";
}

struct HintCase
{
    QuizType type;
    const char* picture;
    // The picture for the other kind of quiz, which must be absent. The two rows mirror each
    // other, so a dialog that ignored its type would fail one of them.
    const char* other;
};

// DialogTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class HintDialogPictureTest : public DialogTest, public testing::WithParamInterface<HintCase>
{
};

TEST_P(HintDialogPictureTest, ShowsTheHelpForItsKindOfQuizAndOnlyContinueClosesIt)
{
    HintDialog* hint = HintDialog::create(GetParam().type);
    ASSERT_NE(hint, nullptr);
    scene->addChild(hint, 100);
    hint->show();
    game.host().advance(0.2);
    EXPECT_FLOAT_EQ(hint->hintBackground->getScale(), 1.f);
    EXPECT_EQ(hint->overlay->getOpacity(), 200);
    ASSERT_NE(game.host().findByText("HOW TO PLAY"), nullptr);

    bool found = false, foundOther = false;
    // Looks only at direct children of the box, so the picture has to be attached there.
    for (engine::Node* child : hint->hintBackground->getChildren())
    {
        found = found || child->getPictureName() == GetParam().picture;
        foundOther = foundOther || child->getPictureName() == GetParam().other;
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(foundOther);

    // Two taps outside the CONTINUE button: one over the button beneath, one in the corner.
    // Neither may get through or close the dialog.
    tapBelow();
    game.host().tapAt({5, 5}); // the dimmed corner does not close it
    EXPECT_EQ(pressesBelow, 0);
    EXPECT_FLOAT_EQ(hint->hintBackground->getScale(), 1.f);

    ASSERT_TRUE(game.host().tap(game.host().findByText("CONTINUE")));
    // Checked before time moves on: the listener is gone with the press itself, not at the end of
    // the closing animation.
    EXPECT_EQ(hint->touchListener, nullptr);
    tapBelow();
    EXPECT_EQ(pressesBelow, 1) << "touches pass as soon as CONTINUE is pressed";
    // Long enough for the closing animation to finish.
    game.host().advance(0.5);
    EXPECT_EQ(hint->hintBackground->getScale(), 0.f);
    EXPECT_EQ(hint->overlay->getOpacity(), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(HintDialog, HintDialogPictureTest, testing::Values(
    HintCase{QuizType::STAGE,    "shared/stages_help_text.png",   "shared/ridizoro_help_text.png"},
    HintCase{QuizType::RIDIZORO, "shared/ridizoro_help_text.png", "shared/stages_help_text.png"}));
// clang-format on
} // namespace
