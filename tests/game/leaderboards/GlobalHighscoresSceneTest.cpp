/*
 * Drives the overall leaderboard page inside a whole scripted game: opening it from the menu, its
 * server requests, the ways back, a resize, a Facebook login, missing assets and its layout on
 * several screen shapes. The fixture scripts the server's answer first; a test then calls launch,
 * which has to come before openFromMenu because that helper taps a button of the menu. Results are
 * read from the director's scene count (1 on the menu, 2 with the page on top), from nodes found
 * by name or text, and from the requests the loopback server recorded.
 */
#include "game/leaderboards/GlobalHighscoresScene.h"

#include "LeaderboardFixture.h"
#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/leaderboards/ScoreboardLayer.h"
#include "game/ui/FacebookLayer.h"
#include "support/LogCapture.h"
#include "support/ScreenShapes.h"
#include "support/TempDir.h"

namespace
{
using leaderboardtest::scoreboardJson;

engine::Director& director()
{
    return *engine::Director::getInstance();
}

class GlobalHighscoresSceneTest : public leaderboardtest::LeaderboardTest
{
protected:
    using TouchEventType = engine::ui::Widget::TouchEventType;
    // The options go on to the base, which builds the game from them, so a derived fixture has to
    // choose its screen here and not in SetUp.
    explicit GlobalHighscoresSceneTest(test::ScriptedGame::Options options = {})
        : LeaderboardTest(std::move(options))
    {
    }
    void SetUp() override
    {
        // Ann and Bo are in the global list and Dee alone in the friends' list, so the rows on
        // screen tell which list the table holds.
        server.reply("GET",
                     leaderboardtest::kScoreboardPath,
                     {200, scoreboardJson(false, {{"Ann", 48210}, {"Bo", 31000}}, {{"Dee", 5400}})});
    }
    engine::ui::Button* menuButton(const std::string& title)
    {
        // The text may sit on a label inside the button, so the search climbs from the found node
        // through its parents. If the text is not found the loop does not run and the result is
        // null.
        for (engine::Node* node = game.host().findByText(title); node; node = node->getParent())
            if (auto* button = dynamic_cast<engine::ui::Button*>(node))
                return button;
        return nullptr;
    }
    // Opens the page from the menu and waits until the transition is over and the lists came.
    void openFromMenu()
    {
        // A failed ASSERT here ends this helper, not the test that called it.
        ASSERT_TRUE(game.host().tap(menuButton("LEADERBOARD")));
        game.host().advance(1.6); // the 1.5-second transition
        // The null check comes first because the condition is tried on every step, also while the
        // running scene has no page in it.
        ASSERT_TRUE(
            stepUntil([this] { return page() && page()->getScoreboard()->getTableView()->isVisible(); }));
    }
    // Looks the layer up afresh on each call, so no pointer is kept across a pop or a rebuild.
    // Only direct children of the running scene are searched; on the menu the result is null.
    GlobalHighscoresScene* page()
    {
        engine::Scene* running = director().getRunningScene();
        if (!running)
            return nullptr;
        for (engine::Node* child : running->getChildren())
            if (auto* layer = dynamic_cast<GlobalHighscoresScene*>(child))
                return layer;
        return nullptr;
    }
    engine::Node* backArrow() { return game.host().findByName("backButton"); }
};

TEST_F(GlobalHighscoresSceneTest, TheMenuOpensItOnceForADoubleTapAndEveryOpeningAsksForTheOverallLists)
{
    launch(true);
    ASSERT_TRUE(game.host().tap(menuButton("LEADERBOARD")));
    // The second tap is reported as delivered too, so the proof that it did nothing is the single
    // click sound and the scene count below.
    ASSERT_TRUE(game.host().tap(menuButton("LEADERBOARD")));
    for (const char* title : {"RIDIZORO QUIZ", "WARM UP STAGES", "LEADERBOARD"})
        EXPECT_FALSE(menuButton(title)->isTouchEnabled()) << title;
    ASSERT_EQ(game.audio().effects().size(), 1u);
    EXPECT_EQ(game.audio().effects()[0].name, Globals::GENERAL_CLICK_2);

    game.host().advance(1.6);
    // Menu plus one page makes 2; a second push from the double tap would make 3.
    ASSERT_EQ(director().getSceneCount(), 2u);
    ASSERT_NE(page(), nullptr);
    EXPECT_NE(game.host().findByText("GLOBAL LEADERBOARD"), nullptr);
    ASSERT_TRUE(stepUntil([this] { return page()->getScoreboard()->getTableView()->isVisible(); }));
    // A row is rank, name and score padded to seven digits: 5400 becomes 0005400. Were the global
    // list shown, Ann and Bo would be here instead.
    EXPECT_EQ(rowsTopDown(page()->getScoreboard()->getTableView()),
              std::vector<std::string>{"1. Dee 0005400"})
        << "logged in: the friends first";
    EXPECT_EQ(page()->getScoreboard()->getScoreboardType(), ScoreboardType::OVERALL);
    EXPECT_EQ(game.host().findByName("stageResultsLabel")->getDescriptionText(), "")
        << "the overall board has no caption";

    // Going back must enable the three menu buttons that the first tap disabled, or the page could
    // not be opened a second time.
    ASSERT_TRUE(game.host().tap(backArrow()));
    game.host().advance(0.1);
    ASSERT_EQ(director().getSceneCount(), 1u);
    for (const char* title : {"RIDIZORO QUIZ", "WARM UP STAGES", "LEADERBOARD"})
        EXPECT_TRUE(menuButton(title)->isTouchEnabled()) << title;

    openFromMenu();
    const auto requests = boardRequests();
    // The count covers both openings, so a page that reused its old lists would leave it at 1.
    ASSERT_EQ(requests.size(), 2u) << "one request per opening";
    for (const auto& request : requests)
        EXPECT_EQ(request.param("type"), "all");
}

TEST_F(GlobalHighscoresSceneTest, TheBackArrowPopsOnlyWhenTheTouchEndsOnIt)
{
    launch(true);
    openFromMenu();
    // Drops the click made by the menu button, so the empty list at the end speaks for the arrow
    // alone.
    game.audio().clear();
    auto* dispatcher = director().getEventDispatcher();
    const engine::Rect box = backArrow()->getWorldBoundingBox();
    const engine::Vec2 centre{box.getMidX(), box.getMidY()};

    // Two gestures that must not pop, under separate touch ids: number 7 is cancelled while still
    // on the arrow, and number 8 starts on it but ends 60 points below its centre.
    dispatcher->dispatchTouch(engine::TouchPhase::Began, 7, centre);
    dispatcher->dispatchTouch(engine::TouchPhase::Cancelled, 7, centre);
    dispatcher->dispatchTouch(engine::TouchPhase::Began, 8, centre);
    dispatcher->dispatchTouch(engine::TouchPhase::Moved, 8, centre + engine::Vec2{0, -60});
    dispatcher->dispatchTouch(engine::TouchPhase::Ended, 8, centre + engine::Vec2{0, -60}); // lifted off it
    game.host().advance(0.1);
    EXPECT_EQ(director().getSceneCount(), 2u);

    ASSERT_TRUE(game.host().tap(backArrow()));
    game.host().advance(0.1);
    EXPECT_EQ(director().getSceneCount(), 1u);
    EXPECT_TRUE(game.audio().effects().empty()) << "the back arrow makes no click";
}

TEST_F(GlobalHighscoresSceneTest, TheBackKeyLeavesThePageOnceItIsShown)
{
    launch(true);
    ASSERT_TRUE(game.host().tap(menuButton("LEADERBOARD")));
    game.host().advance(0.5);
    director().getEventDispatcher()->dispatchCustomEvent(engine::kBackKeyEvent); // still sliding in
    // 0.5 and 1.1 seconds add up to 1.6, just past the 1.5-second transition. The key sent at 0.5
    // must have been dropped, not kept until the end, so both scenes are still there.
    game.host().advance(1.1);
    ASSERT_EQ(director().getSceneCount(), 2u);

    director().getEventDispatcher()->dispatchCustomEvent(engine::kBackKeyEvent);
    game.host().advance(0.1);
    EXPECT_EQ(director().getSceneCount(), 1u);
    director().getEventDispatcher()->dispatchCustomEvent(engine::kBackKeyEvent); // the menu stays
    game.host().advance(0.1);
    EXPECT_EQ(director().getSceneCount(), 1u);
}

// A resized window builds the page again for the new screen and asks for its lists again.
TEST_F(GlobalHighscoresSceneTest, AResizedWindowLaysThePageOutAgain)
{
    launch(true);
    openFromMenu();
    const engine::Size tall = test::kTallPhone.pixels;
    // The view takes its new size before the application is told of the change, so the page is
    // laid out again for the tall frame.
    director().getView()->setFrameSize(tall.width, tall.height);
    game.app().applicationScreenSizeChanged(int(tall.width), int(tall.height));
    ASSERT_TRUE(stepUntil([this] { return page()->getScoreboard()->getTableView()->isVisible(); }));
    for (const char* name : {"backButton", "highscoreHeader", "highscoreBg"})
        test::expectInsideVisibleArea(game.host().findByName(name), name);
    // One request from the opening and one from the rebuild.
    EXPECT_EQ(boardRequests().size(), 2u);
    EXPECT_EQ(rowsTopDown(page()->getScoreboard()->getTableView()),
              std::vector<std::string>{"1. Dee 0005400"});
    ASSERT_TRUE(game.host().tap(backArrow()));
    game.host().advance(0.1);
    // A count of 1 also shows that the rebuilt page took the old one's place; stacked on top of
    // it, one back would leave 2.
    EXPECT_EQ(director().getSceneCount(), 1u);
}

// Two backs before the page had gone once popped the menu under it too, and the game ended.
struct DoubleBack
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    bool arrowFirst; // else the key
    bool arrowSecond;
};
// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class DoubleBackTest : public GlobalHighscoresSceneTest, public testing::WithParamInterface<DoubleBack>
{
};
TEST_P(DoubleBackTest, TwoBacksInOneFrameLandOnTheMenuAndTheGameGoesOn)
{
    launch(true);
    openFromMenu();
    const auto back = [this](bool arrow)
    {
        if (arrow)
            ASSERT_TRUE(game.host().tap(backArrow()));
        else
            director().getEventDispatcher()->dispatchCustomEvent(engine::kBackKeyEvent);
    };
    back(GetParam().arrowFirst);
    // Nothing advances the host between the two calls, so the second back arrives before the first
    // has had its 0.1 seconds to finish.
    back(GetParam().arrowSecond);
    game.host().advance(0.1);
    // Popping the menu as well would leave no running scene. The ASSERT stops the test there,
    // before the menu is searched.
    ASSERT_NE(director().getRunningScene(), nullptr) << "the game ended";
    EXPECT_EQ(director().getSceneCount(), 1u);
    EXPECT_NE(menuButton("LEADERBOARD"), nullptr);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Page, DoubleBackTest, testing::Values(
    DoubleBack{"ArrowThenKey", true,  false},
    DoubleBack{"TwoKeys",      false, false},
    DoubleBack{"KeyThenArrow", false, true}),
    [](const testing::TestParamInfo<DoubleBack>& row) { return row.param.name; });
// clang-format on

TEST_F(GlobalHighscoresSceneTest, ALoginFromTheFriendsTabAsksAgainAndTheFriendsReplaceTheLoginPanel)
{
    launch(false);
    game.host().tap(game.host().findByText("No thanks"));
    openFromMenu();
    // Logged out, the friends tab shows the login panel where the list would be.
    ASSERT_TRUE(game.host().tap(game.host().findByName("fbFriends")));
    ASSERT_TRUE(engine::isShownOnScreen(game.host().findByName("fbLayer")));

    game.facebook().deliverLogin(true, "", "fresh-token"); // the profile with the stored token comes later
    // The opening made the first request, so the second is the one the login set off. Waiting for
    // it makes index 1 valid below.
    ASSERT_TRUE(stepUntil([this] { return boardRequests().size() == 2u; }));
    EXPECT_EQ(boardRequests()[1].param("fb_access_token"), "fresh-token");
    ASSERT_TRUE(stepUntil([this] { return page()->getScoreboard()->getTableView()->isVisible(); }));
    EXPECT_FALSE(engine::isShownOnScreen(game.host().findByName("fbLayer")));
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByName("myScoreLayer")));
}

TEST_F(GlobalHighscoresSceneTest, WithoutItsPicturesAndFontsThePageStillOpensLoadsAndGoesBack)
{
    launch(true);
    test::TempDir emptyAssets;
    // Swapped only after launch, so the menu still had its assets. The game's own folder stays as
    // the first path; just the asset folder is replaced by an empty one.
    engine::installFiles(std::make_unique<engine::Files>(game.dir().path(), emptyAssets.path()));
    // Starts after the launch, so the message looked for below comes from building the page.
    test::LogCapture log;
    auto* scene = GlobalHighscoresScene::createScene();
    ASSERT_NE(scene, nullptr);
    director().pushScene(scene);
    ASSERT_TRUE(stepUntil([this] { return page() && page()->getScoreboard()->getTableView()->isVisible(); }));
    ScoreboardLayer* board = page()->getScoreboard();
    // Dee is the one friend, hence 1 cell; the global list would give 2. Cells are counted through
    // the data source because a table without size has no rows to read.
    EXPECT_EQ(board->numberOfCellsInTableView(board->getTableView()), 1)
        << "the list came, in a table of no size";
    EXPECT_TRUE(log.contains("Asset not found")) << log.joined();
    // Calls the handler directly instead of tapping the arrow. The sender is null, so the handler
    // has to manage with the event type.
    page()->backButtonPressed(nullptr, TouchEventType::ENDED);
    game.host().advance(0.1);
    EXPECT_EQ(director().getSceneCount(), 1u);
}

class GlobalHighscoresLayoutTest : public GlobalHighscoresSceneTest,
                                   public testing::WithParamInterface<engine::Size>
{
protected:
    // GetParam can already be used in the constructor, and onScreen is static, so the screen size
    // is known before the base builds the game.
    GlobalHighscoresLayoutTest()
        : GlobalHighscoresSceneTest(onScreen(GetParam()))
    {
    }
};

// Found once on 19.5:9: the header was placed without the visible origin and the card ran off the
// bottom of the screen.
TEST_P(GlobalHighscoresLayoutTest, TitleArrowHeaderAndCardAreOnScreenWithoutOverlapping)
{
    launch(true);
    openFromMenu();

    const engine::Rect visible(director().getVisibleOrigin(), director().getVisibleSize());
    // The 0.01 margin absorbs float rounding for boxes that lie exactly on an edge.
    const auto inside = [&visible](const engine::Rect& box)
    {
        return box.getMinX() >= visible.getMinX() - 0.01f && box.getMaxX() <= visible.getMaxX() + 0.01f &&
               box.getMinY() >= visible.getMinY() - 0.01f && box.getMaxY() <= visible.getMaxY() + 0.01f;
    };
    const engine::Rect title = game.host().findByText("GLOBAL LEADERBOARD")->getWorldBoundingBox();
    const engine::Rect arrow = backArrow()->getWorldBoundingBox();
    const engine::Rect header = game.host().findByName("highscoreHeader")->getWorldBoundingBox();
    const engine::Rect card = game.host().findByName("highscoreBg")->getWorldBoundingBox();
    EXPECT_TRUE(inside(title));
    EXPECT_TRUE(inside(arrow));
    EXPECT_TRUE(inside(header));
    EXPECT_TRUE(inside(card));
    // World y grows upwards, so a box is above another when its minimum y is at least the other's
    // maximum.
    EXPECT_GE(title.getMinY(), header.getMaxY()) << "the title sits above the panel";
    EXPECT_LE(arrow.getMaxX(), title.getMinX()) << "the arrow sits left of the title";
    // With a visible top at 320, the title's middle may lie between 299.5 and 300.5. Measuring
    // from the visible top and not the design height catches a position that ignores cropping.
    EXPECT_NEAR(title.getMidY(), visible.getMaxY() - 20, 0.5f) << "the title follows the visible top";
    EXPECT_NEAR(card.getMaxY(), header.getMinY(), 0.5f) << "the card hangs from the header";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GlobalHighscoresScene, GlobalHighscoresLayoutTest, testing::Values(
    test::kTablet.pixels,       // width cropped
    test::kDesignShape.pixels,
    test::kTallPhone.pixels),   // height cropped: the panel is shrunk to fit
    test::framePixelsName);
// clang-format on
} // namespace
