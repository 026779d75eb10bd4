#include "PlayFixture.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/KeyEvents.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Audio.h"
#include "engine/ui/Button.h"
#include "game/menus/QuizSelectionScene.h"
#include "game/play/QuizRules.h"
#include "game/play/Scoring.h"
#include "game/store/GameState.h"
#include "game/store/QuestionReport.h"
#include "game/store/Quiz.h"
#include "game/store/User.h"
#include "game/ui/Dialog.h"
#include "game/ui/ReportButton.h"
#include "support/ScreenShapes.h"
#include "support/ScriptedAds.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

namespace
{
using play_test::PlayTest;

class QuestionSceneTest : public PlayTest
{
};

TEST_F(QuestionSceneTest, AStageOpensOnItsFirstQuestionWithTheStoredAnswersTopToBottom)
{
    addQuiz(3, QuizType::STAGE, 10, 7);
    QuestionScene* question = open(3);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(game.app().quizInProgress);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 1");
    EXPECT_EQ(text("questionLabel"), "Question 1 of quiz 3?");
    for (int tag = 1; tag <= 4; ++tag)
        EXPECT_EQ(button(tag)->getTitleText(), answer(0, tag));
    EXPECT_GT(button(1)->getWorldBoundingBox().getMinY(), button(2)->getWorldBoundingBox().getMaxY())
        << "answer 1 is on the top button";
    EXPECT_EQ(text("timerLabel"), "30");
    EXPECT_EQ(text("correctCountLabel"), "0/10");
    EXPECT_EQ(text("requiredLabel"), "7 required");
    EXPECT_EQ(text("scoreLabel"), "00000000");
    EXPECT_NE(game.host().findByText("STAGE 3"), nullptr);
    EXPECT_EQ(named("questionBackground")->getPictureName(), "quizscreen/question_background.png");
    EXPECT_EQ(gameState("questions_answered || started", 3), "11");
}
} // namespace

namespace
{
using play_test::PlayTest;

class QuestionFlowTest : public PlayTest
{
protected:
    static constexpr double kFrame = test::HeadlessHost::kFrameSeconds;

    bool onMenu() const
    {
        engine::Scene* running = engine::Director::getInstance()->getRunningScene();
        return running && !running->getChildren().empty() &&
               std::string(running->getChildren().front()->getTypeName()) == "LandingScene";
    }
    bool shown(const std::string& name) { return engine::isShownOnScreen(named(name)); }
    engine::Color4B textColour(const std::string& name)
    {
        return dynamic_cast<engine::Label*>(named(name))->getTextColor();
    }
    std::vector<std::string> pictures()
    {
        std::vector<std::string> names;
        for (int tag = 1; tag <= 4; ++tag)
            names.push_back(button(tag)->getPictureName());
        return names;
    }
    std::vector<std::string> sounds()
    {
        std::vector<std::string> names;
        for (const auto& effect : game.audio().effects())
            names.push_back(effect.name);
        return names;
    }
    // A game state row as if the player had left this quiz after `shown` questions.
    void leftAfter(int quizId, int shown, int correct, int score)
    {
        game.sql(
            "insert into game_states (user_id, quiz_id, questions_answered, questions_answered_correctly, "
            "score, started) select id, " +
            std::to_string(quizId) + ", " + std::to_string(shown) + ", " + std::to_string(correct) + ", " +
            std::to_string(score) + ", 1 from users");
    }
    // Plays questions from `from` to `to` (0-based, exclusive), answering right when `right` says so.
    void play(int from, int to, const std::function<bool(int)>& right)
    {
        for (int q = from; q < to; ++q)
        {
            ASSERT_EQ(text("questionNumberLabel"), "QUESTION " + std::to_string(q + 1));
            tapAnswer(right(q) ? rightButton(q) : wrongButton(q));
        }
    }
};

const engine::Color4B kGreen{40, 171, 52, 255};
const engine::Color4B kRed{255, 0, 0, 255};

TEST_F(QuestionFlowTest, AStageOfTenEndsAfterTheTenthAnswerAndShowsItsResultOnceTheCardHasTurned)
{
    addQuiz(2, QuizType::STAGE, 10, 5);
    open(2);
    play(0, 9, [](int q) { return q % 2 == 0; });
    tapAnswer(rightButton(9), false);
    EXPECT_EQ(gameState("complete", 2), "0");
    game.host().advance(1.1); // the feedback second, then the 11th call to show a question ends the stage
    EXPECT_EQ(gameState("complete || questions_answered || questions_answered_correctly", 2), "1106");
    EXPECT_EQ(answerRows(2), "10");
    EXPECT_NE(game.host().findByText("STAGE OVER"), nullptr);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 10");
    game.host().advance(0.3);
    EXPECT_FALSE(shown("questionBackground")) << "the card has turned away";
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("You passed!"))) << "6 of 5 required";
    EXPECT_TRUE(game.app().quizInProgress) << "the result card is on the question scene";
}

TEST_F(QuestionFlowTest, SevenOfSevenRequiredPassWithTargetReachedRightAfterTheSeventh)
{
    addQuiz(5, QuizType::STAGE, 10, 7);
    open(5);
    play(0, 6, [](int) { return true; });
    EXPECT_EQ(text("requiredLabel"), "1 required");
    EXPECT_EQ(textColour("correctCountLabel"), kRed);

    tapAnswer(rightButton(6), false);
    EXPECT_EQ(text("correctCountLabel"), "7/10");
    EXPECT_EQ(text("requiredLabel"), "Target reached!");
    EXPECT_EQ(textColour("correctCountLabel"), kGreen);
    game.host().advance(1.0);
    tapAnswer(rightButton(7), false);
    EXPECT_EQ(text("requiredLabel"), "Target reached!") << "beyond the target it keeps its text";
    EXPECT_EQ(text("correctCountLabel"), "8/10");
}

TEST_F(QuestionFlowTest, ARightAnswerAtDifficultyTwoAfterExactlyFifteenSecondsScores39601AndCountsUpToIt)
{
    addQuiz(6, QuizType::STAGE, 10, 5, 2);
    open(6);
    game.host().advance(15.0); // the clock started as the scene came in, in open()'s frame
    tapAnswer(rightButton(0), false);

    EXPECT_EQ(answerRows(6, "time_answered || ':' || score || ':' || correct"), "15000:39601:1");
    EXPECT_EQ(gameState("score", 6), "39601");
    // Every value the label shows on the way, with when it first showed.
    std::vector<std::pair<int, double>> shown{{0, 0.0}};
    double elapsed = 0;
    game.host().advanceUntil(1.0,
                             [&]
                             {
                                 const int value = std::stoi(text("scoreLabel"));
                                 if (value != shown.back().first)
                                     shown.emplace_back(value, elapsed);
                                 elapsed += kFrame;
                                 return value == 39601;
                             });
    ASSERT_EQ(shown.back().first, 39601);
    EXPECT_LE(shown.back().second, 0.55) << "the count-up takes half a second";
    const int step = 39601 / 60; // 660
    for (std::size_t k = 1; k + 1 < shown.size(); ++k)
        EXPECT_EQ((shown[k].first - shown[k - 1].first) % step, 0)
            << "the count climbs in steps of points / 60: " << shown[k - 1].first << " to " << shown[k].first;
    EXPECT_LE(shown.back().first - shown[shown.size() - 2].first, step) << "and lands on the score";
    EXPECT_GE(shown.size(), 25u) << "it climbs, it does not jump";
    game.host().advance(0.5);
    EXPECT_EQ(text("scoreLabel"), "00039601") << "and it stops there";
}

TEST_F(QuestionFlowTest, WrongAnswersAndTimeOutsScoreNothingAndAreStillLogged)
{
    addQuiz(7, QuizType::STAGE, 10, 5);
    open(7);
    tapAnswer(wrongButton(0));
    game.host().advance(31.0); // question 2 runs out
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 2") << "the second of feedback is still on";
    game.host().advance(1.0);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 3");

    EXPECT_EQ(answerRows(7, "group_concat(correct || ':' || score, ' ')"), "0:0 0:0");
    const int timeOut =
        std::stoi(game.sqlValue("select time_answered from user_answers where question_id = 702").value());
    EXPECT_NEAR(timeOut, 31000, 20);
    EXPECT_EQ(gameState("score || ':' || questions_answered_correctly", 7), "0:0");
    EXPECT_EQ(text("scoreLabel"), "00000000");
}

// The question's clock stands still in the background but the time taken is wall-clock time: three
// stays away of nine seconds in one question (each short enough to keep the quiz) made a time-out
// of 58 s, which the quiz server refuses, so the finished quiz was never accepted.
TEST_F(QuestionFlowTest, StaysInTheBackgroundNeverMakeAnAnswerLaterThanOneQuestionCanLast)
{
    addQuiz(9, QuizType::STAGE, 10, 5);
    open(9);
    const auto stayAway = [&]
    {
        game.app().applicationDidEnterBackground();
        game.host().clock().advance(9);
        game.app().applicationWillEnterForeground();
        game.host().step();
    };
    const auto threeStays = [&]
    {
        for (int stay = 0; stay < 3; ++stay)
        {
            stayAway();
            game.host().advance(1.0);
        }
    };
    // The first question is answered right 15 s after three stays (45 s of wall-clock time), the
    // second runs out after three (58 s).
    threeStays();
    game.host().advance(15.0);
    ASSERT_EQ(text("questionNumberLabel"), "QUESTION 1");
    tapAnswer(rightButton(0));
    ASSERT_EQ(text("questionNumberLabel"), "QUESTION 2");
    threeStays();
    game.host().advance(29.0); // its clock runs out after 31 s of its own, then its second of feedback
    ASSERT_EQ(text("questionNumberLabel"), "QUESTION 3");

    EXPECT_EQ(answerRows(9, "group_concat(time_answered || ':' || score, ' ')"),
              std::to_string(QuizRules::kLatestAnswerMs) + ":" +
                  std::to_string(Scoring::calculateScore(QuizRules::kLatestAnswerMs, true, 1, 10)) + " " +
                  std::to_string(QuizRules::kLatestAnswerMs) + ":0");
}

// A judged answer is two writes, the counts and the answer's log row. They were two commits, and a
// kill between them (3 of 75 kills while playing) left the counts holding an answer the log lacked:
// the result card showed more than the server was sent. Here the process really is killed there.
TEST_F(QuestionFlowTest, AProcessKilledBetweenTheTwoWritesOfAnAnswerLeavesCountsAndLogAgreeing)
{
    addQuiz(14, QuizType::STAGE, 10, 5);
    open(14);
    play(0, 2, [](int) { return true; });
    const std::string before = gameState("questions_answered_correctly || ':' || score", 14);

    GTEST_FLAG_SET(death_test_style, "fast"); // the child is this process as it stands: the quiz open
    EXPECT_EXIT(
        {
            GameState::betweenAnswerWrites = [] { std::raise(SIGKILL); };
            game.host().tap(button(rightButton(2)));
            std::exit(0); // not reached when the seam is in the write
        },
        testing::KilledBySignal(SIGKILL),
        "");

    // What the killed process left on disk, read as the next launch reads it.
    const std::string logged = answerRows(14, "sum(correct) || ':' || sum(score)");
    EXPECT_EQ(gameState("questions_answered_correctly || ':' || score", 14), logged)
        << "the counts and the log agree";
    EXPECT_EQ(logged, before) << "the third answer is not half stored";
    EXPECT_EQ(gameState("questions_answered", 14), "3") << "its question was shown";

    game.relaunch();
    open(14);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 4");
    EXPECT_EQ(text("correctCountLabel"), "2/10");
    tapAnswer(rightButton(3));
    EXPECT_EQ(gameState("questions_answered_correctly || ':' || score", 14),
              answerRows(14, "sum(correct) || ':' || sum(score)"));
}

// A full disk mid-quiz once played on from memory: the card showed 10/10 while the log, and so the
// upload, held the four answers stored before the disk filled. Now the quiz waits on the answer
// that could not be stored, with its question on screen, until it is stored; so does its end.
TEST_F(QuestionFlowTest, AnAnswerThatCannotBeStoredHoldsTheQuizUntilItIs)
{
    addQuiz(16, QuizType::STAGE, 3, 2);
    open(16);
    play(0, 1, [](int) { return true; });
    const auto full = [&]
    {
        game.sql(
            "create trigger full before insert on user_answers begin select raise(abort, 'disk full'); end");
    };
    const auto room = [&] { game.sql("drop trigger full"); };
    const auto dialogShown = [&]
    {
        // A closed box stays in the tree, shrunk to nothing.
        const engine::Node* retry = game.host().findByText("TRY AGAIN");
        return retry && engine::isShownOnScreen(retry) && retry->getWorldBoundingBox().size.width > 1;
    };

    full();
    tapAnswer(rightButton(1), false);
    game.host().advance(5);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 2") << "the question stays";
    EXPECT_EQ(text("questionLabel"), "Question 2 of quiz 16?");
    EXPECT_EQ(text("correctCountLabel"), "1/3") << "what is stored";
    EXPECT_EQ(dynamic_cast<engine::Label*>(named("correctCountLabel"))->getTextColor(), kRed)
        << "below the target again";
    EXPECT_EQ(answerRows(16), "1");
    EXPECT_EQ(gameState("questions_answered_correctly", 16), "1");

    // Still full: TRY AGAIN keeps the box; a key answers nothing.
    ASSERT_TRUE(game.host().tap(game.host().findByText("TRY AGAIN")));
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(engine::kDigitKeyEvents[0]);
    game.host().advance(2);
    EXPECT_TRUE(dialogShown());
    EXPECT_EQ(answerRows(16), "1");

    // Room made while away: the return stores the held answer and the quiz goes on.
    room();
    game.app().applicationDidEnterBackground();
    game.app().applicationWillEnterForeground();
    game.host().advance(1.1);
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 3");
    EXPECT_EQ(text("correctCountLabel"), "2/3");
    EXPECT_EQ(answerRows(16, "count(*) || ':' || sum(correct)"), "2:2");

    // The end that cannot be stored holds the quiz too, and the card shows what was stored.
    game.sql("create trigger full before update of complete on game_states when new.complete = 1 "
             "begin select raise(abort, 'disk full'); end");
    tapAnswer(wrongButton(2), false);
    game.host().advance(3);
    ASSERT_TRUE(dialogShown());
    EXPECT_EQ(game.host().findByText("STAGE OVER"), nullptr);
    EXPECT_EQ(gameState("complete", 16), "0");
    room();
    ASSERT_TRUE(game.host().tap(game.host().findByText("TRY AGAIN")));
    game.host().advance(1.5);
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(gameState("complete || questions_answered_correctly", 16), "12");
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("You passed!")));
    EXPECT_TRUE(engine::isShownOnScreen(
        game.host().findByText(BaseScene::zeroPadNumber(std::stoi(answerRows(16, "sum(score)"))))));
}

// A question on screen when the game was left has no answer row to keep its place: retired by a
// download meanwhile, it once moved every later question up, so the resumed quiz said "QUESTION 5"
// over question 6's text and never dealt question 5.
TEST_F(QuestionFlowTest, AQuestionRetiredAfterItWasLeftOnScreenMovesNoOther)
{
    addQuiz(17, QuizType::STAGE, 10, 5, 1, 11); // an eleventh stored, as a replacement
    open(17);
    play(0, 3, [](int) { return true; });
    ASSERT_EQ(text("questionLabel"), "Question 4 of quiz 17?");
    engine::Director::getInstance()->popScene();
    game.host().step();
    game.sql("update questions set retired = 1 where id = 1704");

    open(17);
    game.host().advance(1.6);
    EXPECT_EQ(text("questionLabel"), "Question 5 of quiz 17?");
    play(4, 10, [](int) { return true; });
    game.host().advance(0.5);
    EXPECT_EQ(answerRows(17, "group_concat(question_id - 1700, ' ')"), "1 2 3 5 6 7 8 9 10");
    EXPECT_EQ(gameState("complete || ':' || questions_answered_correctly", 17), "1:9");
}

// Progress stored by an older game can hold such a gap already: the log, which the server gets,
// wins when the quiz is opened, and the result card then shows what was sent.
TEST_F(QuestionFlowTest, AQuizWhoseCountsHoldAnAnswerItsLogLacksIsMendedWhenItOpens)
{
    addQuiz(15, QuizType::STAGE, 10, 5);
    open(15);
    play(0, 3, [](int) { return true; });
    const std::string logged = answerRows(15, "sum(score)");
    engine::Director::getInstance()->popScene();
    game.host().step();
    game.sql(
        "update game_states set questions_answered_correctly = 4, score = score + 41000 where quiz_id = 15");
    game.sql("update game_states set questions_answered = 4 where quiz_id = 15");

    open(15);
    EXPECT_EQ(text("correctCountLabel"), "3/10");
    EXPECT_EQ(text("scoreLabel"), BaseScene::zeroPadNumber(std::stoi(logged)));
    EXPECT_EQ(gameState("questions_answered_correctly || ':' || score", 15), "3:" + logged);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 5");
}

// The fade into the scene refuses every touch for 1.5 s; the first question's clock once ran
// through it, so every quiz began 1.5 s and its points down.
TEST_F(QuestionFlowTest, TheClockOfAFirstAndOfAResumedQuestionStartsWhenTheFadeIsOver)
{
    addQuiz(16, QuizType::STAGE, 10, 5);
    auto* director = engine::Director::getInstance();
    for (int visit = 0; visit < 2; ++visit)
    {
        director->pushScene(engine::TransitionFade::create(1.5f, QuestionScene::createScene(16)));
        game.host().advance(1.0);
        ASSERT_TRUE(director->isInTransition());
        EXPECT_EQ(text("timerLabel"), "30") << "visit " << visit;
        ASSERT_TRUE(game.host().advanceUntil(1.0, [&] { return !director->isInTransition(); }));
        EXPECT_EQ(text("timerLabel"), "30") << "visit " << visit;
        EXPECT_EQ(text("questionNumberLabel"), "QUESTION " + std::to_string(visit + 1));
        tapAnswer(rightButton(visit), false);
        director->popScene(); // left at once; the second visit resumes with question 2
        game.host().step();
    }
    EXPECT_EQ(answerRows(16, "group_concat(score, ' ')"), "42000 42000") << "both answered at once";
    EXPECT_LE(std::stoi(answerRows(16, "max(time_answered)")), 20);
}

TEST_F(QuestionFlowTest, TheCountdownSoundStartsAsTheClockTurnsToFiveAndAPressSilencesIt)
{
    addQuiz(8, QuizType::STAGE, 10, 5);
    open(8);
    game.host().advance(25.0 - 2 * kFrame);
    EXPECT_TRUE(sounds().empty());
    game.host().advance(2 * kFrame);
    EXPECT_EQ(text("timerLabel"), "5");
    ASSERT_EQ(sounds(), std::vector<std::string>{"sounds/countdown.mp3"});
    EXPECT_FALSE(game.audio().effects().front().loop);
    EXPECT_EQ(game.audio().stopAllCount(), 0);

    tapAnswer(rightButton(0), false);
    EXPECT_EQ(game.audio().stopAllCount(), 1);
    EXPECT_EQ(sounds().back(), "sounds/correct_answer.wav") << "the stage's sound follows the silence";
}

TEST_F(QuestionFlowTest, WithSoundOffNothingPlaysOrStops)
{
    addQuiz(8, QuizType::STAGE, 10, 5);
    game.app().soundEffects = false;
    open(8);
    game.host().advance(26.0);
    tapAnswer(wrongButton(0));
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(game.audio().stopAllCount(), 0);
}

TEST_F(QuestionFlowTest, AStageShowsRightWrongAndTheRevealedAnswerAndATimeOutRevealsWithoutBlame)
{
    addQuiz(11, QuizType::STAGE, 10, 5);
    open(11);
    const std::string neutral = "quizscreen/button_question.png";
    tapAnswer(rightButton(0), false); // button 1
    EXPECT_EQ(pictures(),
              (std::vector<std::string>{"quizscreen/button_correct.png", neutral, neutral, neutral}));
    game.host().advance(1.0);
    EXPECT_EQ(pictures(), std::vector<std::string>(4, neutral)) << "reset for the next question";

    tapAnswer(wrongButton(1), false); // right is 2, pressed 3
    EXPECT_EQ(pictures(),
              (std::vector<std::string>{
                  neutral, "quizscreen/button_correct_notick.png", "quizscreen/button_wrong.png", neutral}));
    EXPECT_EQ(sounds().back(), "sounds/incorrect_answer.wav");
    game.host().advance(1.0);

    game.host().advance(31.0); // question 3 (right is 3) runs out
    EXPECT_EQ(pictures(),
              (std::vector<std::string>{neutral, neutral, "quizscreen/button_correct_notick.png", neutral}));
    EXPECT_EQ(sounds().back(), "sounds/incorrect_answer.wav");
    for (int tag = 1; tag <= 4; ++tag)
        EXPECT_TRUE(button(tag)->isTouchDisabled()) << "no answer after the time-out";
}

TEST_F(QuestionFlowTest, AShootoutTellsNothingWhileItIsPlayedButKeepsTheScore)
{
    addQuiz(12, QuizType::RIDIZORO, 16, 0, 2);
    open(12);
    EXPECT_FALSE(shown("scoreLabel"));
    EXPECT_FALSE(shown("correctCountLabel"));
    EXPECT_FALSE(shown("requiredLabel"));
    EXPECT_NE(game.host().findByText("STAGE 12"), nullptr) << "the title says STAGE for a shootout too";
    EXPECT_EQ(named("questionBackground")->getPictureName(), "quizscreen/question_ridizoro_background.png");
    const std::string neutral = "quizscreen/button_question.png";
    const std::string pressed = "quizscreen/button_pressed.png";

    tapAnswer(rightButton(0), false);
    EXPECT_EQ(pictures(), (std::vector<std::string>{pressed, neutral, neutral, neutral}));
    game.host().advance(1.0);
    tapAnswer(wrongButton(1), false);
    EXPECT_EQ(pictures(), (std::vector<std::string>{neutral, neutral, pressed, neutral}));
    game.host().advance(1.0);
    game.host().advance(31.0);
    EXPECT_EQ(pictures(), std::vector<std::string>(4, neutral)) << "a time-out shows nothing";
    EXPECT_EQ(sounds(), std::vector<std::string>{"sounds/countdown.mp3"}) << "only the clock is heard";
    EXPECT_EQ(answerRows(12), "3");
    // An instant right answer at difficulty 2, out of the quiz's 16: 300000 x 1.1 x 1.4 / 16. A
    // wrong divisor (the 8 of a half, the 10 of a stage) or points for the wrong answer and the
    // time-out would show here.
    EXPECT_EQ(answerRows(12, "group_concat(score, ' ')"), "28875 0 0");
    EXPECT_EQ(gameState("score", 12), "28875");
    EXPECT_EQ(gameState("questions_answered_correctly", 12), "1");
}

TEST_F(QuestionFlowTest, LeavingMidQuizResumesWithTheNextQuestionItsCountAndItsScore)
{
    addQuiz(13, QuizType::STAGE, 10, 5);
    open(13);
    play(0, 3, [](int) { return true; });
    const std::string score = gameState("score", 13);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 4");
    game.relaunch(); // the process is killed on question 4

    open(13);
    EXPECT_EQ(text("correctCountLabel"), "3/10");
    EXPECT_EQ(text("requiredLabel"), "2 required");
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 5") << "the question on screen counts as answered";
    EXPECT_EQ(text("questionLabel"), "Question 5 of quiz 13?");
    EXPECT_EQ(text("scoreLabel"), BaseScene::zeroPadNumber(std::stoi(score))) << "the stored score, not zero";
    EXPECT_EQ(answerRows(13), "3");
}
} // namespace

namespace
{
class HalfTimeTest : public QuestionFlowTest
{
protected:
    // A shootout of 16 with its first half played.
    void playFirstHalf()
    {
        addQuiz(20, QuizType::RIDIZORO, 16, 0);
        open(20);
        play(0, 8, [](int q) { return q < 4; });
        game.host().advance(0.5); // the card turns away and the break turns in
    }
    bool breakShown() { return shown("roundCompletePanel") && !shown("questionBackground"); }
    void pressPlayAd() { ASSERT_TRUE(game.host().tap(named("playAdButton"))); }
    void expectSecondHalfStarted()
    {
        EXPECT_FALSE(shown("roundCompletePanel"));
        EXPECT_TRUE(shown("questionBackground"));
        EXPECT_EQ(text("questionNumberLabel"), "QUESTION 9");
        EXPECT_EQ(gameState("questions_answered", 20), "9");
    }
};

TEST_F(HalfTimeTest, TheBreakComesAfterTheEighthAnswerOfAShootoutAndNeverInAStage)
{
    addQuiz(21, QuizType::STAGE, 10, 5);
    open(21);
    play(0, 8, [](int) { return true; });
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 9");
    EXPECT_FALSE(shown("roundCompletePanel"));
    engine::Director::getInstance()->popScene();
    game.host().step();

    playFirstHalf();
    EXPECT_TRUE(breakShown());
    EXPECT_NE(game.host().findByText("Take a breather,"), nullptr);
    EXPECT_NE(game.host().findByText("it's half time..."), nullptr);
    EXPECT_EQ(gameState("questions_answered", 20), "8") << "question 9 is not shown yet";
    game.host().advance(60.0);
    EXPECT_TRUE(breakShown()) << "the break waits";
    EXPECT_EQ(answerRows(20), "8");
}

TEST_F(HalfTimeTest, AChartboostCloseContinuesAtOnce)
{
    playFirstHalf();
    game.chartboost().cacheAd("unlock"); // the scene listens now and keeps the application's flag
    EXPECT_TRUE(game.app().unlockAdCached);
    pressPlayAd();
    EXPECT_EQ(game.chartboost().calls().back(), "show unlock");
    EXPECT_TRUE(game.chartboost().askShouldDisplay("unlock"));
    game.chartboost().displayAd("unlock");
    EXPECT_FALSE(game.app().unlockAdCached) << "shown, so no longer cached";
    EXPECT_TRUE(breakShown());

    game.chartboost().closeAd("unlock");
    game.chartboost().closeAd("unlock"); // a second close while the card turns does not skip question 9
    game.host().advance(0.25); // the break card stands for a quarter second, then the question card turns in
    game.host().step();
    expectSecondHalfStarted();
    game.chartboost().closeAd("unlock"); // nor one during the second half
    game.host().advance(0.6);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 9");
}

TEST_F(HalfTimeTest, AnAdColonyRewardContinuesHalfASecondLaterAndAnEarlyCloseDoesNot)
{
    playFirstHalf();
    game.adColony().setStatus(AdColonyPlugin::kStatusActive);
    pressPlayAd();
    EXPECT_EQ(game.adColony().calls().back(), "show v4vc");
    EXPECT_TRUE(game.chartboost().calls().empty() || game.chartboost().calls().back() != "show unlock");
    AdColonyAdInfo info;
    info.zoneId = "v4vc";
    game.adColony().start(info);
    game.adColony().finish(info); // closed before the reward
    game.host().advance(1.0);
    EXPECT_TRUE(breakShown());

    pressPlayAd();
    game.adColony().reward(info, "coins", 0, false); // whatever it says
    game.host().advance(0.5 - kFrame);
    EXPECT_TRUE(breakShown());
    game.host().advance(0.3);
    game.host().step();
    expectSecondHalfStarted();
}

// Reached as a player meets it: Chartboost reported an "unlock" advert cached, then failed to load
// it, so there is no advert anywhere.
TEST_F(HalfTimeTest, WithNoAdvertAnywhereTheBreakContinuesAtOnce)
{
    playFirstHalf();
    game.chartboost().cacheAd("unlock");
    ASSERT_TRUE(game.app().unlockAdCached);
    game.chartboost().failToLoad("unlock", 1);
    EXPECT_FALSE(game.app().unlockAdCached);
    pressPlayAd();
    EXPECT_TRUE(game.chartboost().calls().empty() || game.chartboost().calls().back() != "show unlock");
    EXPECT_TRUE(game.adColony().calls().empty() || game.adColony().calls().back() != "show v4vc");
    game.host().advance(0.3);
    game.host().step();
    expectSecondHalfStarted();
    game.host().advance(1.0);
    play(8, 16, [](int) { return true; });
    EXPECT_EQ(gameState("complete || questions_answered_correctly", 20), "112");
    EXPECT_NE(game.host().findByText("FULL TIME"), nullptr);
}

TEST_F(HalfTimeTest, LeavingAtTheBreakShowsItAgainOnResumeAndAfterItTheSecondHalfGoesOn)
{
    playFirstHalf();
    game.relaunch();
    open(20);
    game.host().advance(0.3);
    EXPECT_TRUE(breakShown()) << "the advert was not watched";
    pressPlayAd();
    game.host().advance(0.6);
    expectSecondHalfStarted();

    game.relaunch(); // left on question 9
    open(20);
    game.host().advance(0.3);
    EXPECT_FALSE(breakShown());
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 10");
}

TEST_F(HalfTimeTest, MenuAndNoDuringTheBreakLeaveTheBreakOnScreen)
{
    playFirstHalf();
    ASSERT_TRUE(game.host().tap(named("menuButton")));
    game.host().advance(0.3);
    ASSERT_TRUE(game.host().tap(game.host().findByText("NO, CONTINUE PLAYING")));
    game.host().advance(0.6);
    EXPECT_TRUE(breakShown());
    pressPlayAd();
    game.host().advance(0.6);
    expectSecondHalfStarted();
}

TEST_F(HalfTimeTest, AShootoutWithFewerThanSixteenQuestionsEndsAfterItsLast)
{
    addQuiz(22, QuizType::RIDIZORO, 10, 0);
    open(22);
    play(0, 8, [](int) { return true; });
    game.host().advance(0.5);
    pressPlayAd();
    game.host().advance(0.6);
    play(8, 10, [](int) { return true; });
    game.host().advance(0.5);
    EXPECT_EQ(gameState("complete || questions_answered", 22), "110");
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText("Quiz Complete")));
    engine::Director::getInstance()->popScene();
    game.host().step();

    addQuiz(23, QuizType::RIDIZORO, 16, 0, 1, 8); // the second half never arrived
    open(23);
    play(0, 8, [](int) { return true; });
    game.host().advance(0.5);
    EXPECT_FALSE(breakShown()) << "no advert for a second half that does not exist";
    EXPECT_EQ(gameState("complete", 23), "1");
}

TEST_F(HalfTimeTest, AShootoutEndsAfterSixteenWhateverItsCountSays)
{
    addQuiz(24, QuizType::RIDIZORO, 20, 0);
    leftAfter(24, 15, 0, 0);
    open(24);
    game.host().advance(0.3);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 16");
    tapAnswer(rightButton(15));
    game.host().advance(0.5);
    EXPECT_EQ(gameState("complete || questions_answered", 24), "116");
}

// On a phone a rewarded video runs in an activity of its own: the game is in the background for
// the video's length and the reward comes after the return. The return once popped the quiz after
// 10 s away, so the reward found no scene and the shootout stood at its break again, for good.
struct PhoneVideo
{
    const char* name;
    bool adColony; // else Chartboost
};
class PhoneVideoTest : public HalfTimeTest, public testing::WithParamInterface<PhoneVideo>
{
protected:
    void awayFor(int seconds)
    {
        game.app().applicationDidEnterBackground();
        game.host().clock().advance(seconds);
        game.app().applicationWillEnterForeground();
        game.host().step();
    }
};
TEST_P(PhoneVideoTest, ThirtySecondsAwayForTheVideoKeepTheQuizAndItsRewardBringsQuestionNine)
{
    playFirstHalf();
    if (GetParam().adColony)
        game.adColony().setStatus(AdColonyPlugin::kStatusActive);
    else
        game.chartboost().cacheAd("unlock");
    pressPlayAd();
    if (!GetParam().adColony)
        game.chartboost().displayAd("unlock");
    EXPECT_TRUE(game.app().isAdvertOutstanding());

    awayFor(30);
    ASSERT_TRUE(game.app().quizInProgress);
    EXPECT_FALSE(onMenu());
    EXPECT_TRUE(breakShown());
    if (GetParam().adColony)
        game.adColony().reward(AdColonyAdInfo{}, "coins", 1, true);
    else
        game.chartboost().closeAd("unlock");
    EXPECT_FALSE(game.app().isAdvertOutstanding());
    game.host().advance(0.8);
    game.host().step();
    expectSecondHalfStarted();

    awayFor(11); // the next stay is judged as any other
    EXPECT_TRUE(onMenu());
    EXPECT_FALSE(game.app().quizInProgress);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Break, PhoneVideoTest, testing::Values(
    PhoneVideo{"AdColony", true},
    PhoneVideo{"Chartboost", false}),
    [](const testing::TestParamInfo<PhoneVideo>& row) { return row.param.name; });
// clang-format on

// Left while its video is still on its way: what comes later reaches nothing, and the next quiz is
// closed by a long stay away as before.
TEST_F(HalfTimeTest, AnAdCallbackAfterTheSceneIsGoneReachesNothing)
{
    playFirstHalf();
    game.adColony().setStatus(AdColonyPlugin::kStatusActive);
    pressPlayAd();
    ASSERT_TRUE(game.host().tap(named("menuButton")));
    game.host().advance(0.3);
    ASSERT_TRUE(game.host().tap(scene()->getExitDialog()->blueButton));
    game.host().advance(2.0);
    engine::Director::getInstance()->popToRootScene(); // and from the list back to the menu
    game.host().step();
    EXPECT_FALSE(game.app().quizInProgress);
    EXPECT_FALSE(game.app().isAdvertOutstanding()) << "nobody is left to reward";
    EXPECT_EQ(game.chartboost().getListener(), &game.app()) << "Chartboost goes back to the application";
    EXPECT_EQ(game.adColony().getListener(), nullptr);
    game.chartboost().closeAd("unlock");
    game.adColony().reward(AdColonyAdInfo{}, "coins", 1, true);
    game.host().advance(1.0);

    open(20); // resumed at the break
    game.app().applicationDidEnterBackground();
    game.host().clock().advance(11);
    game.app().applicationWillEnterForeground();
    game.host().step();
    EXPECT_TRUE(onMenu());
}
} // namespace

namespace
{
class ExitTest : public QuestionFlowTest
{
protected:
    void openExitDialog()
    {
        ASSERT_TRUE(game.host().tap(named("menuButton")));
        game.host().advance(0.3);
        ASSERT_NE(scene()->getExitDialog(), nullptr);
    }
    Dialog* exitDialog() { return scene() ? scene()->getExitDialog() : nullptr; }
};

TEST_F(ExitTest, TheMenuButtonAsksWithYesAboveAndNoBelowAndNoGoesOnWithTheClockStillRunning)
{
    addQuiz(30, QuizType::STAGE, 10, 5);
    open(30);
    openExitDialog();
    EXPECT_EQ(exitDialog()->messageLabel->getString(), "Are you sure you want to exit?");
    EXPECT_EQ(exitDialog()->blueButton->getTitleText(), "YES");
    EXPECT_EQ(exitDialog()->grayButton->getTitleText(), "NO, CONTINUE PLAYING");
    EXPECT_GT(exitDialog()->blueButton->getWorldBoundingBox().getMinY(),
              exitDialog()->grayButton->getWorldBoundingBox().getMaxY());

    game.host().tap(button(rightButton(0)));
    EXPECT_EQ(answerRows(30), "0") << "the dialog takes the touch";
    game.host().advance(2.0);
    EXPECT_EQ(text("timerLabel"), "28") << "the clock is not paused behind the dialog";

    ASSERT_TRUE(game.host().tap(exitDialog()->grayButton));
    EXPECT_TRUE(game.host().tap(button(rightButton(0))));
    EXPECT_EQ(answerRows(30, "correct"), "1") << "play goes on at once";
}

// The clock runs on behind the box, but only the question on screen can be lost there: five minutes
// under the box used to time out every question of the stage and leave it failed 0/10.
TEST_F(ExitTest, FiveMinutesBehindTheBoxLoseOnlyTheQuestionOnScreenAndNoThenGoesOn)
{
    addQuiz(36, QuizType::STAGE, 10, 5);
    open(36);
    openExitDialog();
    game.host().advance(300.0);
    EXPECT_EQ(answerRows(36, "group_concat(question_id || ':' || correct, ' ')"), "3601:0")
        << "one time-out, and nothing after it";
    EXPECT_EQ(gameState("questions_answered || complete", 36), "10");
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 1");
    EXPECT_EQ(button(1)->getPictureName(), "quizscreen/button_correct_notick.png") << "its answer shown";
    ASSERT_NE(exitDialog()->touchListener, nullptr) << "the box still stands";

    ASSERT_TRUE(game.host().tap(exitDialog()->grayButton));
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 2");
    EXPECT_EQ(text("timerLabel"), "30");
    EXPECT_EQ(button(1)->getPictureName(), "quizscreen/button_question.png");
    tapAnswer(rightButton(1), false);
    EXPECT_EQ(answerRows(36), "2");
    EXPECT_EQ(gameState("questions_answered_correctly", 36), "1");
}

TEST_F(ExitTest, YesAfterATimeOutBehindTheBoxLeavesWithOnlyThatQuestionLost)
{
    addQuiz(37, QuizType::STAGE, 10, 5);
    open(37);
    tapAnswer(rightButton(0));
    openExitDialog();
    game.host().advance(40.0);
    ASSERT_TRUE(game.host().tap(exitDialog()->blueButton));
    game.host().advance(2.0);
    EXPECT_EQ(answerRows(37, "group_concat(correct, ' ')"), "1 0");
    EXPECT_EQ(gameState("questions_answered || complete", 37), "20");
    EXPECT_FALSE(game.app().quizInProgress);
}

// The break (and likewise the end) is what follows the eighth question: it waits for the box too.
TEST_F(ExitTest, AShootoutsBreakWaitsForTheBoxAfterATimeOutBehindIt)
{
    addQuiz(38, QuizType::RIDIZORO, 16, 0);
    leftAfter(38, 7, 3, 0);
    open(38);
    ASSERT_EQ(text("questionNumberLabel"), "QUESTION 8");
    openExitDialog();
    game.host().advance(60.0);
    EXPECT_FALSE(shown("roundCompletePanel"));
    EXPECT_TRUE(shown("questionBackground"));
    ASSERT_TRUE(game.host().tap(exitDialog()->grayButton));
    game.host().advance(0.5);
    EXPECT_TRUE(shown("roundCompletePanel"));
    EXPECT_FALSE(shown("questionBackground"));
    EXPECT_EQ(answerRows(38), "1");
}

TEST_F(ExitTest, YesLeavesForTheListOfTheSameKindAndTheQuizResumesAfterTheQuestionOnScreen)
{
    addQuiz(31, QuizType::RIDIZORO, 16, 0);
    open(31);
    tapAnswer(rightButton(0));
    openExitDialog();
    ASSERT_TRUE(game.host().tap(exitDialog()->blueButton));
    game.host().step();
    auto* fade = dynamic_cast<engine::TransitionFade*>(engine::Director::getInstance()->getRunningScene());
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->getDuration(), 1.5f);
    auto* list = dynamic_cast<QuizSelectionScene*>(fade->getInScene()->getChildren().front());
    ASSERT_NE(list, nullptr);
    EXPECT_NE(game.host().findByText("RIDIZORO"), nullptr) << "the list of the same kind";
    game.host().advance(40.0);
    EXPECT_EQ(answerRows(31), "1") << "nothing more is judged once the player has left";
    EXPECT_EQ(gameState("complete || questions_answered", 31), "02");
    EXPECT_FALSE(game.app().quizInProgress);

    open(31);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 3");
}

TEST_F(ExitTest, KeysOneToFourAnswerTopToBottomAndEscapeAsksAndCancels)
{
    addQuiz(33, QuizType::STAGE, 10, 5);
    open(33);
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    dispatcher->dispatchCustomEvent(engine::kDigitKeyEvents[2]); // "3": wrong for question 1 (right is 1)
    EXPECT_EQ(button(3)->getPictureName(), "quizscreen/button_wrong.png");
    dispatcher->dispatchCustomEvent(engine::kDigitKeyEvents[0]);
    EXPECT_EQ(answerRows(33), "1") << "one answer per question, by key as by touch";
    game.host().advance(1.0);

    dispatcher->dispatchCustomEvent(engine::kBackKeyEvent);
    game.host().advance(0.3);
    ASSERT_NE(exitDialog(), nullptr);
    EXPECT_NE(exitDialog()->touchListener, nullptr);
    dispatcher->dispatchCustomEvent(engine::kDigitKeyEvents[1]);
    EXPECT_EQ(answerRows(33), "1") << "no answer by key behind the dialog";
    dispatcher->dispatchCustomEvent(engine::kBackKeyEvent);
    EXPECT_EQ(exitDialog()->touchListener, nullptr) << "Escape again is NO, CONTINUE PLAYING";
    dispatcher->dispatchCustomEvent(engine::kDigitKeyEvents[1]); // right for question 2
    EXPECT_EQ(button(2)->getPictureName(), "quizscreen/button_correct.png");
}

TEST_F(ExitTest, AQuizWithNoStoredQuestionsDoesNotOpenAndIsNotMarkedPlayed)
{
    addQuiz(34, QuizType::STAGE, 10, 5, 1, 0);
    EXPECT_EQ(QuestionScene::createScene(34), nullptr);
    EXPECT_EQ(QuestionScene::createScene(999), nullptr) << "no such quiz";
    EXPECT_FALSE(game.app().quizInProgress);
    EXPECT_EQ(gameState("complete || started", 34), "00");
}

class AnswerButtonTest : public QuestionFlowTest
{
};

TEST_F(AnswerButtonTest, ATouchThatStartsOnAButtonAnswersWhereverItEnds)
{
    addQuiz(40, QuizType::STAGE, 10, 5);
    open(40);
    const engine::Rect box = button(rightButton(0))->getWorldBoundingBox();
    game.host().drag({box.getMidX(), box.getMidY()}, {box.getMidX(), box.getMaxY() + 60});
    EXPECT_EQ(answerRows(40, "correct"), "1");
}

TEST_F(AnswerButtonTest, ATouchThatStartsBesideTheButtonsReachesNone)
{
    addQuiz(41, QuizType::STAGE, 10, 5);
    open(41);
    const engine::Rect top = button(1)->getWorldBoundingBox();
    const engine::Rect bottom = button(4)->getWorldBoundingBox();
    game.host().tapAt(
        {top.getMidX(), (top.getMinY() + button(2)->getWorldBoundingBox().getMaxY()) / 2}); // the gap
    game.host().tapAt({bottom.getMinX() - 3, bottom.getMidY()});
    game.host().drag({top.getMidX(), top.getMaxY() + 30}, {top.getMidX(), top.getMidY()}); // slides onto it
    EXPECT_EQ(answerRows(41), "0");
    EXPECT_FALSE(button(1)->isTouchDisabled());
}

TEST_F(AnswerButtonTest, ADisabledButtonStillTakesTheTouchButReportsNothing)
{
    addQuiz(42, QuizType::STAGE, 10, 5);
    open(42);
    int reports = 0;
    AnswerButton* first = button(1);
    first->addTouchEventListener([&](engine::Ref* sender) { reports += sender == first ? 1 : 100; });
    // Something under the button that would hear a touch the button let through.
    int heardBelow = 0;
    auto* below = engine::EventListenerTouchOneByOne::create();
    below->onTouchBegan = [&](engine::Touch*, engine::Event*)
    {
        ++heardBelow;
        return true;
    };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(below, 10);

    game.host().tap(first);
    EXPECT_EQ(reports, 1);
    first->setTouchDisabled(true);
    game.host().tap(first);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(heardBelow, 0) << "swallowed while disabled";
    engine::Director::getInstance()->getEventDispatcher()->removeEventListener(below);
}
} // namespace

namespace
{
// A revealed answer can be reported; the quiz waits while the box asks, and a right answer or a
// shootout shows no REPORT.
TEST_F(QuestionFlowTest, ARevealedAnswerCanBeReportedAndTheQuizWaitsForTheBox)
{
    addQuiz(12, QuizType::STAGE, 10, 5);
    open(12);
    tapAnswer(rightButton(0), false);
    EXPECT_EQ(scene()->getReportButton(), nullptr) << "nothing to report on a right answer";
    game.host().advance(1.0);

    tapAnswer(wrongButton(1), false);
    ReportButton* report = scene()->getReportButton();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(game.host().tap(game.host().findByText(ReportButton::kReportText)));
    game.host().advance(10.0);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 2") << "the next question waits for the box";
    ASSERT_TRUE(game.host().tap(game.host().findByText("YES, REPORT IT")));
    // The thanks is seen before the next question and its clock (a yes once went on at once).
    game.host().advance(0.9);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 2");
    EXPECT_TRUE(engine::isShownOnScreen(game.host().findByText(ReportButton::kThanksText)));
    game.host().advance(0.2);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 3");
    EXPECT_EQ(text("timerLabel"), "30");
    EXPECT_EQ(scene()->getReportButton(), nullptr);
    const std::vector<QuestionReport> reports = QuestionReport::getAllUnsent(User::getInstance().id);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].question_id, 1202); // the second question
    EXPECT_EQ(reports[0].quiz_id, 12);

    // Not pressed, the REPORT goes with the feedback.
    tapAnswer(wrongButton(2), false);
    ASSERT_NE(scene()->getReportButton(), nullptr);
    game.host().advance(1.0);
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 4");
    EXPECT_EQ(scene()->getReportButton(), nullptr);
}
} // namespace

namespace
{
// The thanks ran off the stage's card: the label grew rightwards while the button moved left.
class ReportFitTest : public play_test::PlayTest, public testing::WithParamInterface<engine::Size>
{
protected:
    ReportFitTest()
        : PlayTest(GetParam())
    {
    }
};
TEST_P(ReportFitTest, TheThanksStaysInsideTheStageCard)
{
    addQuiz(12, QuizType::STAGE, 10, 5);
    open(12);
    tapAnswer(wrongButton(0), false);
    ASSERT_TRUE(game.host().tap(game.host().findByText(ReportButton::kReportText)));
    game.host().advance(0.3);
    ASSERT_TRUE(game.host().tap(game.host().findByText("YES, REPORT IT")));
    game.host().advance(0.1);
    // The label itself: the menu item around it kept its old size.
    const engine::Label* thanks = nullptr;
    const std::function<void(engine::Node*)> search = [&](engine::Node* node)
    {
        if (auto* label = dynamic_cast<engine::Label*>(node);
            label && label->getString() == ReportButton::kThanksText)
            thanks = label;
        for (engine::Node* child : node->getChildren())
            search(child);
    };
    search(scene());
    ASSERT_NE(thanks, nullptr);
    const engine::Rect text = thanks->getWorldBoundingBox();
    const engine::Rect card = named("questionBackground")->getWorldBoundingBox();
    EXPECT_GE(text.getMinX(), card.getMinX());
    EXPECT_LE(text.getMaxX(), card.getMaxX() - 5) << "clear of the card's edge";
    EXPECT_GE(text.getMinY(), card.getMinY());
    EXPECT_LE(text.getMaxY(), card.getMaxY());
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Screens, ReportFitTest, testing::Values(
    test::kTablet.pixels,
    test::kDesignShape.pixels,
    test::kTallPhone.pixels),
    test::framePixelsName);
// clang-format on
} // namespace

namespace
{
// A window resized under a quiz in play (a turned phone, a split screen) once cropped the card and
// the clock: the scene keeps its state and fits into the new screen, and the quiz goes on.
TEST_F(QuestionFlowTest, AResizedWindowFitsTheQuizInPlayIntoTheNewScreen)
{
    addQuiz(12, QuizType::STAGE, 10, 5);
    open(12);
    game.host().advance(2.0);
    for (const engine::Size frame :
         {test::kTallPhone.pixels, test::kTablet.pixels, test::kDesignShape.pixels})
    {
        engine::Director::getInstance()->getView()->setFrameSize(frame.width, frame.height);
        game.app().applicationScreenSizeChanged(int(frame.width), int(frame.height));
        game.host().step();
        for (const char* name : {"questionBackground", "menuButton", "clockSprite"})
            test::expectInsideVisibleArea(named(name),
                                          std::string(name) + " at " + std::to_string(int(frame.width)));
        for (int tag = 1; tag <= 4; ++tag)
            test::expectInsideVisibleArea(button(tag), "answer " + std::to_string(tag));
    }
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 1");
    tapAnswer(rightButton(0));
    EXPECT_EQ(text("questionNumberLabel"), "QUESTION 2");
    EXPECT_EQ(gameState("questions_answered_correctly", 12), "1");
}
} // namespace
