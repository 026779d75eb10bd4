#pragma once

#include "engine/core/Application.h"
#include "engine/services/Http.h"
#include "game/app/AdsPlugin.h"
#include "game/sync/ScoreUpload.h"

#include <ctime>
#include <string>

class User;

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

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void initGLContextAttrs() override;

    // ---- Chartboost listener ----
    void didCacheAd(const std::string& location) override;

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

    // The download's answer: every complete question of an accepted response is stored (new ids
    // inserted, known ones rewritten in place), in one transaction; nothing else is read.
    void onQuestionsReceivedHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    // The re-send's answer for the quiz and player of `target`: an accepted one marks that game
    // state uploaded, which takes it out of the re-send for good.
    void onScoreSubmittedHttpRequestCompleted(engine::HttpClient* client,
                                              engine::HttpResponse* response,
                                              const ScoreUploadTarget& target);

    // When the app last went to the background, in whole seconds of engine::Clock.
    std::time_t backgroundTime = 0;
    // A question scene exists (the scene sets and clears it).
    bool quizInProgress = false;
    // Sound effects are on ("sound_effects").
    bool soundEffects = true;
    // A Chartboost ad is cached for the location "unlock".
    bool unlockAdCached = false;

private:
    void setUpDisplay();

    User* user = nullptr; // not owned: the process-wide record
    engine::HttpOwner backgroundRequests;
};
