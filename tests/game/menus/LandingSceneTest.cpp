#include "game/menus/LandingScene.h"

#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Scene.h"
#include "engine/services/Audio.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/menus/QuizSelectionScene.h"
#include "game/store/User.h"
#include "game/ui/FacebookLayer.h"
#include "support/ScreenShapes.h"
#include "support/ScriptedGame.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Asks for the instance on every call and keeps no pointer, because one test destroys the
// Director. That test must not use this helper for its last check, as getInstance() could create
// the object whose absence is being checked.
engine::Director& director()
{
    return *engine::Director::getInstance();
}

class LandingSceneTest : public testing::Test
{
protected:
    engine::Node* find(const std::string& text) { return game.host().findByText(text); }
    engine::Node* named(const std::string& name) { return game.host().findByName(name); }
    // The menu, as the player sees it: shown and with every ancestor shown.
    bool shown(const engine::Node* node) { return engine::isShownOnScreen(node); }
    // A button's title label is found by its text; the button is its parent.
    engine::ui::Button* button(const std::string& title)
    {
        // The walk starts at the found node itself, so it works whether the text belongs to the
        // button or to a label inside it. A text that is not found gives null, skips the loop and
        // returns null.
        for (engine::Node* node = find(title); node; node = node->getParent())
            if (auto* b = dynamic_cast<engine::ui::Button*>(node))
                return b;
        return nullptr;
    }
    // Looked up again on every call, so the result belongs to the menu now on screen, also after
    // relaunch(). It is null if the name is missing or belongs to another kind of node.
    engine::ui::Button* soundButton() { return dynamic_cast<engine::ui::Button*>(named("soundButton")); }

    // GoogleTest builds a new fixture for every test, so each one begins with its own game that
    // has not been launched yet.
    test::ScriptedGame game;
};

// A still menu lets the host sleep between the glow's steps, a tenth of a second apart, instead
// of drawing every frame.
TEST_F(LandingSceneTest, TheStillMenuAsksForAFrameOnlyWhenItsGlowSteps)
{
    game.facebook().setLoggedIn(true);
    game.launch();
    game.host().advance(2);
    for (int frame = 0; frame < 60; ++frame)
    {
        const double due = director().secondsUntilNextFrame();
        ASSERT_GT(due, 0.0) << frame;
        ASSERT_LE(due, 1.0 / 10 + 1e-6) << frame;
        game.host().step();
    }
}

TEST_F(LandingSceneTest, FirstLaunchLoggedOutShowsTheSocialPromptOnceEvenIfThePlayerQuitsOnIt)
{
    game.launch();
    EXPECT_TRUE(shown(find("No thanks")));
    EXPECT_TRUE(shown(named("shareInfoLabel")));
    EXPECT_FALSE(shown(find("WARM UP STAGES")));
    // The setting is already true while the prompt is still on screen and unanswered. That is why
    // the relaunch below goes to the menu although no button was pressed.
    EXPECT_TRUE(engine::settings().getBoolForKey("shownSocialLayer"));

    game.relaunch(); // quit on the prompt
    EXPECT_FALSE(shown(find("No thanks")));
    EXPECT_FALSE(shown(named("shareInfoLabel")));
    EXPECT_TRUE(shown(find("WARM UP STAGES")));
}

TEST_F(LandingSceneTest, LaunchWhileLoggedInGoesStraightToTheMenuAndLeavesThePromptForLater)
{
    game.facebook().setLoggedIn(true);
    game.launch();
    EXPECT_TRUE(shown(find("RIDIZORO QUIZ")));
    EXPECT_FALSE(shown(find("No thanks")));
    // hasKey() tells a setting that was never written from one stored as false. The prompt must
    // stay unrecorded here, or a later logged-out launch would skip it.
    EXPECT_FALSE(engine::settings().hasKey("shownSocialLayer"));
}

TEST_F(LandingSceneTest, NoThanksForgetsTheStoredFacebookIdentityAndShowsTheMenu)
{
    game.launch();
    User& user = User::getInstance();
    user.facebook_id = "fb-42";
    user.fb_access_token = "token-42";
    user.username = "Robin";
    // The identity goes into the database first. Without this save the query below could find
    // empty columns that had never been filled, and would prove nothing about the tap.
    User::save();

    ASSERT_TRUE(game.host().tap(find("No thanks")));
    EXPECT_EQ(user.facebook_id, "");
    EXPECT_EQ(user.fb_access_token, "");
    EXPECT_EQ(user.username, "");
    // One query covers three columns: the joined text is empty only if all three hold empty text.
    // A NULL in one of them would make the whole SQL concatenation NULL.
    EXPECT_EQ(game.sqlValue("select facebook_id || fb_access_token || username from users where device_id = "
                            "'device-1'"),
              "");
    EXPECT_TRUE(shown(find("LEADERBOARD")));
    EXPECT_FALSE(shown(find("No thanks")));
    EXPECT_FALSE(shown(named("shareInfoLabel")));
}

TEST_F(LandingSceneTest, ALoginFromAnyPanelSwapsThePromptForTheMenuInItsLoggedInLook)
{
    game.launch();
    ASSERT_TRUE(shown(find("No thanks")));
    // The scripted Facebook is not told of a login here, so the logged-in look has to follow from
    // the event alone.
    director().getEventDispatcher()->dispatchCustomEvent(FacebookLayer::kLoginEvent);
    EXPECT_FALSE(shown(find("No thanks")));
    EXPECT_TRUE(shown(find("WARM UP STAGES")));
    EXPECT_TRUE(shown(find("LOGOUT"))) << "the menu's panel offers logout";
}

// At shutdown the menu can be released after the Director has gone (the Director's teardown or a
// caller still holding it); its destructor must not build a new Director to remove its listener.
TEST_F(LandingSceneTest, AMenuReleasedAfterTheDirectorHasGoneBuildsNoNewDirector)
{
    game.launch();
    ASSERT_FALSE(director().getRunningScene()->getChildren().empty());
    engine::Node* menu = director().getRunningScene()->getChildren().front();
    ASSERT_NE(dynamic_cast<LandingScene*>(menu), nullptr);
    // The extra reference keeps the menu alive through destroyInstance(). The release() after it
    // then runs the destructor at a time when no Director exists, which is the order this test
    // needs.
    menu->retain();
    engine::Director::destroyInstance();
    menu->release();
    EXPECT_EQ(engine::Director::peekInstance(), nullptr);
}

// A login made from a scene pushed over the menu (the carousel's leaderboard) updates the menu
// too, and the listener goes with the menu.
TEST_F(LandingSceneTest, TheLoginListenerWorksUnderAnotherSceneAndGoesWithTheMenu)
{
    game.launch();
    ASSERT_TRUE(shown(find("No thanks")));
    // The pushed empty scene takes the menu off the screen, and step() lets the change take
    // effect. The event is therefore sent while the menu waits underneath, and its result is read
    // after the pop.
    director().pushScene(engine::Scene::create());
    game.host().step();
    engine::EventDispatcher* dispatcher = director().getEventDispatcher();
    dispatcher->dispatchCustomEvent(FacebookLayer::kLoginEvent);
    director().popScene();
    game.host().step();
    EXPECT_FALSE(shown(find("No thanks")));
    EXPECT_TRUE(shown(find("WARM UP STAGES")));
    EXPECT_TRUE(shown(find("LOGOUT")));

    // The baseline is taken with the first menu still alive, so its listeners are part of both
    // counts. The second menu must raise the number while it exists and bring it back to exactly
    // this value when it goes.
    const std::size_t before = dispatcher->getListenerCount();
    ASSERT_NE(LandingScene::create(), nullptr);
    EXPECT_GT(dispatcher->getListenerCount(), before) << "a new menu listens for logins and touches";
    game.host().step(); // nothing holds the new menu: it goes at the end of the frame
    EXPECT_EQ(dispatcher->getListenerCount(), before) << "its listeners went with it";
    dispatcher->dispatchCustomEvent(FacebookLayer::kLoginEvent); // reaches no menu that is gone
}

TEST_F(LandingSceneTest, TheSoundToggleFlipsSettingFlagAndPictureWithoutAClick)
{
    game.facebook().setLoggedIn(true);
    GameApplication& app = game.launch();
    ASSERT_NE(soundButton(), nullptr);
    EXPECT_EQ(soundButton()->getPictureName(), "landing/sound_enabled.png");

    ASSERT_TRUE(game.host().tap(soundButton()));
    // The fallback passed to getBoolForKey() is the opposite of the expected value, here and after
    // the second tap. A setting that was never written would return the fallback and fail the
    // check.
    EXPECT_FALSE(engine::settings().getBoolForKey("sound_effects", true));
    EXPECT_FALSE(app.soundEffects);
    EXPECT_EQ(soundButton()->getPictureName(), "landing/sound_disabled.png");

    ASSERT_TRUE(game.host().tap(soundButton()));
    EXPECT_TRUE(engine::settings().getBoolForKey("sound_effects", false));
    EXPECT_TRUE(app.soundEffects);
    EXPECT_EQ(soundButton()->getPictureName(), "landing/sound_enabled.png");
    // Both taps have happened by now, so neither switching off nor switching on may have played an
    // effect, even though effects are on again at the end.
    EXPECT_TRUE(game.audio().effects().empty());
}

TEST_F(LandingSceneTest, WithSoundOffAtLaunchTheToggleShowsOffAndTheMenuIsSilent)
{
    game.facebook().setLoggedIn(true);
    game.launch();
    // The setting is changed behind the running menu's back and then picked up by relaunch(), so
    // the picture checked below comes from the stored value and not from a tap on the toggle.
    engine::settings().setBoolForKey("sound_effects", false);
    game.relaunch();
    EXPECT_EQ(soundButton()->getPictureName(), "landing/sound_disabled.png");
    game.host().tap(button("RIDIZORO QUIZ"));
    game.host().tap(button("LEADERBOARD"));
    EXPECT_TRUE(game.audio().effects().empty());
}

TEST_F(LandingSceneTest, MenuButtonsClickWithTheSecondClickSound)
{
    game.facebook().setLoggedIn(true);
    game.launch();
    game.host().tap(button("WARM UP STAGES"));
    // This has to be an ASSERT, because the next line reads element 0 and an empty list would make
    // that access invalid.
    ASSERT_EQ(game.audio().effects().size(), 1u);
    const auto& click = game.audio().effects()[0];
    EXPECT_EQ(click.name, Globals::GENERAL_CLICK_2);
    EXPECT_FALSE(click.loop);
    EXPECT_FLOAT_EQ(click.pitch, 1.f);
    EXPECT_FLOAT_EQ(click.gain, 1.f);
}

// The window host turns the mouse into touch 0, so a held mouse button is a touch that has begun
// and not ended; every control must look pressed until it is let go.
TEST_F(LandingSceneTest, EveryControlLooksPressedWhileTheMouseIsHeldOnIt)
{
    game.launch();
    auto* dispatcher = director().getEventDispatcher();
    // Half the content size is the middle in the node's own coordinates, for example (50, 20) for
    // a node of 100 by 40. Converting it to world space takes position and scale into account, so
    // the touch lands on the node wherever it is drawn.
    const auto centre = [](const engine::Node* node)
    {
        const engine::Size size = node->getContentSize();
        return node->convertToWorldSpace({size.width / 2, size.height / 2});
    };
    const auto hold = [&](const engine::Node* node)
    { dispatcher->dispatchTouch(engine::TouchPhase::Began, 0, centre(node)); };
    // The touch is cancelled, not ended. An ended touch would count as a press and open a scene or
    // flip the sound, and the controls checked next would no longer be in their starting state.
    const auto letGo = [&](const engine::Node* node)
    { dispatcher->dispatchTouch(engine::TouchPhase::Cancelled, 0, centre(node)); };

    // Unlike the menu's buttons, this control is a MenuItem found directly by its text. It has no
    // second picture to compare, so its selected state and its growth are checked.
    auto* noThanks = dynamic_cast<engine::MenuItem*>(find("No thanks"));
    ASSERT_NE(noThanks, nullptr);
    const float noThanksScale = noThanks->getScale();
    hold(noThanks);
    EXPECT_TRUE(noThanks->isSelected());
    EXPECT_GT(noThanks->getScale(), noThanksScale);
    letGo(noThanks);
    EXPECT_FLOAT_EQ(noThanks->getScale(), noThanksScale);
    // This time the press is completed, because the prompt has to give way to the menu before the
    // buttons below can be held.
    ASSERT_TRUE(game.host().tap(noThanks));

    // One menu button and the pictures it must show at rest and while held. After letting go, the
    // resting picture is expected again.
    struct Look
    {
        const char* title;
        const char* normal;
        const char* pressed;
    };
    // clang-format off
    const Look looks[] = {
        {"RIDIZORO QUIZ",  "landing/ridizoro_button.png",    "landing/ridizoro_button_pressed.png"},
        {"WARM UP STAGES", "landing/leaderboard_button.png", "landing/leaderboard_button_pressed.png"},
        {"LEADERBOARD",    "landing/warmup_button.png",      "landing/warmup_button_pressed.png"},
    };
    // clang-format on
    for (const Look& look : looks)
    {
        engine::ui::Button* pressed = button(look.title);
        ASSERT_NE(pressed, nullptr) << look.title;
        EXPECT_EQ(pressed->getPictureName(), look.normal);
        hold(pressed);
        EXPECT_EQ(pressed->getPictureName(), look.pressed);
        letGo(pressed);
        EXPECT_EQ(pressed->getPictureName(), look.normal);
    }

    engine::ui::Button* facebook = nullptr;
    // The panel has more than one candidate among its children, so the shown button is picked by
    // visibility. Its login text is a sibling, which is why the search goes through the label's
    // parent.
    for (engine::Node* child : find("LOGIN WITH FACEBOOK")->getParent()->getChildren())
        if (auto* candidate = dynamic_cast<engine::ui::Button*>(child); candidate && shown(candidate))
            facebook = candidate;
    ASSERT_NE(facebook, nullptr);
    hold(facebook);
    EXPECT_EQ(facebook->getPictureName(), "facebook-selected.png");
    letGo(facebook);
    EXPECT_EQ(facebook->getPictureName(), "facebook-enabled.png");

    // It has no pressed picture of its own, so it grows while held.
    hold(soundButton());
    EXPECT_TRUE(soundButton()->isHighlighted());
    letGo(soundButton());
    EXPECT_FALSE(soundButton()->isHighlighted());
    EXPECT_EQ(soundButton()->getPictureName(), "landing/sound_enabled.png")
        << "a cancelled press toggles nothing";
}

// One run of the mode test: the title of the button to press and the kind of quiz its carousel
// must then hold.
struct ModeButtonCase
{
    const char* title;
    QuizType type;
};
// GoogleTest finds this function through the namespace of its argument and uses it to name the
// case in failure messages. It has to stay in the same namespace as the struct.
void PrintTo(const ModeButtonCase& c, std::ostream* os)
{
    *os << c.title;
}

class LandingModeButtonTest : public LandingSceneTest, public testing::WithParamInterface<ModeButtonCase>
{
};

TEST_P(LandingModeButtonTest, ADoubleTapFadesInOneCarouselOfThatKindAndTouchReturnsWithTheMenu)
{
    game.facebook().setLoggedIn(true);
    game.launch();

    // The pointer is fetched once so that both taps aim at the same button. The first tap must
    // switch off touch on all three buttons at once, before a frame has run, so that the second
    // has no effect.
    engine::ui::Button* pressed = button(GetParam().title);
    ASSERT_NE(pressed, nullptr);
    game.host().tap(pressed);
    game.host().tap(pressed);
    EXPECT_FALSE(button("RIDIZORO QUIZ")->isTouchEnabled());
    EXPECT_FALSE(button("WARM UP STAGES")->isTouchEnabled());
    EXPECT_FALSE(button("LEADERBOARD")->isTouchEnabled());
    EXPECT_EQ(game.audio().effects().size(), 1u) << "one click";
    game.host().step();
    EXPECT_STREQ(director().getRunningScene()->getTypeName(), "TransitionFadeBL");
    // A bare push would pass a count of scenes: the tiled fade from the bottom left runs 1.5 s.
    auto* fade = dynamic_cast<engine::TransitionScene*>(director().getRunningScene());
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->getDuration(), 1.5f);
    game.host().advance(1.4);
    EXPECT_EQ(director().getRunningScene(), fade) << "still fading after 1.4 s";

    game.host().advance(0.2); // the 1.5-second transition is over
    // The menu plus one carousel makes 2. If the second tap had also opened one, the count would
    // be 3.
    ASSERT_EQ(director().getSceneCount(), 2u);
    auto* carousel = dynamic_cast<QuizSelectionScene*>(director().getRunningScene()->getChildren().at(0));
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(carousel->getQuizType(), GetParam().type);

    // Popping the carousel brings the same menu back, so its buttons, switched off by the first
    // tap, must be switched on again when it returns. The short advance gives the scene change
    // time to happen.
    director().popScene();
    game.host().advance(0.1);
    EXPECT_EQ(director().getSceneCount(), 1u);
    EXPECT_TRUE(button("RIDIZORO QUIZ")->isTouchEnabled());
    EXPECT_TRUE(button("WARM UP STAGES")->isTouchEnabled());
    EXPECT_TRUE(button("LEADERBOARD")->isTouchEnabled());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(LandingScene, LandingModeButtonTest, testing::Values(
    ModeButtonCase{"RIDIZORO QUIZ",  QuizType::RIDIZORO},
    ModeButtonCase{"WARM UP STAGES", QuizType::STAGE}),
    [](const testing::TestParamInfo<ModeButtonCase>& c) {
        return c.param.type == QuizType::STAGE ? "Stages" : "Shootouts";
    });
// clang-format on

class LandingLayoutTest : public testing::TestWithParam<engine::Size>
{
};

// Deviation, on purpose: the menu layer is laid out at the full design height and scaled down to
// the visible height on screens wider than 3:2, and the tower and the Facebook panel are placed
// in its own coordinates, without the visible origin added a second time. Found once on wide
// screens: the menu column ran off the bottom and the Facebook panel, placed with the cropped
// margin added twice, sat on the buttons.
// Every element of the menu shown inside the visible area, none over another.
void expectMenuFits(test::ScriptedGame& game)
{
    const engine::Rect visible(director().getVisibleOrigin(), director().getVisibleSize());
    const auto inside = [&visible](const engine::Rect& box)
    {
        return box.getMinX() >= visible.getMinX() - 0.01f && box.getMaxX() <= visible.getMaxX() + 0.01f &&
               box.getMinY() >= visible.getMinY() - 0.01f && box.getMaxY() <= visible.getMaxY() + 0.01f;
    };

    std::vector<engine::Rect> boxes;
    for (const char* title : {"RIDIZORO QUIZ", "WARM UP STAGES", "LEADERBOARD"})
    {
        engine::Node* node = game.host().findByText(title);
        ASSERT_NE(node, nullptr) << title;
        while (node && !dynamic_cast<engine::ui::Button*>(node))
            node = node->getParent();
        ASSERT_NE(node, nullptr) << title;
        boxes.push_back(node->getWorldBoundingBox());
    }
    engine::Node* panel = game.host().findByText("LOGOUT")->getParent();
    boxes.push_back(panel->getWorldBoundingBox());
    boxes.push_back(game.host().findByName("tarncup")->getWorldBoundingBox());
    boxes.push_back(game.host().findByName("soundButton")->getWorldBoundingBox());

    for (std::size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_TRUE(inside(boxes[i])) << "element " << i << " leaves the screen";
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_LE(
                boxes[i].intersection(boxes[j]).size.width * boxes[i].intersection(boxes[j]).size.height, 0.f)
                << "elements " << i << " and " << j << " overlap";
    }
}

// As the window host does when the player resizes the window (a phone turned or split).
void resize(test::ScriptedGame& game, engine::Size frame)
{
    director().getView()->setFrameSize(frame.width, frame.height);
    game.app().applicationScreenSizeChanged(int(frame.width), int(frame.height));
    game.host().step();
}

TEST_P(LandingLayoutTest, EveryMenuElementIsOnScreenAndNoneOverlap)
{
    test::ScriptedGame::Options options;
    options.framePixels = GetParam();
    test::ScriptedGame game(options);
    game.facebook().setLoggedIn(true);
    game.launch();
    expectMenuFits(game);
}

// A resized window kept the menu on its old layout: from 1200 x 800 to 1200 x 400 the title, the
// sound button and the Facebook row were cut off, and stayed so after coming back to the menu.
TEST_P(LandingLayoutTest, AResizedWindowLaysTheMenuOutAgainAlsoWhenItComesBack)
{
    test::ScriptedGame game;
    game.facebook().setLoggedIn(true);
    game.launch();
    resize(game, GetParam());
    expectMenuFits(game);
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("WARM UP STAGES")))
        << "the menu, not the prompt";

    ASSERT_TRUE(game.host().tap(game.host().findByText("WARM UP STAGES")));
    game.host().advance(2.0);
    resize(game, {1200, 400});
    director().popScene();
    game.host().step();
    expectMenuFits(game);
    resize(game, GetParam());
    expectMenuFits(game);
}

// Where the design fills the screen (3:2), the menu's own geometry: each step down the column,
// the tower's turn and size, the glow's window and its turn.
TEST(LandingGeometry, At960x640TheColumnTowerAndGlowSitWhereTheyBelong)
{
    test::ScriptedGame::Options options;
    options.framePixels = {960, 640};
    test::ScriptedGame game(options);
    game.facebook().setLoggedIn(true);
    game.launch();
    ASSERT_FLOAT_EQ(director().getVisibleSize().width, 480.f);
    ASSERT_FLOAT_EQ(director().getVisibleSize().height, 320.f);
    const auto at = [](const engine::Node* node, float x, float y)
    {
        return testing::AssertionResult(node && std::abs(node->getPositionX() - x) < 0.01f &&
                                        std::abs(node->getPositionY() - y) < 0.01f)
               << (node ? std::to_string(node->getPositionX()) + "," + std::to_string(node->getPositionY())
                        : std::string("missing"));
    };
    const auto buttonTitled = [&game](const char* title)
    {
        engine::Node* node = game.host().findByText(title);
        while (node && !dynamic_cast<engine::ui::Button*>(node))
            node = node->getParent();
        return node;
    };

    engine::Node* logo = game.host().findByName("tarncup");
    ASSERT_NE(logo, nullptr);
    engine::Node* menu = logo->getParent();
    EXPECT_FLOAT_EQ(menu->getScale(), 1.f);
    EXPECT_FLOAT_EQ(menu->getContentSize().width, 480.f);
    EXPECT_FLOAT_EQ(menu->getContentSize().height, 320.f);
    EXPECT_TRUE(at(logo, 240, 320 - 55));
    // Logo, quiz art 25 below, dotted line 17 below that, then the buttons 50, 28 and 45 apart.
    EXPECT_TRUE(at(buttonTitled("RIDIZORO QUIZ"), 240, 265 - 25 - 17 - 50));
    EXPECT_TRUE(at(buttonTitled("WARM UP STAGES"), 240, 173 - 28));
    EXPECT_TRUE(at(buttonTitled("LEADERBOARD"), 240, 145 - 45));
    EXPECT_TRUE(at(game.host().findByText("LOGOUT")->getParent(), 240, 30));
    EXPECT_TRUE(at(game.host().findByName("soundButton"), 480 - 15, 320 - 15));

    engine::Node* tower = game.host().findByName("tower");
    EXPECT_TRUE(at(tower, 30, 320 - 10));
    EXPECT_FLOAT_EQ(tower->getRotation(), 40.f);
    EXPECT_FLOAT_EQ(tower->getScale(), 1.4f);

    engine::ClippingRectangleNode* clip = nullptr;
    for (engine::Node* child : menu->getChildren())
        if (auto* candidate = dynamic_cast<engine::ClippingRectangleNode*>(child))
            clip = candidate;
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getTag(), 1);
    ASSERT_EQ(clip->getChildren().size(), 1u);
    engine::Node* twist = clip->getChildren().front();
    EXPECT_EQ(twist->getPictureName(), "landing/twist.png");
    EXPECT_EQ(twist->getTag(), 2);
    EXPECT_EQ(twist->getOpacity(), 150);
    EXPECT_TRUE(at(twist, 240, 265));
    const engine::Rect window = clip->getClippingRegion();
    EXPECT_FLOAT_EQ(window.origin.x, 240 - 70);
    EXPECT_FLOAT_EQ(window.origin.y, 265 - 5);
    EXPECT_FLOAT_EQ(window.size.width, twist->getContentSize().width);
    EXPECT_FLOAT_EQ(window.size.height, twist->getContentSize().height);

    // 360 degrees every 45 seconds, for ever, in steps of a tenth of a second: looked at between
    // two steps it is up to one step (8 / 10 degrees) behind.
    const float before = twist->getRotation();
    game.host().advance(4.5);
    EXPECT_NEAR(std::fmod(twist->getRotation() - before + 360.f, 360.f), 36.f, 8.f / 10.f + 0.05f);
    game.host().advance(45);
    EXPECT_NEAR(std::fmod(twist->getRotation() - before + 720.f, 360.f), 36.f, 8.f / 10.f + 0.05f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(LandingScene, LandingLayoutTest, testing::Values(
    test::kTablet.pixels,       // width cropped
    test::kDesignShape.pixels,
    engine::Size{1920, 1080},   // 16:9
    test::kTallPhone.pixels,    // the menu is scaled to the visible height
    engine::Size{480, 320}),    // small screen, sd art
    test::framePixelsName);
// clang-format on
} // namespace
