#pragma once

#include "engine/core/Application.h"
#include "engine/services/Http.h"
#include "game/app/AdsPlugin.h"
#include "game/sync/ScoreUpload.h"

#include <ctime>
#include <string>

class User;
namespace engine
{
class Node;
}

// The game's application object. The host creates exactly one and calls its three hooks; other
// code reaches the player record and the process-wide flags through shared().
//
// Launch sets up the display for the screen, opens the local database, binds the player record to
// this device, reads the sound setting, shows the main menu and starts the background jobs. It is
// the Chartboost listener from launch, and again whenever a scene with ad handling of its own that
// registered itself goes away.
class GameApplication : public engine::Application, public ChartboostListener
{
public:
    // Records itself as the shared instance (there must be no other).
    GameApplication();
    ~GameApplication() override;

    // The one application object; null before construction and after destruction.
    [[nodiscard]] static GameApplication* shared();

    // Posted to the event dispatcher on every return to the foreground, before a quiz left too long
    // is closed: a scene holding a write that failed tries it again.
    static constexpr const char* kForegroundEvent = "app_will_enter_foreground";

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    // Sets the display up again for the new screen and has the scene shown lay itself out again
    // (BaseScene::screenSizeChanged); the scenes below it do so when they come back.
    void applicationScreenSizeChanged(int width, int height) override;
    void initGLContextAttrs() override;

    // ---- Chartboost listener ----
    void didCacheAd(const std::string& location) override;
    void didCloseAd(const std::string& location) override;
    void didCompleteRewardedVideo(const std::string& location, int amount) override;
    void didFailToLoadAd(const std::string& location, int error) override;

    // ---- Rewarded videos ----
    // A full-screen video runs outside the game (on a phone in an activity of its own), so the game
    // goes to the background for its length, and the reward may come only after the return. The
    // scenes that ask for a video (the half-time break, the carousel's AD UNLOCK) call
    // advertRequested(this) once it is asked for and advertSettled() when its close, reward or
    // failure arrives. A stay in the background that began while the scene on screen had a video
    // outstanding never closes the quiz, however long it lasts; the next stay is judged by the usual
    // rule again. An advert may never call back at all, so a requester that goes away withdraws its
    // request (advertRequesterLeft): a video asked for by the carousel must not shelter the quiz
    // started after it.
    void advertRequested(const engine::Node* requester);
    void advertSettled();
    void advertRequesterLeft(const engine::Node* requester);
    // The one handler of a failed Chartboost load, shared by every Chartboost listener of the game
    // (this object, the carousel, the question scene): an "unlock" advert reported cached that then
    // fails to load is not cached any more, so the next press unlocks at once as with no advert.
    void unlockAdvertFailedToLoad(const std::string& location);
    [[nodiscard]] bool isAdvertOutstanding() const { return advertRequester != nullptr; }

    // The player record of this device (the same object as User::getInstance()); null before launch.
    [[nodiscard]] User* getUser() const { return user; }

    // Plays the effect `name` once while soundEffects is set: recorded pitch, full gain, centred.
    // (The pan is centred on purpose: a pan of 1.0 would put every click in the right ear only.)
    void playSoundEffect(const std::string& name) const;

    // Decimal text of `value`, "-" in front of negatives.
    [[nodiscard]] static std::string toStr(int value);

    // The background jobs: fetch new and corrected questions, re-send finished results the server
    // has not accepted, and schedule a notification for every shootout quiz not released yet
    // (replacing the ones scheduled before). Virtual so a test can count the server jobs.
    //
    // getRemoteQuestions() sends the question download and returns at once. submitScores() sends
    // one upload per finished, unaccepted quiz of the player (Quiz::getAllUnsubmitted()), all at
    // once, and returns. Their requests belong to this object: they end with it, unanswered, and
    // what was not accepted is sent again at the next launch.
    virtual void getRemoteQuestions();
    virtual void submitScores();
    virtual void registerLocationNotifications();
    // The quizzes whose notifications the last registration scheduled, ids apart by spaces.
    static constexpr const char* kScheduledNotificationsKey = "scheduledReleaseNotifications";
    // Sends the player's question reports not yet taken, with the other jobs; after a server that
    // answered it takes none (404), nothing more until the next launch.
    void submitQuestionReports();

    // The download's answer: every complete question of an accepted response is stored (new ids
    // inserted, known ones rewritten in place), in one transaction; nothing else is read.
    void onQuestionsReceivedHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    // The re-send's answer for the quiz and player of `target`: an accepted one marks that game
    // state uploaded, which takes it out of the re-send for good.
    void onScoreSubmittedHttpRequestCompleted(engine::HttpClient* client,
                                              engine::HttpResponse* response,
                                              const ScoreUploadTarget& target);

    // When the app last went to the background, in whole seconds of engine::Clock's steady clock.
    std::time_t backgroundTime = 0;
    // A question scene exists (the scene sets and clears it).
    bool quizInProgress = false;
    // Sound effects are on ("sound_effects").
    bool soundEffects = true;
    // A Chartboost ad is cached for the location "unlock".
    bool unlockAdCached = false;

private:
    void setUpDisplay();

    // The scene layer that asked for a video not yet closed, rewarded or failed; only compared,
    // never followed (the requester withdraws before it goes).
    const engine::Node* advertRequester = nullptr;
    // The present stay in the background began while a video was outstanding.
    bool awayForAdvert = false;

    User* user = nullptr; // not owned: the process-wide record
    engine::HttpOwner backgroundRequests;
    // The quiz server answered the question report with 404 in this run.
    bool questionReportsRefused = false;
};
