#pragma once

#include "engine/base/Geometry.h"
#include "engine/ui/Widget.h"
#include "game/app/AdsPlugin.h"
#include "game/play/QuestionClock.h"
#include "game/store/QuizType.h"
#include "game/ui/BaseScene.h"

#include <functional>
#include <memory>
#include <string>

class AnswerButton;
class Dialog;
class EndOfRidizoro;
class EndOfStage;
class HalfTimeBreak;
class QuestionCard;
class Quiz;
class ReportButton;

namespace engine
{
class EventListenerCustom;
class Label;
class Ref;
class Scene;
namespace ui
{
class Button;
}
} // namespace engine

// The screen on which one quiz is played, a warm-up stage or a shootout: the question card with
// four answers, the 30-second clock, the correct count and the score, the half-time break of a
// shootout with its advert, and the exit confirmation behind the menu button.
//
// Progress is saved as it happens: a question counts as answered once it is shown, and every
// answer (or time-out) is written to the game state and the answer log at once, so a quiz that is
// left, killed or abandoned in the background resumes with the next question.
//
// Opening a quiz (the stage list does this for "PLAY" and "RESUME", through the navigator):
//
//     if (!Navigator::openQuiz(quizId))
//         return; // the carousel stays
//
// createScene() returns null, and the caller keeps its own scene, when the quiz has no stored
// questions (an unknown id, or a quiz whose questions were never downloaded): there is nothing to
// play and nothing should be marked as played.
//
// The end of the quiz: the result card of the quiz's kind (EndOfStage, EndOfRidizoro) is lent the
// quiz, starts the score upload at once and turns in when the question card has turned away. That
// hand-over is the one call handOverToResults() in QuestionScene.cpp. The cards lead on to a new
// stage carousel of the quiz's kind, as the exit confirmation does.
//
// The clock of a question starts once the scene has faded in (the fade takes no touch). The exit
// confirmation does not stop it, so a question can time out behind the box; what follows that
// question (the next one, the break or the end) then waits until the box is answered.
//
// Desktop keys: 1 to 4 answer with the buttons from the top down, Escape opens the exit
// confirmation (and closes it again as "NO, CONTINUE PLAYING").
//
// The scene is the AdColony and the Chartboost listener of the ads plug-in from its creation
// until it is destroyed; a callback that arrives after that reaches nothing. The callbacks it does
// not override keep the listeners' defaults: they do nothing, and every advert may be shown.
//
// In parts: the card (QuestionCard) shows the question, the count and the answers, the clock
// (QuestionClock) the seconds left and the time an answer took, the half-time card
// (HalfTimeBreak) the break; the scene holds the flow between them and what is stored.
class QuestionScene : public BaseScene, public AdColonyListener, public ChartboostListener
{
public:
    // A bare scene holding a new QuestionScene for `quizId` as its only child; null when the quiz
    // cannot be played (see the class comment).
    static engine::Scene* createScene(int quizId);
    // The question scene itself, autoreleased, or null.
    static QuestionScene* create(int quizId);
    // Loads the quiz and shows its next question (or, on a resumed quiz, the half-time break or
    // the end). False when the base fails or the quiz has no stored questions.
    virtual bool initWithQuizId(int quizId);
    ~QuestionScene() override;

    void setupUI() override;
    void onEnter() override;
    // The question's countdown and its answer time start here, once the scene is in.
    void onEnterTransitionDidFinish() override;

    // ---- AdColony listener ----
    void onAdColonyReward(const AdColonyAdInfo& info,
                          const std::string& currencyName,
                          int amount,
                          bool success) override;
    void onAdColonyFinished(const AdColonyAdInfo& info) override;

    // ---- Chartboost listener ----
    void didCacheAd(const std::string& location) override;
    void didDisplayAd(const std::string& location) override;
    void didCloseAd(const std::string& location) override;
    void didCompleteRewardedVideo(const std::string& location, int amount) override;
    void didFailToLoadAd(const std::string& location, int error) override;

    // The quiz being played, with its game state; the scene owns it.
    [[nodiscard]] Quiz* getQuiz() const { return quiz.get(); }
    // Answer button 1 (top) to 4 (bottom); null for another number.
    [[nodiscard]] AnswerButton* getAnswerButton(int tag) const;
    [[nodiscard]] Dialog* getExitDialog() const { return exitDialog; }
    // The box that holds the quiz while what it must store cannot be written; null otherwise.
    [[nodiscard]] Dialog* getHeldWriteDialog() const { return heldWriteDialog; }
    // Tries the held write again (the box's TRY AGAIN and every return to the foreground do);
    // true when it is stored now and the quiz goes on.
    bool retryHeldWrite();
    // The REPORT beside a right answer revealed after a wrong one; null otherwise.
    [[nodiscard]] ReportButton* getReportButton() const { return reportButton; }

    [[nodiscard]] const char* getTypeName() const override { return "QuestionScene"; }

protected:
    QuestionScene() = default;

private:
    void postSetupUI();
    void setupRoundCompleteUI();

    // ---- The question flow ----
    void displayQuestion();
    void questionTimerCountdown(float elapsed);
    void answerPressed(engine::Ref* sender);
    // An empty answer with the scene itself as sender is the time-out.
    void checkAnswer(engine::Ref* sender, const std::string& answer);
    // The points of an answer to the current question (see Scoring::calculateScore).
    [[nodiscard]] int calculateScore(unsigned long elapsedMs, bool correct) const;
    void setScore();
    void increaseScore(float elapsed);
    void runNextQuestion(float elapsed);
    void endOfRound();
    void endOfGame();
    void continueToNextRound(float elapsed);
    void roundCompleteFlipAnimation(engine::Node* node, const std::string& eventName);
    void roundContinueFlipAnimation(engine::Node* node);

    // ---- Touch handlers (they act when the touch ends) ----
    void playAdPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    void menuButtonPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    void cancelButtonPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    void okButtonPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);

    // The end of the quiz hands over to the result card here (see the class comment): the card
    // gets the quiz, uploads the score and is returned to be turned in once the question card has
    // turned away.
    engine::Node* handOverToResults();
    // Whether the half-time card is on screen and not already leaving.
    [[nodiscard]] bool breakOnScreen() const;
    // Puts the REPORT of question `questionId` on the card.
    void showReportButton(int questionId);
    // Starts the countdown of the question on the card and the time its answer takes.
    void startQuestionClock();
    // The exit confirmation is up and still takes every touch.
    [[nodiscard]] bool exitBoxOpen() const;
    // The correct count out of the quiz's questions, the line under it ("N required" or "Target
    // reached!"), and the count in green once the target is met.
    void showCorrectCount();
    // Escape (back) when `digit` is 0, else the digit key 1 to 4.
    void keyPressed(int digit);
    // Leaves for the stage list (or back to the scene below).
    void leaveQuiz();
    // Runs `write`; when it fails (a full disk, a folder that cannot be written), holds the quiz
    // where it is, with the question and its feedback on screen, behind a box that says why,
    // until a retry stores it or the player leaves. `then` runs once the write is stored.
    void storeOrHold(std::function<bool()> write, std::function<void()> then);
    void showHeldWriteDialog();
    // The card turning away and the result card taking over, once the end is stored.
    void closeQuiz();

    // Node members are owned by the node tree.
    int lastAnswerScore = 0;
    Dialog* exitDialog = nullptr;
    EndOfStage* endOfStageLayer = nullptr;       // the result cards: set by the results hand-over
    EndOfRidizoro* endOfRidizoroLayer = nullptr; //
    // The clock face, its seconds and fill, and the time an answer takes.
    QuestionClock clock;
    std::unique_ptr<Quiz> quiz;
    QuestionCard* questionBackground = nullptr;
    HalfTimeBreak* roundCompletePanel = nullptr;
    engine::ui::Button* menuButton = nullptr;
    engine::Label* scoreLabel = nullptr;
    bool roundBreakShown = false;
    int scoreStep = 0;

    // Beyond the design: the result card turned in at the end, the break being left (so a second
    // reward or close cannot show a question twice), and the quiz being over or left (keys and the
    // menu button stop).
    engine::Node* resultLayer = nullptr;
    bool leavingBreak = false;
    bool finished = false;
    // A question ended behind the exit box: the next one (or the break, or the end) comes when the
    // box is answered with NO.
    bool nextWaitsForExitBox = false;
    // The REPORT of the revealed answer, on the card until the next question; while its box is
    // open the quiz waits, as behind the exit box.
    ReportButton* reportButton = nullptr;
    bool nextWaitsForReportBox = false;
    // A write that failed and holds the quiz, what follows it once stored, and the box that says so.
    std::function<bool()> heldWrite;
    std::function<void()> afterHeldWrite;
    Dialog* heldWriteDialog = nullptr;
    bool leftQuiz = false;
    // The scene's fade-in has finished; until then a question shown waits with its clock.
    bool hasEntered = false;
    bool clockWaitsForEntry = false;
};
