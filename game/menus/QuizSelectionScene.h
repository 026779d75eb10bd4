#pragma once

#include "engine/ui/ScrollView.h"
#include "engine/ui/Widget.h"
#include "game/app/AdsPlugin.h"
#include "game/store/QuizType.h"
#include "game/ui/BaseScene.h"

#include <memory>
#include <vector>

class HintDialog;
class Quiz;
class ScoreboardLayer;
class StageButton;

namespace engine
{
class EventListenerCustom;
class Node;
class Scene;
class Sprite;
namespace ui
{
class Button;
class ListView;
} // namespace ui
} // namespace engine

// The stage carousel: every quiz of one kind (the warm-up stages or the shootout quizzes) as a
// large square button in a horizontal list near the top, with page dots, a slow glow behind the
// centred button, a back and a help button beside the title, and the leaderboard of the quiz in
// the centre below.
//
// What a button shows is decided when the scene is built, by the rules of StageStates.h; its
// state then lives in the text of its hidden label ("actionLabel" for stages, "releasedOnLabel"
// for shootout quizzes), which the press handler reads back. While the scene is shown the advert
// unlock and the score/requirement flip of a completed stage change a button, and a shootout quiz
// not yet released counts down once a second and turns into PLAY at its release.
//
// One second after the scene appears the first unfinished quiz is centred; while the player
// scrolls, the dots follow the centred button at once and its leaderboard is fetched when the list
// has been still for half a second. The first visit of each mode shows its help.
//
// The scene is the ads plug-in's AdColony and Chartboost listener from its creation; when it goes,
// the plug-ins fall back to their default listener (the application, for Chartboost).
//
// Keys: the back key returns to the main menu, the arrows move the carousel one quiz.
class QuizSelectionScene : public BaseScene, public AdColonyListener, public ChartboostListener
{
public:
    // A scene holding a new carousel for `quizType` as its only child; null when it cannot be made.
    static engine::Scene* createScene(QuizType quizType);
    // Autoreleased; null when initialisation fails.
    static QuizSelectionScene* create(QuizType quizType);
    bool init() override;
    ~QuizSelectionScene() override;

    void setupUI() override;

    // Schedules the default position and the first-visit help.
    void onEnter() override;
    // What the carousel shows comes from its quizzes and where the list stands, so a screen that
    // changed size gets it built again at the same quiz, with its leaderboard and an open help box;
    // an advert asked for here stays this scene's.
    void screenSizeChanged() override;
    // ---- AdColony listener ----
    void onAdColonyChange(const AdColonyAdInfo& info, bool available) override;
    void onAdColonyReward(const AdColonyAdInfo& info,
                          const std::string& currencyName,
                          int amount,
                          bool success) override;
    // ---- Chartboost listener ----
    void didCacheAd(const std::string& location) override;
    void didDisplayAd(const std::string& location) override;
    void didCloseAd(const std::string& location) override;
    void didFailToLoadAd(const std::string& location, int error) override;

    [[nodiscard]] QuizType getQuizType() const { return quizType; }
    [[nodiscard]] int getCurrentQuizId() const { return currentQuizId; }
    [[nodiscard]] int getCurrentIndex() const { return currentIndex; }
    [[nodiscard]] ScoreboardLayer* getScoreboard() const { return scoreboard; }
    [[nodiscard]] const char* getTypeName() const override { return "QuizSelectionScene"; }

protected:
    QuizSelectionScene() = default;

private:
    void loadQuizzes();
    void populateStages();
    void populateDots();
    void setDefaultStagePosition(float dt);
    void showHelp(float dt);
    void scrollingStopped(float dt);
    void selectedItemEventScrollView(engine::Ref* sender, engine::ui::ScrollView::EventType type);
    void currentQuizChanged();
    void updateDotPosition();
    void helpPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    void backButtonPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);

    // The touch handler of every quiz button, bound with its quiz.
    void startQuizPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type, Quiz* quiz);
    // Grants the advert unlock: to the stage whose "AD UNLOCK" was pressed last, or, when none was
    // pressed in this scene, to the first unfinished stage.
    void enableReward();

    // Rewrites the release countdown of every shootout quiz still counting down, and turns one
    // whose release time has come into the button the list would build for it now (PLAY). True
    // while some quiz is still counting down; tickCountdowns() runs it every second until none is.
    bool refreshCountdowns();
    void tickCountdowns();
    // Moves the carousel one quiz to the left (-1) or right (+1), as a drag and a stop would.
    void stepCarousel(int direction);
    // The help box on screen, still taking every touch; null when none is open.
    [[nodiscard]] HintDialog* openHelp() const;
    // The button of list item `index`, or null.
    [[nodiscard]] StageButton* buttonAt(int index) const;

    QuizType quizType = QuizType::STAGE;
    ScoreboardLayer* scoreboard = nullptr;      // owned by the node tree
    engine::ui::ListView* stageList = nullptr;  // owned by the node tree
    std::vector<std::unique_ptr<Quiz>> quizzes; // in list order
    int currentQuizId = 0;
    int activeQuizId = 0;
    int currentIndex = 0;
    bool quizChangePending = false;
    // The quiz whose scores the leaderboard was last asked for; 0 before the first.
    int scoresQuizId = 0;
    std::vector<engine::Sprite*> dots; // owned by the dot layer
    // The stage whose "AD UNLOCK" was pressed last; 0 before any press.
    int unlockQuizId = 0;
    // An arrow key moved the list: from then on its moves are the player's, as after a touch.
    bool steeredByKeys = false;
    // Back was pressed: the carousel is on its way out.
    bool leaving = false;

    // Holds everything but the background; scaled down on screens shorter than the design.
    engine::Node* contentLayer = nullptr; // owned by the node tree
    // Registered with the event dispatcher (which owns it) until this scene goes.
    engine::EventListenerCustom* loginListener = nullptr;
};
