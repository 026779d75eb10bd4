#include "game/app/GameApplication.h"

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/app/AndroidDevice.h"
#include "game/app/DataFolders.h"
#include "game/app/Globals.h"
#include "game/app/LocalNotification.h"
#include "game/app/Navigator.h"
#include "game/app/Plugins.h"
#include "game/app/ResolutionPolicy.h"
#include "game/store/Database.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"
#include "game/store/ReleaseClock.h"
#include "game/store/User.h"
#include "game/sync/QuestionImport.h"
#include "game/sync/QuestionReportUpload.h"
#include "game/sync/ServerApi.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <set>
#include <sstream>

namespace
{
GameApplication* g_shared = nullptr;

// Whether `layer` is one of the layers of the scene shown (not one being left in a transition).
bool isOnScreen(const engine::Node* layer)
{
    const engine::Scene* running = engine::Director::getInstance()->getRunningScene();
    if (!running)
        return false;
    const auto& children = running->getChildren();
    return std::find(children.begin(), children.end(), layer) != children.end();
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    // The separator goes in front of an item once the text is non-empty, so "a" and "b" give "a,
    // b" and an empty list gives "".
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}
} // namespace

GameApplication::GameApplication()
{
    assert(!g_shared && "there is exactly one GameApplication");
    g_shared = this;
    engine::setDefaultFileRoots(DataFolders::fileRoots());
}

GameApplication::~GameApplication()
{
    // Only the registered object clears the pointer; destroying another instance leaves shared()
    // as it was.
    if (g_shared == this)
        g_shared = nullptr;
}

GameApplication* GameApplication::shared()
{
    return g_shared;
}

void GameApplication::initGLContextAttrs()
{
    engine::GLContextAttrs attrs;
    attrs.redBits = 8;
    attrs.greenBits = 8;
    attrs.blueBits = 8;
    attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    setGLContextAttrs(attrs);
}

bool GameApplication::applicationDidFinishLaunching()
{
    unlockAdCached = false;

    plugins::chartboost().init();
    plugins::adColony().init();
    // The application hears Chartboost whenever no scene does, so unlockAdCached follows the cache
    // also after a scene that listened has gone.
    plugins::chartboost().setDefaultListener(this);
    plugins::chartboost().setListener(this);
    plugins::facebook().init();

    setUpDisplay();

    quizInProgress = false;

    // A database that cannot be opened is logged there; the menu still shows and every later query
    // yields no rows.
    Database::open();
    user = &User::getInstance();

    // Rewritten at every launch: a changed identifier moves the player to a new row.
    const std::string deviceId = AndroidDevice::getDeviceID();
    if (deviceId.empty())
        engine::log("No device identifier from the Java side; the player record is keyed by \"\"");
    engine::settings().setStringForKey(Globals::kDeviceIdKey, deviceId);
    user->device_id = deviceId;
    User::save();

    // Every answer of the quiz server carries its clock, which the player cannot set: release dates
    // are held against it (ReleaseClock).
    engine::http().setResponseObserver(
        [](const engine::HttpResponse& response)
        {
            const engine::HttpRequest* request = response.getHttpRequest();
            if (!response.isSucceed() || !request || request->getUrl().rfind(Globals::BASE_URL(), 0) != 0)
                return;
            const std::int64_t before = ReleaseClock::now();
            static_cast<void>(ReleaseClock::noteServerDate(response.getHeader("Date")));
            // A clock that moved may have released a quiz whose notification is still to come.
            if (std::llabs(ReleaseClock::now() - before) > 1)
                if (GameApplication* app = GameApplication::shared())
                    app->registerLocationNotifications();
        });

    soundEffects = engine::settings().getBoolForKey("sound_effects", true);

    Navigator::openMenu();

    getRemoteQuestions();
    submitScores();
    submitQuestionReports();
    registerLocationNotifications();
    return true;
}

void GameApplication::setUpDisplay()
{
    auto* director = engine::Director::getInstance();
    // The host owns the window (or the offscreen frame); the Director always has a view for it.
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60.0);

    engine::View* view = director->getView();
    view->setDesignResolutionSize(resolution::kDesignResolution.width,
                                  resolution::kDesignResolution.height,
                                  engine::ResolutionPolicy::NO_BORDER);

    const engine::Size frame = view->getFrameSize();
    // The choice depends on the frame's height in pixels alone. Scale factor and search paths come
    // from the same choice and belong together, because the factor has to fit the pictures found
    // on those paths.
    const resolution::ResourceChoice choice = resolution::chooseResources(static_cast<int>(frame.height));
    director->setContentScaleFactor(choice.contentScaleFactor);
    engine::files().setSearchPaths(choice.searchPaths);
    engine::log("Screen %dx%d px: content scale %.4f, pictures from %s",
                static_cast<int>(frame.width),
                static_cast<int>(frame.height),
                choice.contentScaleFactor,
                joined(choice.searchPaths).c_str());
}

void GameApplication::applicationDidEnterBackground()
{
    engine::Director::getInstance()->stopAnimation();
    backgroundTime = static_cast<std::time_t>(engine::Clock::current().steadyTime().seconds);
    awayForAdvert = advertRequester && isOnScreen(advertRequester);
}

void GameApplication::applicationWillEnterForeground()
{
    auto* director = engine::Director::getInstance();
    director->startAnimation();
    director->getEventDispatcher()->dispatchCustomEvent(kForegroundEvent);

    // On the steady clock: the player setting the date while away neither closes the quiz nor
    // keeps it open.
    const auto secondsAway =
        static_cast<long long>(engine::Clock::current().steadyTime().seconds - backgroundTime);
    // The question scene replaced the stage list above the main menu, so popping it lands on the
    // menu. The menu itself is never popped: that would end the game.
    // Away for a video the player was asked to watch is not away from the quiz: its reward may
    // only be on its way.
    const bool watchingAdvert = awayForAdvert;
    awayForAdvert = false;
    if (secondsAway > Globals::BACKGROUND_TIMEOUT && quizInProgress && director->getSceneCount() > 1)
    {
        if (watchingAdvert)
            engine::log("Away %lld s for a rewarded video: the quiz stays open", secondsAway);
        else
        {
            engine::log("Away %lld s with a quiz open: back to the main menu", secondsAway);
            director->popScene();
        }
    }

    getRemoteQuestions();
    submitScores();
    submitQuestionReports();
}

void GameApplication::applicationScreenSizeChanged(int, int)
{
    setUpDisplay();
    Navigator::relayOutShownScene();
}

void GameApplication::didCacheAd(const std::string& location)
{
    engine::log("onChartboostCached: %s", location.c_str());
    if (location == kUnlockAdLocation)
        unlockAdCached = true;
}

void GameApplication::didCloseAd(const std::string&)
{
    advertSettled();
}

void GameApplication::didCompleteRewardedVideo(const std::string&, int)
{
    advertSettled();
}

void GameApplication::didFailToLoadAd(const std::string& location, int)
{
    unlockAdvertFailedToLoad(location);
}

void GameApplication::advertRequested(const engine::Node* requester)
{
    advertRequester = requester;
}

void GameApplication::advertSettled()
{
    advertRequester = nullptr;
}

void GameApplication::advertRequesterLeft(const engine::Node* requester)
{
    if (advertRequester == requester)
        advertRequester = nullptr;
}

void GameApplication::unlockAdvertFailedToLoad(const std::string& location)
{
    if (location != kUnlockAdLocation)
        return;
    engine::log("Chartboost \"unlock\" advert failed to load; the next unlock needs none");
    unlockAdCached = false;
    // A failure ends the wait too. If the flag stayed set, later long stays in the background
    // would keep the quiz open.
    advertSettled();
}

void GameApplication::playSoundEffect(const std::string& name) const
{
    if (soundEffects)
        engine::audio().playEffect(name, false, 1.f, 0.f, 1.f);
}

std::string GameApplication::toStr(int value)
{
    return patch::to_string(value);
}

void GameApplication::getRemoteQuestions()
{
    auto* request = new engine::HttpRequest();
    request->setRequestType(engine::HttpRequest::Type::GET);
    request->setUrl(ServerApi::questionsUrl(Globals::BASE_URL()));
    request->setTag("question download");
    request->setMaxResponseBytes(ServerApi::kMaxDownloadBodyBytes);
    // The callback captures a raw this. The owner is a member, so pending requests end with this
    // object and cannot call into a destroyed one.
    request->setOwner(backgroundRequests);
    request->setResponseCallback([this](engine::HttpClient* client, engine::HttpResponse* response)
                                 { onQuestionsReceivedHttpRequestCompleted(client, response); });
    engine::http().send(request);
    // Gives up the reference that came with new; the request must not be used here after this.
    request->release();
}

void GameApplication::onQuestionsReceivedHttpRequestCompleted(engine::HttpClient*,
                                                              engine::HttpResponse* response)
{
    const ServerApi::QuestionDownload download =
        ServerApi::readQuestionDownload(ServerApi::fromHttp(response));
    // A download that is not accepted leaves the stored questions untouched.
    if (download.accepted)
        importQuestions(download.questions);
}

void GameApplication::submitScores()
{
    if (!user)
        return;
    for (const auto& quiz : Quiz::getAllUnsubmitted())
    {
        engine::HttpRequest* request = newScoreUploadRequest(Globals::BASE_URL(), *quiz, *user);
        const ScoreUploadTarget target{quiz->id, user->id};
        request->setOwner(backgroundRequests);
        request->setResponseCallback(
            [this, target](engine::HttpClient* client, engine::HttpResponse* response)
            { onScoreSubmittedHttpRequestCompleted(client, response, target); });
        engine::http().send(request);
        request->release();
    }
}

void GameApplication::submitQuestionReports()
{
    if (!user || questionReportsRefused)
        return;
    static_cast<void>(sendQuestionReports(
        Globals::BASE_URL(), *user, backgroundRequests, [this] { questionReportsRefused = true; }));
}

void GameApplication::onScoreSubmittedHttpRequestCompleted(engine::HttpClient*,
                                                           engine::HttpResponse* response,
                                                           const ScoreUploadTarget& target)
{
    (void)applyScoreUploadAnswer(response, target);
}

void GameApplication::registerLocationNotifications()
{
    const std::int64_t now = ReleaseClock::now();
    const LocalNotification::Batch batch;
    // What an earlier run scheduled for a quiz that is released by now (the release clock moved
    // since, or the quiz was begun) would announce a quiz long open: it goes.
    std::set<int> scheduledBefore;
    {
        std::istringstream in(engine::settings().getStringForKey(kScheduledNotificationsKey, ""));
        for (int id = 0; in >> id;)
            scheduledBefore.insert(id);
    }
    std::string scheduled;
    for (const auto& quiz : Quiz::getAll(QuizType::RIDIZORO, true))
    {
        scheduledBefore.erase(quiz->id);
        LocalNotification::cancel(quiz->id);
        const double delay = static_cast<double>(quiz->released_at - now);
        LocalNotification::show(quiz->quiz_name + " now available!", delay, quiz->id);
        scheduled += (scheduled.empty() ? "" : " ") + patch::to_string(quiz->id);
    }
    for (int id : scheduledBefore)
        LocalNotification::cancel(id);
    engine::settings().setStringForKey(kScheduledNotificationsKey, scheduled);
}
