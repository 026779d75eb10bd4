/*
 * Drives a real scoreboard panel against a scripted server and checks what the player would read:
 * the rows, the player's own line, the tabs and the loading look. A test scripts the server's
 * answer first, then shows the panel in a running scene, fetches, steps frames until the table is
 * visible again and compares the visible text. Two parameterized suites run the same steps over
 * query strings and over failing answers. Further tests hold an answer back at the server to check
 * tab presses, newer fetches and a removed panel while a request is out.
 */
#include "game/leaderboards/ScoreboardLayer.h"

#include "LeaderboardFixture.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/services/Audio.h"
#include "engine/services/Http.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"
#include "support/LogCapture.h"

namespace
{
using leaderboardtest::Entry;
using leaderboardtest::scoreboardJson;
using leaderboardtest::Standing;

// Tests call launch before showBoard, and showBoard before fetchAndWait, which uses the board
// pointer that showBoard sets.
class ScoreboardLayerTest : public leaderboardtest::LeaderboardTest
{
protected:
    // A panel as the stage list embeds it: header under the top of the visible area.
    ScoreboardLayer* showBoard(ScoreboardType type)
    {
        auto* director = engine::Director::getInstance();
        const engine::Size vs = director->getVisibleSize();
        const engine::Vec2 vo = director->getVisibleOrigin();
        auto* scene = engine::Scene::create();
        // The visible origin is added because the visible area need not start at 0,0. With a
        // visible area of 480 x 320 at origin 0,0 the panel is 475 x 300 and placed at 240,272.
        board = ScoreboardLayer::create(
            {vs.width - 5, 300}, {vs.width / 2 + vo.x, vo.y + vs.height - 48}, &User::getInstance(), type);
        scene->addChild(board);
        game.host().runScene(scene);
        return board;
    }
    // Sends the request and waits for its answer to be shown (the loading look ends either way).
    bool fetchAndWait(int quizId)
    {
        board->fetchScores(quizId);
        // Waiting for the table means something on a second fetch only because the table is hidden
        // while a request is out; ATabPressedBeforeTheAnswerComesShowsUnranked checks that. True
        // says that loading ended, not that the answer was good.
        return stepUntil([this] { return board->getTableView()->isVisible(); });
    }
    std::vector<std::string> rows() const { return rowsTopDown(board->getTableView()); }
    engine::Node* named(const std::string& name) { return game.host().findByName(name); }
    std::string text(const std::string& name)
    {
        auto* label = dynamic_cast<engine::Label*>(named(name));
        return label ? label->getString() : "<none>";
    }
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper,
    // so the calling test runs on to its own checks.
    void tap(const std::string& name) { ASSERT_TRUE(game.host().tap(named(name))) << name; }
    // A stage of ten questions from the player's database, as the stage list hands it over.
    std::unique_ptr<Quiz> tenQuestionStage()
    {
        // The row has to be in the database before the Quiz is built, since the constructor is
        // given just the id 12.
        game.addQuiz({12, QuizType::STAGE, "Stage 12", 0, 10, 5});
        return std::make_unique<Quiz>(12, false);
    }

    // Set by showBoard. The panel lives as a child of the running scene and this pointer holds no
    // reference, so it must not be used once another scene has replaced that one.
    ScoreboardLayer* board = nullptr;
};

struct QueryCase
{
    bool loggedIn;
    ScoreboardType type;
    int quizId;
    // The whole query, compared as one string, so a change in the order of the fields or in their
    // escaping fails too.
    const char* query;
};

class ScoreboardQueryTest : public ScoreboardLayerTest, public testing::WithParamInterface<QueryCase>
{
};

TEST_P(ScoreboardQueryTest, AsksTheScoreboardWithTheDeviceTheTokenAndTheKindOfBoard)
{
    launch(GetParam().loggedIn);
    // The lists are empty because only the request matters here; the answer just lets fetchAndWait
    // finish.
    server.reply("GET", leaderboardtest::kScoreboardPath, {200, scoreboardJson(false, {})});
    showBoard(GetParam().type);
    ASSERT_TRUE(fetchAndWait(GetParam().quizId));
    const auto requests = boardRequests();
    // The count is asserted first, as the next checks read requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, GetParam().query);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ScoreboardLayer, ScoreboardQueryTest, testing::Values(
    // logged out: the token field is there, empty
    QueryCase{false, ScoreboardType::OVERALL,  0,  "device_token=device-1&fb_access_token=&type=all"},
    QueryCase{false, ScoreboardType::PER_QUIZ, 12, "device_token=device-1&fb_access_token=&type=quiz&quiz_id=12"},
    // the token is a form value: its "&" and "=" cannot make fields of their own
    QueryCase{true,  ScoreboardType::PER_QUIZ, 12,
              "device_token=device-1&fb_access_token=tok%26en%3D1&type=quiz&quiz_id=12"},
    // the board asked for follows the quiz id, not the panel's kind
    QueryCase{true,  ScoreboardType::PER_QUIZ, 0,  "device_token=device-1&fb_access_token=tok%26en%3D1&type=all"}));
// clang-format on

TEST_F(ScoreboardLayerTest, RowsReadTopDownInTheServersOrderNumberedByPlaceWithSevenDigitScores)
{
    launch(false);
    // Deliberately not in score order: the panel must not sort.
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, scoreboardJson(true, {{"Ann", 42, 7}, {"Bo", 12345678, 10}, {"Cy", 1234567, 9}})});
    const auto quiz = tenQuestionStage();
    // The quiz is set before the fetch so that the rows can show the count against its total: 7
    // correct in a stage of ten questions reads "7/10".
    showBoard(ScoreboardType::PER_QUIZ)->currentQuiz = quiz.get();
    ASSERT_TRUE(fetchAndWait(12));
    // The numbers come from the place in the list, not from the score: Ann stays first with 42.
    // Her score is padded to 0000042, while Bo's eight digits are shown whole.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"1. Ann 0000042 answered: 7/10",
                                        "2. Bo 12345678 answered: 10/10",
                                        "3. Cy 1234567 answered: 9/10"}));
    // Logged out, the panel opens on the top players, and the login layer belongs to the friends
    // tab only.
    EXPECT_FALSE(engine::isShownOnScreen(named("fbLayer")));
}

// zeroPadNumber is static, so no game is launched and no panel built. Seven digits is the least
// width, not a limit.
TEST_F(ScoreboardLayerTest, ZeroPaddingFillsSevenDigitsAndNeverCutsALongerNumber)
{
    EXPECT_EQ(ScoreboardLayer::zeroPadNumber(0), "0000000");
    EXPECT_EQ(ScoreboardLayer::zeroPadNumber(5), "0000005");
    EXPECT_EQ(ScoreboardLayer::zeroPadNumber(1234567), "1234567");
    EXPECT_EQ(ScoreboardLayer::zeroPadNumber(123456789), "123456789");
}

TEST_F(ScoreboardLayerTest, ThePlayersLineShowsTheServersRankTextOrUnrankedWithoutOwnScore)
{
    launch(true);
    // Passed below for both tabs, so the result does not depend on which one is open. The rank is
    // finished text from the server and must appear letter for letter, comma included.
    const Standing me{48210, 8, "#4 of 1,208"};
    server.replySequence("GET",
                         leaderboardtest::kScoreboardPath,
                         {{200, scoreboardJson(true, {{"Ann", 900, 9}}, {}, &me, &me)},
                          {200, scoreboardJson(true, {{"Ann", 900, 9}})}});
    const auto quiz = tenQuestionStage();
    showBoard(ScoreboardType::PER_QUIZ)->currentQuiz = quiz.get();

    // The ids 3 and 4 do not choose the answer: the scripted sequence gives the one with a
    // standing first and the one without it second.
    ASSERT_TRUE(fetchAndWait(3));
    EXPECT_EQ(text("myUsernameLabel"), "Me");
    EXPECT_EQ(text("myScoreLabel"), "0048210");
    EXPECT_EQ(text("myPositionLabel"), "#4 of 1,208");
    EXPECT_EQ(text("myQuestionsCorrectLabel"), "answered: 8/10");
    EXPECT_TRUE(engine::isShownOnScreen(named("myScoreLabel")));

    ASSERT_TRUE(fetchAndWait(4)); // a quiz the player has not played
    EXPECT_EQ(text("myUsernameLabel"), "Unranked");
    EXPECT_TRUE(engine::isShownOnScreen(named("myUsernameLabel")));
    // These labels still hold a place in the panel, so the check is that they are not shown,
    // whatever text they carry. Only the name label stays, to say "Unranked".
    for (const char* hidden : {"myScoreLabel", "myPositionLabel", "myQuestionsCorrectLabel"})
        EXPECT_FALSE(engine::isShownOnScreen(named(hidden))) << hidden;
}

// Mended: a standing that the newest answer did not carry showed the numbers of the quiz before.
TEST_F(ScoreboardLayerTest, ATabWhoseStandingDidNotComeIsUnrankedEvenIfTheOtherCame)
{
    launch(true);
    // Only the friends standing is sent; the one for the top players is nullptr. The 700 must
    // therefore not carry over when the tab changes.
    const Standing friends{700, 0, "2nd of 5"};
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, scoreboardJson(false, {{"Ann", 900}}, {{"Ann", 900}}, nullptr, &friends)});
    showBoard(ScoreboardType::OVERALL);
    ASSERT_TRUE(fetchAndWait(0));
    EXPECT_EQ(text("myScoreLabel"), "0000700"); // logged in: the friends tab first
    tap("top25");
    EXPECT_EQ(text("myUsernameLabel"), "Unranked");
}

// Sam's last field marks a friend who can be invited. Such a friend takes a numbered place like
// the others, and the score 0 reads 0000000.
TEST_F(ScoreboardLayerTest, AnInvitableFriendIsListedWithAZeroScore)
{
    launch(true);
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, scoreboardJson(false, {{"Ann", 900}}, {{"Dee", 5400}, {"Sam", 0, -1, true}})});
    showBoard(ScoreboardType::OVERALL);
    ASSERT_TRUE(fetchAndWait(0));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. Dee 0005400", "2. Sam 0000000"}));
}

// Both lists come in one answer, so a tab press only changes which one is shown. That is why a
// single request is expected after two presses.
TEST_F(ScoreboardLayerTest, TheTabsSwitchListsWithoutAskingAgainAndLoggedOutFriendsGetTheLoginPanel)
{
    launch(false);
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, scoreboardJson(false, {{"Ann", 900}, {"Bo", 800}}, {{"Dee", 5400}})});
    showBoard(ScoreboardType::OVERALL);
    ASSERT_TRUE(fetchAndWait(0));
    EXPECT_FALSE(ScoreboardLayer::showingFriends) << "logged out: the top players first";
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(engine::isShownOnScreen(named("myScoreLayer")));
    // Forgets the sounds so far, so that the two effects counted at the end are those of the two
    // tab presses.
    game.audio().clear();

    tap("fbFriends");
    EXPECT_TRUE(ScoreboardLayer::showingFriends);
    EXPECT_TRUE(engine::isShownOnScreen(named("fbLayer")));
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("LOGIN WITH FACEBOOK")));
    EXPECT_FALSE(engine::isShownOnScreen(named("myScoreLayer")));
    // The friends list is filled even while the login panel is up; being logged out does not empty
    // it.
    EXPECT_EQ(rows(), std::vector<std::string>{"1. Dee 0005400"});
    EXPECT_FLOAT_EQ(named("selection")->getPositionX(), named("fbFriends")->getPositionX());

    tap("top25");
    EXPECT_FALSE(engine::isShownOnScreen(named("fbLayer")));
    EXPECT_TRUE(engine::isShownOnScreen(named("myScoreLayer")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1. Ann 0000900", "2. Bo 0000800"}));
    // The selection mark sits 3 points to the right of this tab's position, but exactly at the
    // position of the friends tab.
    EXPECT_FLOAT_EQ(named("selection")->getPositionX(), named("top25")->getPositionX() + 3);

    EXPECT_EQ(boardRequests().size(), 1u);
    ASSERT_EQ(game.audio().effects().size(), 2u);
    EXPECT_EQ(game.audio().effects()[0].name, Globals::GENERAL_CLICK_1);
}

TEST_F(ScoreboardLayerTest, ATabActsOnlyWhenTheTouchEndsOnIt)
{
    launch(false);
    showBoard(ScoreboardType::OVERALL);
    const engine::Rect box = named("fbFriends")->getWorldBoundingBox();
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    // Both phases carry the same touch id, 7, so they form one press. It starts in the middle of
    // the tab, so only the cancel can be what keeps the tab from acting.
    dispatcher->dispatchTouch(engine::TouchPhase::Began, 7, {box.getMidX(), box.getMidY()});
    dispatcher->dispatchTouch(engine::TouchPhase::Cancelled, 7, {box.getMidX(), box.getMidY()});
    EXPECT_FALSE(ScoreboardLayer::showingFriends);
    EXPECT_TRUE(game.audio().effects().empty());
}

TEST_F(ScoreboardLayerTest, ATabPressedBeforeTheAnswerComesShowsUnranked)
{
    launch(true);
    // The last field, true, makes the server hold the answer back, which keeps the panel loading
    // for the rest of the test.
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, scoreboardJson(false, {}), "application/json", {}, true});
    showBoard(ScoreboardType::OVERALL);
    board->fetchScores(0);
    // Waits until the request has reached the server, so the tab is pressed while an answer is
    // really outstanding.
    ASSERT_TRUE(stepUntil([this] { return server.heldArrived() == 1; }));
    EXPECT_FALSE(board->getTableView()->isVisible()) << "still loading";

    // Logged in, the panel opens on friends, so this press is a real change of tab with no lists
    // to show yet.
    tap("top25");
    EXPECT_EQ(text("myUsernameLabel"), "Unranked");
    EXPECT_TRUE(engine::isShownOnScreen(named("myUsernameLabel")));
    EXPECT_TRUE(rows().empty());
}

// One bad answer to a second fetch. The reason in why is printed with the failed checks, to tell
// which case broke.
struct FailureCase
{
    const char* why;
    int status;
    const char* body;
    const char* logLine; // nullptr: nothing beyond the response message
};

class ScoreboardFailureTest : public ScoreboardLayerTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(ScoreboardFailureTest, KeepsTheRowsAndThePlayersLineShownAndEndsTheLoadingLook)
{
    launch(false);
    // Sent as the standing for the top players, the tab that is open first when logged out.
    const Standing me{48210, 0, "#4 of 1,208"};
    server.replySequence("GET",
                         leaderboardtest::kScoreboardPath,
                         {{200, scoreboardJson(false, {{"Ann", 900}, {"Bo", 800}, {"Cy", 700}}, {}, &me)},
                          {GetParam().status, GetParam().body}});
    showBoard(ScoreboardType::OVERALL);
    ASSERT_TRUE(fetchAndWait(0));
    const std::vector<std::string> before = rows();
    // Makes sure there is something to keep; otherwise two empty lists would compare equal and the
    // test would prove nothing.
    ASSERT_EQ(before.size(), 3u);

    // Starts after the good fetch, so a matching line can only come from the failing one.
    test::LogCapture log;
    ASSERT_TRUE(fetchAndWait(0));
    EXPECT_EQ(rows(), before) << GetParam().why;
    EXPECT_EQ(text("myScoreLabel"), "0048210") << GetParam().why;
    EXPECT_TRUE(engine::isShownOnScreen(named("myScoreLayer"))) << GetParam().why;
    // Three rows need three cells: a failed answer neither adds a second set nor gives any back.
    EXPECT_EQ(board->getTableView()->getNumberOfCellsInUse(), 3u);
    if (GetParam().logLine)
    {
        EXPECT_TRUE(log.contains(GetParam().logLine)) << log.joined();
    }

    // The lists behind the rows are still there: scrolling or a tab press shows them, not a gap.
    tap("fbFriends");
    // The friends list of the first answer is empty, so coming back has to fill the table again
    // from the stored top players.
    tap("top25");
    EXPECT_EQ(rows(), before) << GetParam().why;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ScoreboardLayer, ScoreboardFailureTest, testing::Values(
    FailureCase{"server error",        500, "boom",                 "ERROR"},
    FailureCase{"empty body",          200, "",                     "Response message: "},
    FailureCase{"an HTML error page",  200, "<html>oops</html>",    "Response message: "},
    FailureCase{"refused by the server", 200, R"({"success":false})", "ERRORS"},
    FailureCase{"no success at all",   200, R"({})",                nullptr}));
// clang-format on

TEST_F(ScoreboardLayerTest, TwoHundredFiftyRowsScrollWithOnlyTheVisibleCellsAlive)
{
    launch(false);
    std::vector<Entry> many;
    // Scores fall by one for each place, from 249999 for the first to 249750 for the 250th, so the
    // row text shows which entry a cell holds.
    for (int i = 1; i <= 250; ++i)
        many.push_back({"Player " + std::to_string(i), 250000 - i});
    server.reply("GET", leaderboardtest::kScoreboardPath, {200, scoreboardJson(false, many)});
    showBoard(ScoreboardType::OVERALL);
    ASSERT_TRUE(fetchAndWait(0));

    engine::ui::TableView* table = board->getTableView();
    // Rows are 20 points high. The division drops the fraction and the 2 leaves room for rows cut
    // off at the top and bottom: a height of 190 gives 9 + 2 = 11 cells.
    const std::size_t fit = std::size_t(table->getContentSize().height / 20) + 2;
    EXPECT_LE(table->getNumberOfCellsInUse(), fit);
    EXPECT_EQ(rows().front(), "1. Player 1 0249999");

    table->jumpToBottom();
    game.host().step();
    EXPECT_EQ(rows().back(), "250. Player 250 0249750");
    // Cells in use and free ones together are the cells the table keeps. With a fit of 11 that may
    // be 13 at most, far below the 250 rows.
    EXPECT_LE(table->getNumberOfCellsInUse() + table->getNumberOfFreeCells(), fit + 2)
        << "cells are recycled, not made per row";
}

// A long name stops short of its score's first digit, also in a cell made for a shorter score and
// reused for a ten-digit one (the name's width was worked out once per cell), and never runs the
// name's full 90 points into a seven-digit score.
TEST_F(ScoreboardLayerTest, ALongNameStopsBeforeItsScoreAlsoInAReusedCell)
{
    launch(false);
    const std::string longName = "Maximiliana Wolfeschlegelsteinhausen";
    std::vector<Entry> many;
    // The first thirty rows have seven-digit scores and the last thirty ten-digit ones, so the
    // jump to the bottom moves from the short kind to the long kind.
    for (int i = 1; i <= 60; ++i)
        many.push_back({longName, i <= 30 ? 1000000 : 2000000000});
    server.reply("GET", leaderboardtest::kScoreboardPath, {200, scoreboardJson(false, many)});
    showBoard(ScoreboardType::OVERALL);
    ASSERT_TRUE(fetchAndWait(0));
    engine::ui::TableView* table = board->getTableView();
    // Checks the visible cells that show the given score; cells with another score or without both
    // labels are skipped.
    const auto expectNamesClear = [&](const std::string& score)
    {
        int checked = 0;
        for (engine::Node* child : table->getInnerContainer()->getChildren())
        {
            auto* cell = dynamic_cast<HighscoreTableViewCell*>(child);
            auto* name = cell ? dynamic_cast<engine::Label*>(cell->getChildByTag(2)) : nullptr;
            auto* scoreLabel = cell ? dynamic_cast<engine::Label*>(cell->getChildByTag(3)) : nullptr;
            if (!name || !scoreLabel || !cell->isVisible() || scoreLabel->getString() != score)
                continue;
            ASSERT_FALSE(name->getLayout().lines.empty());
            ASSERT_FALSE(scoreLabel->getLayout().lines.empty());
            // Label position plus the offset and width of its first laid-out line gives the real
            // end of the text. Both labels are children of the same cell, so the values compare
            // directly: a name at 30 that is 70 wide ends at 100, and its score may start at 102
            // or later.
            const float nameRight =
                name->getPositionX() + name->getLayout().lines[0].x + name->getLayout().lines[0].width;
            const float scoreLeft = scoreLabel->getPositionX() + scoreLabel->getLayout().lines[0].x;
            EXPECT_LE(nameRight, scoreLeft - 2.f) << score;
            ++checked;
        }
        // Without this the check would pass when every cell had been skipped.
        EXPECT_GT(checked, 0) << "no row shows " << score;
    };
    expectNamesClear("1000000");
    table->jumpToBottom();
    game.host().step();
    // Proves that the table has reached the last row before the long scores are measured.
    ASSERT_EQ(rows().back(), "60. " + longName + " 2000000000");
    EXPECT_GT(table->getNumberOfFreeCells() + table->getNumberOfCellsInUse(), 0u);
    expectNamesClear("2000000000");
}

// A fetch for the next quiz while the last one is still out: only the newest answer may show.
TEST_F(ScoreboardLayerTest, AnAnswerForAQuizNoLongerInViewIsDropped)
{
    launch(false);
    server.route("GET",
                 leaderboardtest::kScoreboardPath,
                 [](const test::RecordedRequest& request)
                 {
                     test::ScriptedResponse response{
                         200, scoreboardJson(true, {{"Quiz " + request.param("quiz_id"), 100, 1}})};
                     // Only the answer for quiz 1 is held, so the one for quiz 2 overtakes it.
                     response.hold = request.param("quiz_id") == "1";
                     return response;
                 });
    const auto quiz = tenQuestionStage();
    showBoard(ScoreboardType::PER_QUIZ)->currentQuiz = quiz.get();
    board->fetchScores(1);
    // The first request must be at the server before the second is sent, or the two could arrive
    // in the other order.
    ASSERT_TRUE(stepUntil([this] { return server.heldArrived() == 1; }));
    ASSERT_TRUE(fetchAndWait(2));
    server.release();
    // Gives the late answer for quiz 1 half a second of game time to arrive; the rows must still
    // be those of quiz 2.
    game.host().advance(0.5);
    EXPECT_EQ(rows(), std::vector<std::string>{"1. Quiz 2 0000100 answered: 1/10"});
}

TEST_F(ScoreboardLayerTest, AnAnswerArrivingAfterThePanelIsGoneReachesNothing)
{
    launch(false);
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, scoreboardJson(false, {{"Ann", 1}}), "application/json", {}, true});
    showBoard(ScoreboardType::OVERALL);
    board->fetchScores(0);
    ASSERT_TRUE(stepUntil([this] { return server.heldArrived() == 1; }));

    test::LogCapture log;
    game.host().runScene(engine::Scene::create()); // the panel goes with its scene
    game.host().step();
    server.release();
    // Lets the released request finish first, so that a quiet log means the answer was ignored and
    // not merely still on its way.
    stepUntil([] { return engine::http().pendingCount() == 0; });
    game.host().advance(0.2);
    // The panel logs this text when it handles an answer, as the failure cases above show, so its
    // absence means that no handler ran.
    EXPECT_FALSE(log.contains("Response message")) << log.joined();
}

TEST_F(ScoreboardLayerTest, TheStageCaptionShowsOnlyWhenSet)
{
    launch(false);
    showBoard(ScoreboardType::PER_QUIZ);
    EXPECT_EQ(text("stageResultsLabel"), "");
    board->setStage(7);
    EXPECT_EQ(text("stageResultsLabel"), "STAGE 7");
    EXPECT_EQ(board->getStage(), 7);
}
} // namespace
