/*
 * Drives the quiz carousel from the outside, through a scripted game with real touches, key
 * events, database rows and plugin callbacks, and reads the results back from the node tree, the
 * audio log and the database. A test stores quizzes, then progress, then opens the carousel from
 * the main menu, and game time passes only when the test steps or advances the host. The fixture
 * launches the game late, on first need, so login state, help settings and server addresses can
 * still be chosen before that. Derived fixtures add help boxes, playable questions, leaderboard
 * answers from a loopback server, and one run per screen shape. Buttons are addressed by list
 * index, which is the quiz id minus one for stages; shootouts have ids of their own.
 */
#include "game/menus/QuizSelectionScene.h"

#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Audio.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/leaderboards/LeaderboardFixture.h"
#include "game/leaderboards/ScoreboardLayer.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuestionScene.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"
#include "game/ui/FacebookLayer.h"
#include "game/ui/HintDialog.h"
#include "support/LogCapture.h"
#include "support/RecordingJavaBridge.h"
#include "support/ScreenShapes.h"
#include "support/ScriptedGame.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
engine::Director& director()
{
    return *engine::Director::getInstance();
}

// The player's progress on one quiz, as a row of game_states.
struct Progress
{
    // Says that the quiz was finished, not that it was passed: kFailed is complete with 4 right
    // answers, and the carousel skips it when it looks for the first unfinished stage.
    bool complete = false;
    int answered = 0;
    int correct = 0;
    // Keeps a stage open even while the stage before it stays failed.
    bool advertWatched = false;
    // False together with advertWatched true is a stage that was unlocked but not begun, which
    // reads PLAY and not RESUME.
    bool started = false;
};
constexpr Progress kFailed{true, 10, 4, false, true}; // 4 of the 5 right answers needed
constexpr Progress kPassed{true, 10, 7, false, true};
constexpr Progress kGoingWell{false, 6, 5, false, true}; // enough right answers, not finished
// No right answer after three questions, so the next stage offers AD UNLOCK, although the seven
// questions left could still bring the 5 needed.
constexpr Progress kGoingBadly{false, 3, 0, false, true};

// The constructor only builds the game; launch() starts it on the first call that needs it. This
// lets a test or a derived constructor set helpSeen, store quizzes or start the server first.
// Opening follows the player's way, through the button on the main menu, so the menu stays below
// the carousel and two scenes are on the stack.
class CarouselTest : public testing::Test
{
protected:
    explicit CarouselTest(engine::Size frame = {1200, 800})
        : game(options(frame))
    {
    }

    // Static because the constructor calls it while initialising `game`, when the fixture's other
    // members do not exist yet.
    static test::ScriptedGame::Options options(engine::Size frame)
    {
        test::ScriptedGame::Options o;
        o.framePixels = frame;
        return o;
    }

    // Stages with ids and numbers 1 to `count`, each needing 5 right answers of 10.
    void addStages(int count)
    {
        // The two last values are the number of questions and the right answers needed, which the
        // buttons show as "5/10". The release time stays 0 because stages open through the chain
        // and not by date.
        for (int id = 1; id <= count; ++id)
            game.addQuiz({id, QuizType::STAGE, "Stage " + std::to_string(id), 0, 10, 5});
    }
    // `releasedAt` is in seconds on the game's clock, so tests give it relative to game.now(). A
    // shootout has 16 questions and needs no number of right answers.
    void addShootout(int id, std::int64_t releasedAt)
    {
        game.addQuiz({id, QuizType::RIDIZORO, "Shootout " + std::to_string(id), releasedAt, 16, 0});
    }
    // Repeated calls do nothing, so every helper that needs a running game may call it. What a
    // test changes after the first launch, such as logging out, is therefore kept when open() gets
    // here again.
    void launch()
    {
        if (launched)
            return;
        game.facebook().setLoggedIn(true); // straight to the menu
        if (helpSeen)
        {
            // The help of the first visit would cover the carousel; its own tests clear this.
            engine::settings().setBoolForKey("shown_stages_help", true);
            engine::settings().setBoolForKey("shown_ridizoro_help", true);
        }
        game.launch();
        launched = true;
    }
    // The player's game state for `quizId` (the game is launched first, so the player has a row).
    void setProgress(int quizId, const Progress& p)
    {
        // The insert below needs the player's id, which exists only once the game runs.
        launch();
        const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
        // It inserts and never updates, so give each quiz its progress once, and before the
        // carousel is opened, because an open list is not told about the new row. Flags go in as 0
        // and 1.
        game.sql("insert into game_states (user_id, quiz_id, score, questions_answered, last_question_id, "
                 "advert_watched, complete, questions_answered_correctly, started, uploaded) values (" +
                 std::to_string(User::getInstance().id) + ", " + std::to_string(quizId) + ", 0, " +
                 std::to_string(p.answered) + ", 0, " + flag(p.advertWatched) + ", " + flag(p.complete) +
                 ", " + std::to_string(p.correct) + ", " + flag(p.started) + ", 0)");
    }
    // The row is chosen by quiz id alone. A missing row gives "no row", so a comparison fails with
    // a readable text.
    [[nodiscard]] std::string gameStateColumn(int quizId, const std::string& column)
    {
        return game
            .sqlValue("select " + column + " from game_states where quiz_id = " + std::to_string(quizId))
            .value_or("no row");
    }

    // Presses the main menu's button for `type`, as the player does; the carousel is created at once
    // and fades in over 1.5 seconds.
    void press(QuizType type)
    {
        // An ASSERT leaves only the function it stands in, and that function must return void.
        // When the menu button is missing the test therefore runs on, and open() hands back
        // whatever carousel() finds, possibly null.
        launch();
        engine::Node* title =
            game.host().findByText(type == QuizType::STAGE ? "WARM UP STAGES" : "RIDIZORO QUIZ");
        ASSERT_NE(dynamic_cast<engine::ui::Button*>(title), nullptr);
        ASSERT_TRUE(game.host().tap(title)); // the menu button, found by its title
        game.host().step();
    }
    // Opens the carousel and lets the transition and the default positioning finish.
    QuizSelectionScene* open(QuizType type)
    {
        // 1.6 seconds cover both the fade of 1.5 seconds and the default positioning, which comes
        // one second after opening. Tests that look at a moment before that call press() and
        // advance in smaller steps.
        press(type);
        game.host().advance(1.6);
        return carousel();
    }
    // While the fade runs, the running scene is the transition, so the incoming scene is taken out
    // of it and the carousel is found from its first frame. On the main menu the cast fails, and
    // null is how tests see that the carousel was left.
    [[nodiscard]] QuizSelectionScene* carousel() const
    {
        engine::Scene* scene = director().getRunningScene();
        if (auto* transition = dynamic_cast<engine::TransitionScene*>(scene))
            scene = transition->getInScene();
        if (!scene || scene->getChildren().empty())
            return nullptr;
        return dynamic_cast<QuizSelectionScene*>(scene->getChildren().front());
    }

    [[nodiscard]] engine::ui::ListView* list()
    {
        return dynamic_cast<engine::ui::ListView*>(game.host().findByName("stageList"));
    }
    // Null when there is no list, no such item or no button in it, so that text() and picture()
    // can turn an absence into a marker.
    [[nodiscard]] engine::ui::Button* button(int index)
    {
        engine::ui::Widget* item = list() ? list()->getItem(index) : nullptr;
        return item ? dynamic_cast<engine::ui::Button*>(item->getChildByName("button")) : nullptr;
    }
    // A missing button or label gives "<no name>" instead of a crash. The failure then names the
    // part that was absent, and picture() lets a test expect "<no flag>" the same way.
    [[nodiscard]] std::string text(int index, const char* name)
    {
        engine::ui::Button* b = button(index);
        auto* label = b ? dynamic_cast<engine::Label*>(b->getChildByName(name)) : nullptr;
        return label ? label->getString() : "<no " + std::string(name) + ">";
    }
    [[nodiscard]] std::string picture(int index, const char* name)
    {
        engine::ui::Button* b = button(index);
        engine::Node* node = b ? b->getChildByName(name) : nullptr;
        return node ? node->getPictureName() : "<no " + std::string(name) + ">";
    }
    // This is what the list itself shows in its middle, independent of what the scene believes;
    // tests compare it with getCurrentIndex() to prove that the two agree. The list must be open,
    // since nothing checks it for null.
    [[nodiscard]] int centredIndex() { return list()->getIndex(list()->getCenterItemInCurrentView()); }
    [[nodiscard]] int selectedDot()
    {
        engine::Node* dots = game.host().findByName("dots");
        // -1 means that no dot is highlighted, which is the state before the default positioning
        // and after opening with every quiz complete.
        int selected = -1;
        for (std::size_t k = 0; k < dots->getChildren().size(); ++k)
            if (dots->getChildren()[k]->getPictureName() == "quizselection/dot-selected.png")
            {
                EXPECT_EQ(selected, -1) << "two dots highlighted";
                selected = int(k);
            }
        return selected;
    }
    // A drag of the list by `points` to the left (negative: to the right), through real touches.
    void dragList(float points)
    {
        // The drag starts in the middle of the list. Neighbouring stages are 140 points apart, so
        // dragList(140) moves on by one stage and dragList(-140) comes back.
        const engine::Rect box = list()->getWorldBoundingBox();
        const engine::Vec2 from{box.getMidX(), box.getMidY()};
        game.host().drag(from, from + engine::Vec2{-points, 0}, 10);
    }
    // Sends the event a key press would cause, straight to the dispatcher, so the scene on screen
    // reacts only if it still listens.
    void key(const char* name) { director().getEventDispatcher()->dispatchCustomEvent(name); }

    // A loopback quiz server that answers every leaderboard request with `json`.
    void serveScores(const std::string& json)
    {
        // Call this before launch(), so that the game has the loopback address before its first
        // leaderboard request.
        server = std::make_unique<test::LoopbackServer>();
        EXPECT_EQ(Globals::configureUrls({server->url("/api/v1/quiz/"), "", ""}), "");
        server->reply("GET", leaderboardtest::kScoreboardPath, {200, json});
    }
    void openPolled(QuizType type)
    {
        launch();
        // Lets the director's frames drive the services too, which the leaderboard tests need for
        // their HTTP answers. It is added after the launch and before the carousel opens, so that
        // the first request is already served.
        engine::Director::getInstance()->addPollable(&engine::servicesPollable());
        open(type);
    }
    // The quiz ids the leaderboard was asked for, in order.
    std::vector<std::string> fetched() const
    {
        std::vector<std::string> ids;
        // Reads the server's own record, so a request counts once it has arrived, whether or not
        // the game has handled the answer. The server must have been started with serveScores().
        for (const auto& request : server->requestsTo(leaderboardtest::kScoreboardPath))
            ids.push_back(request.param("quiz_id"));
        return ids;
    }
    // Steps frames, with short real pauses for the server's threads, until `count` requests have
    // arrived (at most ten real seconds), then lets `settle` more seconds of game time pass so that
    // a request too many would arrive too.
    void waitForFetches(std::size_t count, double settle = 1.0)
    {
        // The limit is on the real clock because the server works in real threads, while game time
        // moves with step(). A timeout raises no failure here; the caller's comparison of
        // fetched() does that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fetched().size() < count && std::chrono::steady_clock::now() < deadline)
        {
            game.host().step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One second is 60 steps, so the default settles for 60 frames and 2.0 for 120. The short
        // sleep gives the server's threads real time to record a surplus request.
        for (int i = 0; i < int(settle * 60); ++i)
        {
            game.host().step();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // A quiz server for the tests that need one. It outlives the game, whose HTTP client may still
    // hold a connection to it.
    std::unique_ptr<test::LoopbackServer> server;
    // Declared after the server because members are destroyed in reverse order: the game and its
    // HTTP client go first.
    test::ScriptedGame game;
    bool launched = false;
    // Read once, in launch(), so changing it later has no effect.
    bool helpSeen = true;
};

TEST_F(CarouselTest, StageButtonsShowEveryStateOfTheChain)
{
    // 22 is enough to cross both changes of the button picture, at stage 11 and at stage 21.
    addStages(22);
    setProgress(1, kFailed);
    // 2 never played: the stage before it failed
    setProgress(3, {false, 0, 0, true, false}); // unlocked by an advert
    // 4 never played after 3, which was never started
    setProgress(5, kGoingWell);
    // 6 never played, after a stage with enough right answers so far
    open(QuizType::STAGE);
    ASSERT_NE(carousel(), nullptr);
    ASSERT_NE(list(), nullptr);
    ASSERT_EQ(list()->getItems().size(), 22u);

    // A stage's state follows from its own row and the one before it. Stage 2 follows a finished
    // failure and offers the advert; stage 3 plays because its advert was watched, though stage 2
    // never was. Stage 4 is locked because stage 3 was not started, and stage 6 plays because
    // stage 5 already has its 5 right answers, even unfinished. Stage 7 is locked again behind the
    // unplayed stage 6.
    struct Row
    {
        int index;
        const char* action;
        const char* banner;
        const char* status;
        const char* counter;
    };
    // clang-format off
    const Row rows[] = {
        {0, "COMPLETED", "failed_banner.png",       "you_scored_text.png", "4/10"},
        {1, "AD UNLOCK", "level_failed_banner.png", "required_text.png",   "5/10"},
        {2, "PLAY",      "play_banner.png",         "required_text.png",   "5/10"},
        {3, "LOCKED",    "locked_banner.png",       "required_text.png",   "5/10"},
        {4, "RESUME",    "resume_banner.png",       "required_text.png",   "5/10"},
        {5, "PLAY",      "play_banner.png",         "required_text.png",   "5/10"},
        {6, "LOCKED",    "locked_banner.png",       "required_text.png",   "5/10"},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        EXPECT_EQ(text(row.index, "actionLabel"), row.action) << row.index;
        EXPECT_EQ(picture(row.index, "banner"), std::string("quizselection/") + row.banner) << row.index;
        EXPECT_EQ(picture(row.index, "status"), std::string("quizselection/") + row.status) << row.index;
        EXPECT_EQ(text(row.index, "questionsRequiredLabel"), row.counter) << row.index;
        EXPECT_EQ(text(row.index, "stageLabel"), std::to_string(row.index + 1)) << row.index;
        // The player sees the banner picture; the action is kept as text in an invisible label,
        // which makes it readable for these tests.
        EXPECT_FALSE(button(row.index)->getChildByName("actionLabel")->isVisible()) << row.index;
        // Locked is the one state that dims the button and refuses touches. AD UNLOCK stays bright
        // and touchable, since pressing it is how the stage gets opened.
        const bool locked = std::string(row.action) == "LOCKED";
        EXPECT_EQ(button(row.index)->isBright(), !locked) << row.index;
        EXPECT_EQ(button(row.index)->isTouchEnabled(), !locked) << row.index;
        EXPECT_EQ(button(row.index)->getTag(), row.index + 1) << "the button carries its quiz id";
    }
    // The picture changes every ten stages: 1 to 10 are green, 11 to 20 blue, and red starts at
    // 21. The indexes 9, 10, 19 and 20 are the stages on either side of the two borders.
    EXPECT_EQ(button(9)->getPictureName(), "quizselection/green_stage.png");
    EXPECT_EQ(button(10)->getPictureName(), "quizselection/Blue_stage.png");
    EXPECT_EQ(button(19)->getPictureName(), "quizselection/Blue_stage.png");
    EXPECT_EQ(button(20)->getPictureName(), "quizselection/red_stage.png");
    EXPECT_EQ(game.host().findByName("dots")->getChildren().size(), 22u);
    EXPECT_TRUE(game.host().findByText("STAGES")->isVisible());
}

TEST_F(CarouselTest, ShootoutButtonsShowProgressAndTheCountdownOfOneNotYetReleased)
{
    launch();
    addShootout(101, game.now() - 86400);
    addShootout(102, game.now() - 86400);
    addShootout(103, game.now() - 60);
    // The countdown shows whole units of the largest kind and drops the rest, so 2 days and 5
    // hours read "2 DAYS".
    addShootout(104, game.now() + 2 * 86400 + 5 * 3600);
    addShootout(105, game.now() + 90); // a minute and a half: "1 MINUTE"
    setProgress(101, {true, 16, 12, false, true});
    setProgress(103, {false, 3, 2, false, true});
    open(QuizType::RIDIZORO);
    // Opening took about 1.6 seconds and this adds 20, so 105 has a little over a minute left and
    // still reads "1 MINUTE". Longer waits here would change its unit to seconds.
    game.host().advance(20); // 105 still has 70 seconds to go

    struct Row
    {
        int index;
        const char* label;
        const char* banner;
        const char* flag; // "" for none
        bool bright;
    };
    // clang-format off
    const Row rows[] = {
        {0, "COMPLETE", "ridizoro_complete_banner.png", "ridizoro_flag.png",        true},
        {1, "PLAY",     "ridizoro_playnow_banner.png",  "",                         true},
        {2, "RESUME",   "ridizoro_resume_banner.png",   "",                         true},
        {3, "2 DAYS",   "ridizoro_playin_banner.png",   "ridizoro_flag_orange.png", false},
        {4, "1 MINUTE", "ridizoro_playin_banner.png",   "ridizoro_flag_orange.png", false},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        EXPECT_EQ(text(row.index, "releasedOnLabel"), row.label) << row.index;
        EXPECT_EQ(picture(row.index, "banner"), std::string("quizselection/") + row.banner) << row.index;
        EXPECT_EQ(picture(row.index, "flag"),
                  *row.flag ? std::string("quizselection/") + row.flag : "<no flag>")
            << row.index;
        EXPECT_EQ(button(row.index)->isBright(), row.bright) << row.index;
        // Unlike a locked stage, a coming shootout is dimmed but keeps its touches; that its press
        // opens nothing is for the scene to decide.
        EXPECT_TRUE(button(row.index)->isTouchEnabled()) << "a coming quiz stays touchable";
        EXPECT_EQ(button(row.index)->getPictureName(), "quizselection/ridizoro_football.png");
        for (const char* hidden : {"stageLabel", "questionsRequiredLabel", "status", "releasedOnLabel"})
            EXPECT_FALSE(button(row.index)->getChildByName(hidden)->isVisible())
                << row.index << " " << hidden;
    }
    // The flag has two uses: on a completed quiz it carries the score, 12 right answers of 16, and
    // on a coming one the countdown. Quizzes to play or resume have none.
    engine::Node* flag = button(0)->getChildByName("flag");
    EXPECT_NE(engine::findNodeByText(flag, "YOU GOT"), nullptr);
    EXPECT_NE(engine::findNodeByText(flag, "12/16"), nullptr);
    EXPECT_NE(engine::findNodeByText(button(3)->getChildByName("flag"), "2 DAYS"), nullptr);
    EXPECT_TRUE(game.host().findByText("RIDIZORO")->isVisible());
    // A long countdown ("43 SECONDS") once ran over the flag's trim, 5 points in from each edge.
    for (const auto& [index, name] : {std::pair{0, "flagScore"}, {3, "flagCountdown"}, {4, "flagCountdown"}})
    {
        engine::Node* value = button(index)->getChildByName("flag")->getChildByName(name);
        ASSERT_NE(value, nullptr) << index;
        // The bounding box is in the coordinates of the parent, which is the flag, so it can be
        // compared with the flag's own width. The limit of 5.5 leaves half a point of air beside
        // the 5 points of trim.
        const engine::Rect box = value->getBoundingBox();
        const float flagWidth = value->getParent()->getContentSize().width;
        EXPECT_GT(box.getMinX(), 5.5f) << index;
        EXPECT_LT(box.getMaxX(), flagWidth - 5.5f) << index;
    }
}

TEST_F(CarouselTest, TheFirstUnfinishedStageIsCentredOneSecondAfterOpening)
{
    addStages(6);
    setProgress(1, kPassed);
    setProgress(2, kPassed);
    // Only press(), not open(), because the default positioning would already be over after
    // open().
    press(QuizType::STAGE);
    ASSERT_NE(carousel(), nullptr);
    // The scene knows its quiz before the list has moved: the id is already 3 while the index is
    // still 0. They agree only after the positioning, so early code must not derive one from the
    // other.
    EXPECT_EQ(carousel()->getCurrentQuizId(), 3) << "current from creation";
    EXPECT_EQ(carousel()->getCurrentIndex(), 0);
    game.host().advance(0.9);
    // An unmoved list has its second stage in the middle, hence index 1 and no highlighted dot.
    EXPECT_EQ(centredIndex(), 1) << "the list still shows its start";
    EXPECT_EQ(selectedDot(), -1);

    // 0.9 and 0.2 seconds lie on either side of the one second, so the test fails if the
    // positioning comes early as well as late.
    game.host().advance(0.2);
    EXPECT_EQ(centredIndex(), 2);
    EXPECT_EQ(carousel()->getCurrentIndex(), 2);
    EXPECT_EQ(selectedDot(), 2);
    const engine::Rect listBox = list()->getWorldBoundingBox();
    EXPECT_NEAR(button(2)->getWorldBoundingBox().getMidX(), listBox.getMidX(), 0.01f);
}

// Once centred and still, the carousel asks the host for a frame only at its glow's steps and its
// countdowns' seconds, never for every frame.
TEST_F(CarouselTest, AStillCarouselAsksForAFrameOnlyWhenItsGlowSteps)
{
    launch();
    addShootout(101, game.now() - 86400);
    addShootout(102, game.now() + 90); // counting down
    open(QuizType::RIDIZORO);
    // Waits until the fade and the positioning are over, since both may rightly ask for every
    // frame.
    game.host().advance(3);
    for (int frame = 0; frame < 60; ++frame)
    {
        // The value must be above zero, or the host would draw without a pause, and at most a
        // tenth of a second, or the glow would miss a step. The small addend allows for rounding.
        // Sixty frames are long enough to include a change of the countdown's second.
        const double due = director().secondsUntilNextFrame();
        ASSERT_GT(due, 0.0) << frame;
        ASSERT_LE(due, 1.0 / 10 + 1e-6) << frame;
        game.host().step();
    }
}

TEST_F(CarouselTest, WithEveryStageCompleteNothingIsCentredUntilThePlayerDrags)
{
    addStages(4);
    for (int id = 1; id <= 4; ++id)
        setProgress(id, kPassed);
    QuizSelectionScene* scene = open(QuizType::STAGE);
    // 0 stands for no current quiz. The first unfinished stage does not exist here, so the list
    // must stay at its start with no dot lit.
    EXPECT_EQ(scene->getCurrentQuizId(), 0);
    EXPECT_EQ(selectedDot(), -1);
    EXPECT_FLOAT_EQ(list()->getInnerContainerPosition().x, 0.f);

    dragList(140);
    game.host().advance(1);
    // The stage reached is not fixed in the test; what counts is that the scene, the dots and the
    // list name the same one after the first drag.
    EXPECT_EQ(scene->getCurrentIndex(), centredIndex());
    EXPECT_EQ(scene->getCurrentQuizId(), centredIndex() + 1);
    EXPECT_EQ(selectedDot(), centredIndex());
}

TEST_F(CarouselTest, TheDotsFollowEveryStageTheListPassesAndSettleOnTheCentredOne)
{
    addStages(8);
    QuizSelectionScene* scene = open(QuizType::STAGE);
    ASSERT_EQ(centredIndex(), 0);

    const engine::Rect box = list()->getWorldBoundingBox();
    // The touch starts 200 points right of the middle and ends 200 left of it, so the long drag of
    // 400 points has room on both sides.
    const engine::Vec2 from{box.getMidX() + 200, box.getMidY()};
    auto* dispatcher = director().getEventDispatcher();
    // Sent touch by touch instead of through dragList(), because the dots have to be read after
    // each frame of the movement.
    dispatcher->dispatchTouch(engine::TouchPhase::Began, 99, from);
    game.host().step();
    std::vector<int> dotsSeen;
    for (int i = 1; i <= 40; ++i)
    {
        dispatcher->dispatchTouch(engine::TouchPhase::Moved, 99, from - engine::Vec2{10.f * float(i), 0});
        game.host().step();
        // Records changes only, so forty frames shrink to the sequence of dots. The nearest stage
        // changes about every 140 points, first after 70, then after 210 and 350, which gives 0,
        // 1, 2, 3 and no gaps.
        if (dotsSeen.empty() || dotsSeen.back() != selectedDot())
            dotsSeen.push_back(selectedDot());
    }
    dispatcher->dispatchTouch(engine::TouchPhase::Ended, 99, from - engine::Vec2{400, 0});
    game.host().advance(1);
    EXPECT_EQ(dotsSeen, (std::vector<int>{0, 1, 2, 3})) << "400 points is three stages of 140";
    // 400 points are 2.86 stages, so on release the list rolls on by about 20 points to bring the
    // fourth stage, index 3, to the middle.
    EXPECT_EQ(centredIndex(), 3);
    EXPECT_EQ(scene->getCurrentIndex(), 3);
    EXPECT_EQ(scene->getCurrentQuizId(), 4);
    EXPECT_NEAR(button(3)->getWorldBoundingBox().getMidX(), box.getMidX(), 0.5f) << "snapped to the centre";
}

TEST_F(CarouselTest, ArrowKeysMoveOneStageAndStopAtTheEnds)
{
    addStages(3);
    QuizSelectionScene* scene = open(QuizType::STAGE);
    key(engine::kLeftKeyEvent);
    game.host().advance(1);
    EXPECT_EQ(centredIndex(), 0) << "nothing left of the first";

    // The third press comes on the last of three stages, so the index stays at 2 instead of
    // running over or wrapping to the first.
    for (int expected : {1, 2, 2})
    {
        key(engine::kRightKeyEvent);
        game.host().advance(1);
        EXPECT_EQ(centredIndex(), expected);
        EXPECT_EQ(scene->getCurrentIndex(), expected);
        EXPECT_EQ(selectedDot(), expected);
    }
    // From index 2 back to index 1, which is quiz 2; this also shows that the press past the end
    // was not stored up.
    key(engine::kLeftKeyEvent);
    game.host().advance(1);
    EXPECT_EQ(scene->getCurrentQuizId(), 2);
}

TEST_F(CarouselTest, BackButtonAndBackKeyReturnToTheMainMenuWithAClick)
{
    addStages(2);
    for (bool byKey : {false, true})
    {
        game.audio().clear();
        open(QuizType::STAGE);
        if (byKey)
            key(engine::kBackKeyEvent);
        else
            ASSERT_TRUE(game.host().tap(game.host().findByName("backButton")));
        game.host().step();
        // One scene is the menu alone; the open carousel makes it two. Running the loop twice also
        // proves that the menu can open the carousel again after either way back.
        EXPECT_EQ(director().getSceneCount(), 1u) << (byKey ? "key" : "button");
        EXPECT_EQ(carousel(), nullptr);
        ASSERT_FALSE(game.audio().effects().empty());
        EXPECT_EQ(game.audio().effects().back().name, Globals::GENERAL_CLICK_1);
    }
    key(engine::kBackKeyEvent); // on the menu itself the carousel's key is gone with it
    game.host().step();
    EXPECT_EQ(director().getSceneCount(), 1u);
}

TEST_F(CarouselTest, ACompletedStageFlipsBetweenItsScoreAndItsRequirementWithAClick)
{
    addStages(2);
    setProgress(1, kFailed);
    open(QuizType::STAGE);
    const auto counter = [this] { return button(0)->getChildByName("questionsRequiredLabel"); };
    // The counter's tag remembers which face is up: 0 for the score, 1 for the requirement. The
    // press reads the state from the button and so every completed stage flips on its own.
    ASSERT_EQ(counter()->getTag(), 0);

    ASSERT_TRUE(game.host().tap(button(0)));
    EXPECT_EQ(text(0, "questionsRequiredLabel"), "5/10");
    EXPECT_EQ(picture(0, "status"), "quizselection/required_text.png");
    EXPECT_EQ(counter()->getTag(), 1);

    ASSERT_TRUE(game.host().tap(button(0)));
    EXPECT_EQ(text(0, "questionsRequiredLabel"), "4/10");
    EXPECT_EQ(picture(0, "status"), "quizselection/you_scored_text.png");
    EXPECT_EQ(counter()->getTag(), 0);
    // The audio log was not cleared after the launch, so it holds one click from opening the menu
    // and two from the flips.
    ASSERT_EQ(game.audio().effects().size(), 3u) << "the menu's click, then one per press";
    EXPECT_EQ(game.audio().effects().back().name, Globals::GENERAL_CLICK_1);
    EXPECT_EQ(director().getSceneCount(), 2u) << "nothing opens";
}

TEST_F(CarouselTest, LockedAndComingButtonsOpenNothing)
{
    addStages(2);
    open(QuizType::STAGE);
    ASSERT_EQ(text(1, "actionLabel"), "LOCKED");
    game.host().tap(button(1));
    // Two seconds exceed a fade of 1.5, so a scene opened by mistake would have replaced the
    // carousel by the time it is checked.
    game.host().advance(2);
    EXPECT_EQ(carousel()->getQuizType(), QuizType::STAGE);
    EXPECT_EQ(director().getSceneCount(), 2u);

    director().popToRootScene();
    game.host().step();
    // Stored while the game is running and the carousel is closed; the next opening reads the
    // quizzes afresh and shows it.
    addShootout(104, game.now() + 86400 * 3);
    open(QuizType::RIDIZORO);
    game.host().tap(button(0));
    game.host().advance(2);
    EXPECT_EQ(carousel()->getQuizType(), QuizType::RIDIZORO);
}

TEST_F(CarouselTest, OpeningTheCarouselSchedulesTheNotificationsOfComingShootoutsEachTime)
{
    launch();
    addShootout(7, game.now() + 86400);
    addShootout(8, game.now() - 10); // released: no notification
    for (int opening = 0; opening < 2; ++opening)
    {
        // Cleared for each round, so the second opening has to produce the same calls by itself.
        game.java().clearCalls();
        // The stage list is opened on purpose: the notifications belong to the shootouts, but
        // opening either kind of carousel schedules them.
        open(QuizType::STAGE);
        std::vector<std::string> calls;
        // Each call is written as its name and its last integer, here the quiz id. Cancelling
        // comes before showing, so a second opening replaces the earlier notification instead of
        // adding one. The exact list also proves that quiz 8, already released, causes no call.
        for (const auto& call : game.java().calls())
            calls.push_back(call.methodName + " " + std::to_string(call.ints.empty() ? 0 : call.ints.back()));
        EXPECT_EQ(calls, (std::vector<std::string>{"cancelLocalNotification 7", "showLocalNotification 7"}))
            << "opening " << opening;
        director().popToRootScene();
        game.host().step();
    }
}

// ---- the advert unlock --------------------------------------------------------------------------

// Where a cached Chartboost "unlock" advert reports that it failed to load.
enum class LoadFailure
{
    // The place matters because the Chartboost listener changes hands: the application hears the
    // failure on the menu, the carousel while it is open. Both must clear the same cached flag.
    None,
    OnTheMenu,    // heard by the application
    InTheCarousel // heard by the carousel
};
struct UnlockCase
{
    const char* name;
    // Among the values used here, 3 is the one with which the press shows an AdColony video; with
    // 0 and 1 the choice falls to Chartboost.
    int adColonyStatus;
    // Whether an advert was reported as cached on the menu; a failure later in the case takes that
    // back.
    bool chartboostCached;
    const char* shown; // the advert requested, "" for none
    LoadFailure failure = LoadFailure::None;
};
// gtest finds this by argument type and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const UnlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdvertUnlockTest : public CarouselTest, public testing::WithParamInterface<UnlockCase>
{
};

// Stage 1 failed, so stage 2 offers the advert unlock.
TEST_P(AdvertUnlockTest, TheStageAfterAFailedOneOpensOnceItsAdvertIsDone)
{
    const UnlockCase& c = GetParam();
    addStages(3);
    setProgress(1, kFailed);
    game.adColony().setStatus(c.adColonyStatus);
    if (c.chartboostCached)
        game.chartboost().cacheAd("unlock"); // heard by the application on the menu
    // setProgress() has launched the game, so the application was listening on the menu when the
    // advert arrived.
    ASSERT_EQ(game.app().unlockAdCached, c.chartboostCached);
    if (c.failure == LoadFailure::OnTheMenu)
        game.chartboost().failToLoad("unlock", 1);
    open(QuizType::STAGE);
    if (c.failure == LoadFailure::InTheCarousel)
        game.chartboost().failToLoad("unlock", 1);
    // The flag must survive only when an advert was cached and no failure followed. A failure
    // heard in either place leaves the case as if nothing had been cached.
    EXPECT_EQ(game.app().unlockAdCached, c.chartboostCached && c.failure == LoadFailure::None);
    // From here on the logs hold only what the press on stage 2 causes.
    game.adColony().clearCalls();
    game.chartboost().clearCalls();
    game.audio().clear();
    ASSERT_EQ(text(1, "actionLabel"), "AD UNLOCK");
    // Stage 1 is failed but complete, so stage 2 is the first unfinished one and stands in the
    // middle, ready for the tap.
    ASSERT_EQ(centredIndex(), 1);

    ASSERT_TRUE(game.host().tap(button(1)));
    std::vector<std::string> shown;
    // rfind with position 0 tests only the start of the string, so other calls to the plugins,
    // such as status queries, are left out of the comparison.
    for (const auto& call : game.adColony().calls())
        if (call.rfind("show", 0) == 0)
            shown.push_back("adcolony " + call);
    for (const auto& call : game.chartboost().calls())
        if (call.rfind("show", 0) == 0)
            shown.push_back("chartboost " + call);
    EXPECT_EQ(shown, *c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
    EXPECT_TRUE(game.audio().effects().empty()) << "no click for the unlock";

    // The two networks finish differently: AdColony through its reward, Chartboost through the
    // closing of the advert. With no advert to show, both branches are skipped and the press
    // itself must already have unlocked the stage.
    if (std::string(c.shown).rfind("adcolony", 0) == 0)
    {
        EXPECT_EQ(text(1, "actionLabel"), "AD UNLOCK") << "nothing before the reward";
        game.adColony().reward({}, "coins", 1, false); // the flag does not matter
    }
    else if (*c.shown)
    {
        EXPECT_EQ(text(1, "actionLabel"), "AD UNLOCK") << "nothing before the advert closes";
        game.chartboost().displayAd("unlock");
        EXPECT_FALSE(game.app().unlockAdCached) << "the cached advert is used up";
        game.chartboost().closeAd("unlock"); // closed at once, still unlocks
    }
    EXPECT_EQ(text(1, "actionLabel"), "PLAY");
    EXPECT_EQ(picture(1, "banner"), "quizselection/play_banner.png");
    // The unlock has to reach the database at once, because the rebuilt carousel below has nothing
    // else to learn it from.
    EXPECT_EQ(gameStateColumn(2, "advert_watched"), "1");
    EXPECT_EQ(text(2, "actionLabel"), "LOCKED") << "only the pressed stage opens";

    // Rebuilt from the database: the advert keeps the stage open though stage 1 stays failed.
    director().popToRootScene();
    game.host().step();
    open(QuizType::STAGE);
    EXPECT_EQ(text(0, "actionLabel"), "COMPLETED");
    EXPECT_EQ(text(1, "actionLabel"), "PLAY");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Carousel, AdvertUnlockTest, testing::Values(
    UnlockCase{"NoAdvertAvailable",      0, false, ""},
    UnlockCase{"AdColonyReady",          3, false, "adcolony show v4vc"},
    UnlockCase{"AdColonyBeatsChartboost", 3, true,  "adcolony show v4vc"},
    UnlockCase{"ChartboostCached",       1, true,  "chartboost show unlock"},
    // A stale "cached" once kept the stage on AD UNLOCK for good: every press asked Chartboost again.
    UnlockCase{"ChartboostFailedOnTheMenu",    1, true, "", LoadFailure::OnTheMenu},
    UnlockCase{"ChartboostFailedInTheCarousel", 1, true, "", LoadFailure::InTheCarousel}),
    [](const testing::TestParamInfo<UnlockCase>& c) { return c.param.name; });
// clang-format on

TEST_F(CarouselTest, AChartboostAdvertThatFailsAfterThePressLetsTheNextPressUnlockAtOnce)
{
    addStages(2);
    setProgress(1, kFailed);
    // Cached after setProgress() has launched the game, so the application takes the report on the
    // menu.
    game.chartboost().cacheAd("unlock");
    open(QuizType::STAGE);
    ASSERT_TRUE(game.host().tap(button(1)));
    EXPECT_EQ(game.chartboost().calls().back(), "show unlock");
    EXPECT_TRUE(game.app().isAdvertOutstanding());
    // The advert was promised and then fails, so the press has earned nothing yet. Both the cached
    // flag and the outstanding request must go, otherwise the next press would wait for an advert
    // that is not coming.
    game.chartboost().failToLoad("unlock", 3);
    EXPECT_FALSE(game.app().unlockAdCached);
    EXPECT_FALSE(game.app().isAdvertOutstanding()) << "nothing is on its way any more";
    EXPECT_EQ(text(1, "actionLabel"), "AD UNLOCK");

    game.chartboost().clearCalls();
    // Neither network has anything to show now, and the fallback is to unlock at once, so a failed
    // advert does not block the player.
    ASSERT_TRUE(game.host().tap(button(1)));
    EXPECT_TRUE(game.chartboost().calls().empty()) << "Chartboost is not asked again";
    EXPECT_EQ(text(1, "actionLabel"), "PLAY");
    EXPECT_EQ(gameStateColumn(2, "advert_watched"), "1");
}

// A resized window (a turned phone, a split screen) builds the carousel again for the new screen
// at the quiz in view; a video asked for before still unlocks its stage.
TEST_F(CarouselTest, AResizedWindowBuildsTheCarouselAgainAtTheSameQuizAndKeepsItsAdvert)
{
    addStages(3);
    setProgress(1, kPassed);
    setProgress(2, kFailed);
    game.chartboost().cacheAd("unlock");
    open(QuizType::STAGE);
    key(engine::kRightKeyEvent);
    game.host().advance(1);
    ASSERT_EQ(centredIndex(), 2);
    ASSERT_EQ(text(2, "actionLabel"), "AD UNLOCK");
    ASSERT_TRUE(game.host().tap(button(2)));
    ASSERT_TRUE(game.app().isAdvertOutstanding());

    // Two sizes in a row, so the carousel is also rebuilt from one that was itself rebuilt, and
    // the advert request has to pass through both.
    for (const engine::Size frame : {test::kTallPhone.pixels, test::kTablet.pixels})
    {
        director().getView()->setFrameSize(frame.width, frame.height);
        // The view gets its new size first, as the application lays out the new carousel from it.
        game.app().applicationScreenSizeChanged(int(frame.width), int(frame.height));
        game.host().step();
        // One step is enough here: a rebuilt carousel stands at its quiz immediately and does not
        // wait the second that a fresh opening takes.
        EXPECT_EQ(centredIndex(), 2) << frame.width;
        EXPECT_EQ(selectedDot(), 2) << frame.width;
        for (const char* name : {"backButton", "helpButton", "stageList", "highscoreHeader"})
            test::expectInsideVisibleArea(game.host().findByName(name), name);
        // Laid out anew, not the old layout shrunk: the list spans the screen as a fresh one does.
        EXPECT_NEAR(game.host().findByName("stageList")->getWorldBoundingBox().size.width,
                    director().getVisibleSize().width,
                    0.5f);
    }
    EXPECT_TRUE(game.app().isAdvertOutstanding()) << "the request stays this carousel's";
    // The answer arrives after two rebuilds and must find the stage on the present list, not a
    // button of the one where it was pressed.
    game.chartboost().closeAd("unlock");
    EXPECT_EQ(text(2, "actionLabel"), "PLAY");
    EXPECT_EQ(gameStateColumn(3, "advert_watched"), "1");
}

TEST_F(CarouselTest, AnUnlockGoesToThePressedStageEvenWhenAnEarlierOneIsUnfinished)
{
    addStages(3);
    setProgress(1, kPassed);
    // Stage 2 is therefore both the scene's default quiz and the reason why stage 3 needs an
    // advert, which keeps the pressed stage and the first unfinished one apart.
    setProgress(2, kGoingBadly); // the first unfinished stage, in progress
    open(QuizType::STAGE);
    ASSERT_EQ(text(1, "actionLabel"), "RESUME");
    ASSERT_EQ(text(2, "actionLabel"), "AD UNLOCK");

    ASSERT_EQ(centredIndex(), 1) << "the first unfinished stage";
    key(engine::kRightKeyEvent);
    game.host().advance(1);
    // No advert is cached, so the press unlocks at once. The database checks below would catch an
    // unlock written to quiz 2, the first unfinished one.
    ASSERT_TRUE(game.host().tap(button(2)));
    EXPECT_EQ(text(2, "actionLabel"), "PLAY");
    EXPECT_EQ(text(1, "actionLabel"), "RESUME");
    EXPECT_EQ(gameStateColumn(3, "advert_watched"), "1");
    EXPECT_EQ(gameStateColumn(2, "advert_watched"), "0");
}

TEST_F(CarouselTest, AnAdvertCachedWhileTheCarouselListensOrAfterItClosedIsKept)
{
    addStages(1);
    QuizSelectionScene* scene = open(QuizType::STAGE);
    // Opening moves both listeners to the carousel, which must then pass on what the application
    // needs to know.
    EXPECT_EQ(plugins::chartboost().getListener(), scene);
    EXPECT_EQ(plugins::adColony().getListener(), scene);
    test::LogCapture log;
    game.chartboost().cacheAd("other");
    EXPECT_FALSE(game.app().unlockAdCached) << "only the unlock location counts";
    game.chartboost().cacheAd("unlock");
    EXPECT_TRUE(log.contains("onChartboostCached: unlock"));
    EXPECT_TRUE(game.app().unlockAdCached) << "the application hears nothing while the carousel listens";
    // Reset by hand, so that the next true can only come from a report made after the carousel has
    // closed.
    game.app().unlockAdCached = false;

    director().popToRootScene();
    game.host().advance(0.5);
    // Chartboost goes back to the application, which keeps track of cached adverts, while AdColony
    // is left with no listener. Neither may keep pointing to the destroyed scene.
    EXPECT_EQ(plugins::chartboost().getListener(), &game.app());
    EXPECT_EQ(plugins::adColony().getListener(), nullptr);
    game.chartboost().cacheAd("unlock");
    EXPECT_TRUE(game.app().unlockAdCached);
    game.adColony().reward({}, "coins", 1, true); // reaches nobody, and nothing breaks
}

// ---- help ----------------------------------------------------------------------------------------

class HelpTest : public CarouselTest
{
protected:
    // Works from the constructor because the settings are written in launch() and not while the
    // fixture is built. Tests of the help button set it back to true before they open the
    // carousel.
    HelpTest() { helpSeen = false; }

    // The help boxes over the carousel, open or closing.
    std::vector<HintDialog*> helpBoxes()
    {
        // The boxes are children of the carousel itself. A closing box stays among them for a
        // while, so a count does not tell whether one is open; its touchListener does, being null
        // once it has closed.
        std::vector<HintDialog*> boxes;
        if (QuizSelectionScene* scene = carousel())
            for (engine::Node* child : scene->getChildren())
                if (auto* box = dynamic_cast<HintDialog*>(child))
                    boxes.push_back(box);
        return boxes;
    }
    std::string helpPicture(HintDialog* box)
    {
        for (engine::Node* child : box->hintBackground->getChildren())
            if (child->getPictureName().find("help_text") != std::string::npos)
                return child->getPictureName();
        return "<none>";
    }
    void back()
    {
        director().popToRootScene();
        game.host().step();
    }
};

TEST_F(HelpTest, EachModeShowsItsOwnHelpOnItsFirstVisitOnly)
{
    addStages(2);
    addShootout(101, 0);
    press(QuizType::STAGE);
    // 1.4 seconds is still within the fade and the next 0.2 go past its end, so the help must
    // appear when the carousel is fully shown and not over the moving picture.
    game.host().advance(1.4);
    EXPECT_TRUE(helpBoxes().empty());
    game.host().advance(0.2);
    ASSERT_EQ(helpBoxes().size(), 1u);
    EXPECT_EQ(helpPicture(helpBoxes()[0]), "shared/stages_help_text.png");
    // Stored as soon as the box appears, before it is closed, and for this mode alone, so the
    // shootouts still show their own help later.
    EXPECT_TRUE(engine::settings().getBoolForKey("shown_stages_help"));
    EXPECT_FALSE(engine::settings().getBoolForKey("shown_ridizoro_help"));

    // The result of the tap is not checked; what counts is that the open box swallows the touch
    // and the stage behind it does not start.
    game.host().tap(button(0)); // behind the box: nothing opens
    game.host().advance(2);
    EXPECT_EQ(carousel()->getQuizType(), QuizType::STAGE);
    ASSERT_TRUE(game.host().tap(engine::findNodeByText(helpBoxes()[0], "CONTINUE")));
    EXPECT_EQ(helpBoxes()[0]->touchListener, nullptr) << "touches pass again";

    back();
    open(QuizType::STAGE);
    game.host().advance(1);
    EXPECT_TRUE(helpBoxes().empty()) << "the second visit";

    back();
    open(QuizType::RIDIZORO);
    game.host().advance(0.5);
    ASSERT_EQ(helpBoxes().size(), 1u);
    EXPECT_EQ(helpPicture(helpBoxes()[0]), "shared/ridizoro_help_text.png");
}

// Once the back key left the carousel from under the open box, and the arrows moved the list behind it.
TEST_F(HelpTest, WithTheHelpOpenTheBackKeyClosesItAndTheArrowsDoNothing)
{
    // Set before open() launches the game, so that no first-visit box is there and the one found
    // below comes from the button.
    helpSeen = true;
    addStages(3);
    open(QuizType::STAGE);
    ASSERT_TRUE(game.host().tap(game.host().findByName("helpButton")));
    game.host().advance(0.3);
    ASSERT_EQ(helpBoxes().size(), 1u);
    HintDialog* box = helpBoxes()[0];
    ASSERT_NE(box->touchListener, nullptr);

    // Key events do not pass through touch handling, so the box's touch listener does not hold
    // them back; the carousel itself has to ignore arrows while help is open.
    key(engine::kRightKeyEvent);
    game.host().advance(1);
    EXPECT_EQ(centredIndex(), 0) << "the list behind the box stays";

    // The same key has two meanings, decided by the box: the first press closes the help, and only
    // the second returns to the menu.
    key(engine::kBackKeyEvent);
    game.host().advance(1);
    EXPECT_EQ(box->touchListener, nullptr) << "the box closed";
    EXPECT_NE(carousel(), nullptr) << "the carousel stays";

    key(engine::kBackKeyEvent);
    game.host().step();
    EXPECT_EQ(carousel(), nullptr) << "with the box closed the key leaves";
}

TEST_F(HelpTest, TheHelpButtonShowsTheHelpOnEveryPressWithAClick)
{
    helpSeen = true;
    addStages(1);
    open(QuizType::STAGE);
    game.audio().clear();
    // Picks the box that still takes touches, since one from the round before may be present while
    // it closes.
    const auto openBox = [this]() -> HintDialog*
    {
        for (HintDialog* box : helpBoxes())
            if (box->touchListener)
                return box;
        return nullptr;
    };
    for (int press = 1; press <= 2; ++press)
    {
        ASSERT_TRUE(game.host().tap(game.host().findByName("helpButton")));
        HintDialog* box = openBox();
        ASSERT_NE(box, nullptr) << "press " << press;
        game.host().advance(0.3); // it springs open
        EXPECT_EQ(helpPicture(box), "shared/stages_help_text.png");
        game.host().tap(engine::findNodeByText(box, "CONTINUE"));
        EXPECT_EQ(openBox(), nullptr);
        game.host().advance(1);
    }
    // Two presses of the help button and two of CONTINUE give two sounds, so closing the box is
    // silent.
    ASSERT_EQ(game.audio().effects().size(), 2u);
    EXPECT_EQ(game.audio().effects()[0].name, Globals::GENERAL_CLICK_1);
}

// ---- the leaderboard of the quiz in view -----------------------------------------------------------

class CarouselScoresTest : public CarouselTest
{
protected:
    // Done in the constructor, ahead of any launch, so the game never uses another address for its
    // leaderboard.
    CarouselScoresTest() { serveScores(leaderboardtest::scoreboardJson(true, {})); }

    std::string caption()
    {
        auto* label = dynamic_cast<engine::Label*>(game.host().findByName("stageResultsLabel"));
        return label ? label->getString() : "<no caption>";
    }
};

TEST_F(CarouselScoresTest, TheLeaderboardIsAskedOncePerStopForTheQuizInView)
{
    addStages(8);
    setProgress(1, kPassed);
    setProgress(2, kPassed);
    openPolled(QuizType::STAGE);
    waitForFetches(1);
    // Stages 1 and 2 are complete, so the carousel opens at 3. The list starts elsewhere and moves
    // there, yet the stages it showed before must not be asked for.
    EXPECT_EQ(fetched(), (std::vector<std::string>{"3"})) << "the centred quiz, once";
    EXPECT_EQ(caption(), "STAGE 3");
    ASSERT_NE(carousel()->getScoreboard()->currentQuiz, nullptr);
    EXPECT_EQ(carousel()->getScoreboard()->currentQuiz->id, 3);

    // A fling across two stages: the caption follows each at once, the scores come once it stops.
    const engine::Rect box = list()->getWorldBoundingBox();
    const engine::Vec2 from{box.getMidX() + 200, box.getMidY()};
    auto* dispatcher = director().getEventDispatcher();
    dispatcher->dispatchTouch(engine::TouchPhase::Began, 7, from);
    std::vector<std::string> captions;
    // 28 moves of 10 points are 280, exactly two stages of 140, which leads from stage 3 to stage
    // 5.
    for (int i = 1; i <= 28; ++i)
    {
        dispatcher->dispatchTouch(engine::TouchPhase::Moved, 7, from - engine::Vec2{10.f * float(i), 0});
        game.host().step();
        if (captions.empty() || captions.back() != caption())
            captions.push_back(caption());
    }
    dispatcher->dispatchTouch(engine::TouchPhase::Ended, 7, from - engine::Vec2{280, 0});
    EXPECT_EQ(captions, (std::vector<std::string>{"STAGE 3", "STAGE 4", "STAGE 5"}));
    // Checked before any further frame runs, so only the finished first request can be there.
    // Stage 4 was passed without a stop and must not appear in the list below either.
    EXPECT_EQ(fetched().size(), 1u) << "nothing while it moves";
    // Waits for the second request and then two more seconds, in which a third for a passed stage
    // would show up.
    waitForFetches(2, 2.0);
    EXPECT_EQ(fetched(), (std::vector<std::string>{"3", "5"}));
    EXPECT_EQ(carousel()->getScoreboard()->currentQuiz->id, 5);

    // Away and back to the same stage: nothing changed, nothing is asked.
    dragList(140);
    game.host().step();
    dragList(-140);
    // Two requests are there already, so the first loop ends at once and the call only lets two
    // seconds pass. The stop at stage 5 repeats the quiz last asked for and must not lead to
    // another request.
    waitForFetches(2, 2.0);
    EXPECT_EQ(fetched().size(), 2u);
    EXPECT_EQ(caption(), "STAGE 5");
}

TEST_F(CarouselScoresTest, WithEveryQuizCompleteNothingIsAskedAtOpening)
{
    addShootout(101, 0);
    setProgress(101, {true, 16, 9, false, true});
    openPolled(QuizType::RIDIZORO);
    // With a count of 0 there is nothing to wait for; the 120 frames only give an unwanted request
    // the chance to arrive.
    waitForFetches(0, 2.0);
    EXPECT_TRUE(fetched().empty());
    EXPECT_EQ(caption(), "");
}

// Once the table was only reloaded from the answer fetched while logged out, so the friends tab
// stayed empty until the carousel moved away and back.
TEST_F(CarouselTest, ALoginFromTheLeaderboardPutsThePlayersLineBackAndAsksForTheFriends)
{
    addStages(1);
    serveScores(R"({"success":true,"global_scores":[],"friend_scores":[]})");
    launch();
    engine::Director::getInstance()->addPollable(&engine::servicesPollable());
    // launch() logs the player in, so logging out must come after it. The launch inside open() is
    // then skipped and leaves this as it is.
    game.facebook().setLoggedIn(false);
    open(QuizType::STAGE);
    waitForFetches(1);
    ASSERT_EQ(fetched(), std::vector<std::string>{"1"});
    // Logged out, the friends tab shows the Facebook panel in place of the player's own line.
    ASSERT_TRUE(game.host().tap(game.host().findByName("fbFriends")));
    engine::Node* panel = game.host().findByName("fbLayer");
    engine::Node* mine = game.host().findByName("myScoreLayer");
    ASSERT_TRUE(panel->isVisible());
    ASSERT_FALSE(mine->isVisible());

    // The new login and its token must be in place before the event is sent, because the event
    // makes the leaderboard ask again at once.
    game.facebook().setLoggedIn(true, "fresh-token");
    director().getEventDispatcher()->dispatchCustomEvent(FacebookLayer::kLoginEvent);
    EXPECT_FALSE(panel->isVisible());
    waitForFetches(2);
    // The same quiz twice: the rule that an unchanged quiz is not asked for again must give way
    // after a login, since the first answer held nothing about friends.
    EXPECT_EQ(fetched(), (std::vector<std::string>{"1", "1"}));
    // waitForFetches() only proves that the request reached the server. The line appears after the
    // answer is processed, so the services are polled until then, for at most ten seconds.
    EXPECT_TRUE(game.pollHttpUntil([&] { return mine->isVisible(); }, std::chrono::seconds(10)))
        << "the player's line, once the answer is in";
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(server->requestsTo(leaderboardtest::kScoreboardPath).back().param("fb_access_token"),
              "fresh-token");
}

// ---- starting, leaving and resuming a quiz ---------------------------------------------------------

class CarouselPlayTest : public CarouselTest
{
protected:
    // Questions for quiz `id`: the first answer is always the right one.
    void addQuestions(int id, int count)
    {
        // Question ids are quiz id times 100 plus the number, for example 203 for the third of
        // quiz 2, so they stay distinct between quizzes below 100 questions each. The right answer
        // is stored as its text, not as a position.
        for (int q = 1; q <= count; ++q)
            game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                     "correct_answer, difficulty) values (" +
                     std::to_string(id * 100 + q) + ", " + std::to_string(id) + ", 'Question " +
                     std::to_string(q) + "?', 'Right', 'Wrong 1', 'Wrong 2', 'Wrong 3', 'Right', 1)");
    }
    // Unlike carousel(), this does not look inside a transition, so it stays null until the fade
    // is over. Callers advance at least 1.5 seconds first.
    [[nodiscard]] QuestionScene* questionScene() const
    {
        engine::Scene* running = director().getRunningScene();
        if (!running || running->getChildren().empty())
            return nullptr;
        return dynamic_cast<QuestionScene*>(running->getChildren().front());
    }
    void tapAndFadeIn(engine::Node* node)
    {
        // Both taps land before the fade has moved on. The second must not start the quiz again or
        // put another scene on the stack.
        ASSERT_TRUE(game.host().tap(node));
        ASSERT_TRUE(game.host().tap(node)); // a double tap
        game.host().advance(1.6);
    }
};

// An unlock video that never called back once kept every later quiz open through any stay away:
// the request outlived the carousel that made it.
TEST_F(CarouselPlayTest, AnUnlockVideoThatNeverCallsBackDoesNotShelterTheQuizStartedAfterIt)
{
    addStages(3);
    setProgress(1, kPassed);
    setProgress(2, kGoingBadly);
    addQuestions(2, 10);
    game.chartboost().cacheAd("unlock");
    open(QuizType::STAGE);
    key(engine::kRightKeyEvent);
    game.host().advance(1);
    ASSERT_EQ(text(2, "actionLabel"), "AD UNLOCK");
    ASSERT_TRUE(game.host().tap(button(2)));
    ASSERT_TRUE(game.app().isAdvertOutstanding());

    // Starting stage 2 replaces the carousel, and its advert request has to end with it. An
    // outstanding advert excuses a long absence, which would otherwise hold for the new quiz as
    // well.
    ASSERT_TRUE(game.host().tap(button(1))); // RESUME stage 2; the video never calls back
    game.host().advance(1.6);
    ASSERT_TRUE(game.app().quizInProgress);
    EXPECT_FALSE(game.app().isAdvertOutstanding()) << "the carousel that asked for it is gone";

    test::LogCapture log;
    game.app().applicationDidEnterBackground();
    // The clock moves without any frames between the two application events, as it does while a
    // phone shows something else.
    game.host().clock().advance(60);
    game.app().applicationWillEnterForeground();
    game.host().step();
    EXPECT_TRUE(log.contains("Away 60 s with a quiz open: back to the main menu"));
    EXPECT_FALSE(game.app().quizInProgress);
    EXPECT_EQ(director().getSceneCount(), 1u);
}

// The countdown once was computed when the list was built: a minute later it still said "58
// SECONDS", and pressing the quiz released meanwhile did nothing until the list was opened again.
TEST_F(CarouselPlayTest, AnOpenListCountsDownEverySecondAndTheReleasedQuizThenPlays)
{
    launch();
    // Kept in a variable because the expected texts are calculated from it and the clock; fixed
    // texts would depend on how many frames the opening takes.
    const std::int64_t releasedAt = game.now() + 60;
    addShootout(106, releasedAt);
    addQuestions(106, 16);
    // The extra hour keeps this one at "3 DAYS" for the whole test, which runs for little more
    // than a minute of game time.
    addShootout(107, game.now() + 3 * 86400 + 3600);
    open(QuizType::RIDIZORO);
    const auto left = [&] { return std::to_string(releasedAt - game.now()) + " SECONDS"; };
    const auto countdown = [&](int index)
    {
        engine::Node* flag = button(index)->getChildByName("flag");
        auto* label = dynamic_cast<engine::Label*>(flag ? flag->getChildByName("flagCountdown") : nullptr);
        return label ? label->getString() : "<none>";
    };
    EXPECT_EQ(text(0, "releasedOnLabel"), left());
    game.host().advance(1.0);
    EXPECT_EQ(text(0, "releasedOnLabel"), left()) << "a second later";
    // About 43 seconds have passed since the opening began, so some 17 are left. The flag that the
    // player sees must agree with the hidden label.
    game.host().advance(40.0);
    EXPECT_EQ(countdown(0), left());
    EXPECT_FALSE(button(0)->isBright());
    ASSERT_TRUE(game.host().tap(button(0)));
    game.host().advance(0.5);
    EXPECT_NE(carousel(), nullptr) << "a countdown opens nothing";

    // Goes just past the release. The open list has to turn the button from countdown to play by
    // itself, without being built again.
    game.host().advance(double(releasedAt - game.now()) + 0.1);
    EXPECT_EQ(text(0, "releasedOnLabel"), "PLAY");
    EXPECT_EQ(picture(0, "banner"), "quizselection/ridizoro_playnow_banner.png");
    EXPECT_EQ(picture(0, "flag"), "<no flag>");
    EXPECT_TRUE(button(0)->isBright());
    EXPECT_EQ(text(1, "releasedOnLabel"), "3 DAYS") << "the other one keeps counting";
    EXPECT_EQ(countdown(1), "3 DAYS");

    ASSERT_TRUE(game.host().tap(button(0)));
    game.host().advance(2.0);
    ASSERT_NE(questionScene(), nullptr) << "the released quiz plays";
}

TEST_F(CarouselPlayTest, AStageStartedLeftMidQuizAndResumedFromTheCarouselGoesOnWhereItStopped)
{
    addStages(2);
    addQuestions(1, 10);
    open(QuizType::STAGE);
    game.audio().clear();
    ASSERT_EQ(text(0, "actionLabel"), "PLAY");
    tapAndFadeIn(button(0));
    // The fade is complete, so the question scene is running directly and no longer wrapped in a
    // transition.
    ASSERT_NE(questionScene(), nullptr);
    EXPECT_EQ(questionScene()->getQuiz()->id, 1);
    EXPECT_EQ(director().getSceneCount(), 2u) << "one quiz over the menu: the carousel was replaced";
    ASSERT_FALSE(game.audio().effects().empty());
    EXPECT_EQ(game.audio().effects()[0].name, Globals::GENERAL_CLICK_2);

    for (int q = 0; q < 2; ++q)
    {
        ASSERT_TRUE(game.host().tap(questionScene()->getAnswerButton(1)));
        game.host().advance(1.5);
    }
    // A question is counted when it appears, not when it is answered. After two answers the third
    // is on screen, hence 3 and not 2.
    ASSERT_EQ(gameStateColumn(1, "questions_answered"), "3") << "two answered, the third on screen";

    // Left through the exit confirmation: a new carousel of stages takes the quiz's place.
    ASSERT_TRUE(game.host().tap(game.host().findByName("menuButton")));
    game.host().advance(0.3);
    ASSERT_TRUE(game.host().tap(game.host().findByText("YES")));
    // 1.5 seconds for the fade and one for the default positioning make 2.5, with a little to
    // spare.
    game.host().advance(2.6); // the fade, and the carousel's default position
    ASSERT_NE(carousel(), nullptr);
    EXPECT_EQ(director().getSceneCount(), 2u);
    EXPECT_EQ(text(0, "actionLabel"), "RESUME");
    EXPECT_EQ(picture(0, "banner"), "quizselection/resume_banner.png");
    EXPECT_EQ(text(1, "actionLabel"), "AD UNLOCK") << "two of the five right answers needed so far";
    EXPECT_EQ(centredIndex(), 0) << "the unfinished stage";

    tapAndFadeIn(button(0));
    ASSERT_NE(questionScene(), nullptr);
    // Both right answers survive leaving and resuming; they come from the stored game state of a
    // newly opened quiz.
    EXPECT_EQ(questionScene()->getQuiz()->gameState->questions_answered_correctly, 2);
    // Resuming puts up and counts the next question, so the third, left unanswered, is spent. This
    // keeps a player from leaving to get a second look at a question.
    EXPECT_EQ(gameStateColumn(1, "questions_answered"), "4") << "the next question, not the first";

    // Abandoned in the background: the menu, and the carousel again offers to resume.
    game.app().applicationDidEnterBackground();
    // Eleven seconds away are enough to give up an open quiz when no advert is outstanding; only
    // the menu remains on the stack.
    game.host().clock().advance(11);
    game.app().applicationWillEnterForeground();
    game.host().advance(0.5);
    ASSERT_EQ(director().getSceneCount(), 1u);
    open(QuizType::STAGE);
    EXPECT_EQ(text(0, "actionLabel"), "RESUME");
}

TEST_F(CarouselPlayTest, AReleasedShootoutOpensWithoutAClickAndAStageWithoutQuestionsStays)
{
    launch();
    addShootout(101, game.now() - 60);
    addQuestions(101, 16);
    open(QuizType::RIDIZORO);
    game.audio().clear();
    tapAndFadeIn(button(0));
    ASSERT_NE(questionScene(), nullptr);
    EXPECT_EQ(questionScene()->getQuiz()->id, 101);
    // A shootout starts silently, whereas a stage started the same way plays GENERAL_CLICK_2.
    EXPECT_TRUE(game.audio().effects().empty());

    director().popToRootScene();
    game.host().step();
    addStages(1); // no questions stored
    open(QuizType::STAGE);
    game.host().tap(button(0));
    game.host().advance(2);
    EXPECT_EQ(carousel()->getQuizType(), QuizType::STAGE);
    // A start that finds no questions must leave the button usable, even though a successful start
    // has to ignore the second of two quick taps.
    EXPECT_TRUE(button(0)->isTouchEnabled());
}

// ---- layout on every shape of screen -------------------------------------------------------------

using Frame = test::ScreenShape;

class CarouselLayoutTest : public CarouselTest, public testing::WithParamInterface<Frame>
{
protected:
    // GetParam() is a static function in gtest, so it can be used here although the
    // WithParamInterface base is constructed after CarouselTest.
    CarouselLayoutTest()
        : CarouselTest(GetParam().pixels)
    {
        using leaderboardtest::Entry;
        const leaderboardtest::Standing me{2150400, 7, "12th of 310"};
        // The scoreboard is filled with global entries, friends and the player's own standing, so
        // the leaderboard is laid out and pictured with real content on every shape.
        serveScores(leaderboardtest::scoreboardJson(
            true,
            {{"Ana Sousa", 2890500, 10},
             {"Tomasz", 2640250, 9},
             {"Kwame B.", 2310000, 8},
             {"Lea", 1985600, 7}},
            {{"Robin", 2310700, 8}, {"Sam O'Neil", 1502300, 6}, {"Jo", 0, -1, true}},
            &me,
            &me));
    }

    // With TARNCUP_SCREENS_DIR set, the frame on screen goes to <dir>/<name>.png for review.
    void screenshot(const std::string& name)
    {
        const std::string dir = test::screensDir();
        if (dir.empty())
            return;
        // The shape's name is part of the file name, so the four runs do not overwrite each
        // other's picture.
        EXPECT_TRUE(game.host().writePng(dir + name + "-" + GetParam().name + ".png"));
    }

    // Everything the player reads or presses is on screen, and the dots lie under the texts of the
    // centred button rather than over them.
    void expectLaidOut()
    {
        // The visible area need not start at zero, so boxes are compared with its origin as well
        // as its size. The 0.01 allows for rounding in the scaling.
        const engine::Rect visible(director().getVisibleOrigin(), director().getVisibleSize());
        const auto inside = [&visible](const engine::Rect& box)
        {
            return box.getMinX() >= visible.getMinX() - 0.01f && box.getMaxX() <= visible.getMaxX() + 0.01f &&
                   box.getMinY() >= visible.getMinY() - 0.01f && box.getMaxY() <= visible.getMaxY() + 0.01f;
        };
        const engine::Rect listBox = list()->getWorldBoundingBox();
        EXPECT_TRUE(inside(listBox));
        EXPECT_TRUE(inside(game.host().findByName("backButton")->getWorldBoundingBox()));
        const engine::Rect dots = game.host().findByName("dots")->getWorldBoundingBox();
        EXPECT_TRUE(listBox.containsPoint({dots.getMidX(), dots.getMinY()}));
        engine::ui::Button* centred = button(centredIndex());
        for (const char* text : {"questionsRequiredLabel", "releasedOnLabel", "flag"})
        {
            engine::Node* node = centred->getChildByName(text);
            // Each kind of quiz uses only some of these. Stages show the counter, shootouts may
            // have a flag, and releasedOnLabel stays hidden, so absent or invisible nodes are
            // passed over.
            if (node && node->isVisible())
            {
                // Heights grow upwards, so the top of the dots has to be lower than the bottom of
                // the text.
                EXPECT_LT(dots.getMaxY(), node->getWorldBoundingBox().getMinY()) << text;
            }
        }
        EXPECT_TRUE(inside(titleBox()));
        EXPECT_FALSE(titleBox().intersectsRect(game.host().findByName("backButton")->getWorldBoundingBox()));
    }
    engine::Rect titleBox()
    {
        engine::Node* title =
            game.host().findByText(carousel()->getQuizType() == QuizType::STAGE ? "STAGES" : "RIDIZORO");
        return title->getWorldBoundingBox();
    }
};

TEST_P(CarouselLayoutTest, StagesFitTheScreen)
{
    // The rows below give one passed, one failed, one advert-unlocked and one running stage, so
    // different banners stand side by side. Stage 3 is the first unfinished one and is the stage
    // in the middle.
    addStages(24);
    setProgress(1, kPassed);
    setProgress(2, kFailed);
    setProgress(3, {false, 0, 0, true, false});
    setProgress(4, kGoingWell);
    openPolled(QuizType::STAGE);
    waitForFetches(1); // the leaderboard of the centred stage has arrived
    expectLaidOut();
    screenshot("carousel-stages");
}

TEST_P(CarouselLayoutTest, ShootoutsFitTheScreen)
{
    launch();
    addShootout(101, game.now() - 86400 * 30);
    addShootout(102, game.now() - 86400);
    addShootout(103, game.now() + 86400 * 3);
    addShootout(104, game.now() + 86400 * 40);
    setProgress(101, {true, 16, 12, false, true});
    openPolled(QuizType::RIDIZORO);
    // 101 is complete, so the carousel opens at 102 and one step to the right centres 103. Its
    // countdown flag is then visible in the middle, which is where it could collide with the dots.
    key(engine::kRightKeyEvent); // on to the coming quiz
    // One request belongs to the quiz centred at opening and the second to the coming one, so the
    // layout is checked after the move has ended.
    waitForFetches(2);
    expectLaidOut();
    screenshot("carousel-shootouts");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Carousel, CarouselLayoutTest, testing::Values(
    test::kTablet,
    test::kDesignShape,
    test::kTallPhone,
    test::ScreenShape{"small", {480, 320}}),
    [](const testing::TestParamInfo<Frame>& frame) { return std::string("Frame") + frame.param.name; });
// clang-format on
} // namespace
