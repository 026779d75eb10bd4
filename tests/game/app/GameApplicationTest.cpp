#include "game/app/GameApplication.h"

#include "TestPaths.h"
#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/scene/Scene.h"
#include "engine/services/Files.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/app/Globals.h"
#include "game/app/JavaNames.h"
#include "game/app/Plugins.h"
#include "game/menus/LandingScene.h"
#include "game/store/ReleaseClock.h"
#include "game/store/User.h"
#include "support/LogCapture.h"
#include "support/RecordingJavaBridge.h"
#include "support/ScriptedGame.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
using java::kAppActivityClass;
using java::kNotificationCancellerClass;

engine::Director& director()
{
    return *engine::Director::getInstance();
}

TEST(GameApplicationLaunch, OpensTheDatabaseBindsThePlayerToTheDeviceAndShowsTheMenu)
{
    test::ScriptedGame game;
    test::LogCapture log;
    GameApplication& app = game.launch();

    EXPECT_EQ(GameApplication::shared(), &app);
    EXPECT_TRUE(log.contains("DB PATH " + game.databasePath())) << "the database copy in the writable dir";
    EXPECT_TRUE(log.contains("Screen 1200x800 px: content scale 4.2667, pictures from hd"));

    ASSERT_NE(app.getUser(), nullptr);
    EXPECT_EQ(app.getUser(), &User::getInstance());
    EXPECT_EQ(app.getUser()->device_id, "device-1");
    EXPECT_GT(app.getUser()->id, 0);
    EXPECT_EQ(game.sqlValue("select count(*) from users where device_id = 'device-1'"), "1");
    EXPECT_EQ(engine::settings().getStringForKey("deviceId"), "device-1");

    EXPECT_TRUE(app.soundEffects) << "sound is on until the player turns it off";
    EXPECT_FALSE(app.quizInProgress);
    EXPECT_FALSE(app.unlockAdCached);

    // Both ad services start before the listener is set, then Facebook; the app hears Chartboost.
    EXPECT_EQ(game.chartboost().calls(), std::vector<std::string>{"init"});
    EXPECT_EQ(game.adColony().calls(), std::vector<std::string>{"init"});
    EXPECT_EQ(game.facebook().calls().front(), "init");
    EXPECT_EQ(plugins::chartboost().getListener(), &app);

    ASSERT_NE(director().getRunningScene(), nullptr);
    EXPECT_EQ(director().getSceneCount(), 1u);
    EXPECT_NE(game.host().findByText("WARM UP STAGES"), nullptr);
    EXPECT_FALSE(director().isDisplayStats());
    EXPECT_DOUBLE_EQ(director().getAnimationInterval(), 1.0 / 60.0);
    EXPECT_EQ(director().getView()->getResolutionPolicy(), engine::ResolutionPolicy::NO_BORDER);
    EXPECT_EQ(director().getView()->getDesignResolutionSize(), (engine::Size{480, 320}));
}

TEST(GameApplicationLaunch, EveryLaunchRewritesTheDeviceIdentifierSoANewOneMovesToANewRow)
{
    test::ScriptedGame game;
    game.launch();
    const int firstId = game.app().getUser()->id;

    game.relaunch("device-2");
    EXPECT_EQ(engine::settings().getStringForKey("deviceId"), "device-2");
    EXPECT_EQ(game.app().getUser()->device_id, "device-2");
    EXPECT_NE(game.app().getUser()->id, firstId);
    EXPECT_EQ(game.sqlValue("select count(*) from users"), "2");

    game.relaunch("device-2");
    EXPECT_EQ(game.sqlValue("select count(*) from users"), "2") << "the same device keeps its row";
}

TEST(GameApplicationLaunch, ReadsTheSoundSettingAndRemembersItAcrossLaunches)
{
    test::ScriptedGame game;
    game.launch();
    engine::settings().setBoolForKey("sound_effects", false);
    EXPECT_FALSE(game.relaunch().soundEffects);
}

TEST(GameApplicationLaunch, AnUnopenableDatabaseStillShowsTheMenu)
{
    test::ScriptedGame game;
    // A writable directory that cannot exist (its parent is a file): neither a copy nor an open can
    // succeed.
    ASSERT_TRUE(engine::writeFileAtomically(game.dir().file("blocked"), "x"));
    engine::installFiles(
        std::make_unique<engine::Files>(game.dir().file("blocked/data"), TARNCUP_TEST_ASSETS_DIR));
    test::LogCapture log;
    game.launch();
    EXPECT_TRUE(log.contains("Failed to open database")) << testing::PrintToString(log.lines());
    EXPECT_NE(game.host().findByText("RIDIZORO QUIZ"), nullptr);
}

// A damaged copy (here a directory under its name) once left every query failing at every launch.
TEST(GameApplicationLaunch, ADamagedDatabaseIsReplacedAndThePlayerSavedAgain)
{
    test::ScriptedGame game;
    ASSERT_EQ(std::remove(game.databasePath().c_str()), 0);
    ASSERT_TRUE(engine::createDirectories(game.databasePath()));
    test::LogCapture log;
    game.launch();
    EXPECT_TRUE(log.contains("is damaged (not a regular file)")) << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("error: ")) << testing::PrintToString(log.lines());
    EXPECT_EQ(game.sqlValue("select count(*) from users where device_id = 'device-1'"), "1");
    EXPECT_NE(game.host().findByText("RIDIZORO QUIZ"), nullptr);
}

TEST(GameApplicationLaunch, WithoutItsPicturesAndFontsTheGameStillStartsAndNamesTheMissingPictures)
{
    test::ScriptedGame game;
    test::TempDir emptyAssets;
    engine::installFiles(std::make_unique<engine::Files>(game.dir().path(), emptyAssets.path()));
    test::LogCapture log;
    game.launch();
    game.host().advance(1);
    EXPECT_TRUE(log.contains("Sprite: cannot show picture shared/background.png"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(game.sqlValue("select count(*) from users where device_id = 'device-1'"), "1");
    EXPECT_NE(game.host().findByText("WARM UP STAGES"), nullptr);
}

TEST(GameApplicationLaunch, WithoutAJavaSideThePlayerIsKeyedByAnEmptyIdentifier)
{
    test::ScriptedGame game;
    engine::installJavaBridge(std::make_unique<test::RecordingJavaBridge>()); // knows no method
    test::LogCapture log;
    game.launch();
    EXPECT_TRUE(log.contains("No device identifier from the Java side"));
    EXPECT_EQ(game.app().getUser()->device_id, "");
    EXPECT_NE(game.host().findByText("LEADERBOARD"), nullptr);
}

TEST(GameApplicationLaunch, AsksForTheGlContextTheGameNeeds)
{
    GameApplication app;
    app.initGLContextAttrs();
    const engine::GLContextAttrs attrs = engine::Application::getGLContextAttrs();
    // Each channel on its own: a sum would let 16/8/8/0 through.
    EXPECT_EQ(attrs.redBits, 8);
    EXPECT_EQ(attrs.greenBits, 8);
    EXPECT_EQ(attrs.blueBits, 8);
    EXPECT_EQ(attrs.alphaBits, 8);
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
}

// ---- The display set-up per screen height ----

struct Screen
{
    engine::Size frame;
    float contentScale;
    std::vector<std::string> searchPaths;
};

class LaunchDisplayTest : public testing::TestWithParam<Screen>
{
};

TEST_P(LaunchDisplayTest, ChoosesArtDensityAndFoldersFromTheFrameHeight)
{
    test::ScriptedGame::Options options;
    options.framePixels = GetParam().frame;
    test::ScriptedGame game(options);
    game.launch();
    EXPECT_FLOAT_EQ(director().getContentScaleFactor(), GetParam().contentScale);
    EXPECT_EQ(engine::files().getSearchPaths(), GetParam().searchPaths);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GameApplication, LaunchDisplayTest, testing::Values(
    Screen{{1920, 1080}, 2048.f / 480.f, {"hd"}},
    Screen{{1024, 768},  1024.f / 480.f, {"md", "hd"}}, // the medium art at its own density
    Screen{{480,  320},  1.f,            {"sd", "hd"}}));
// clang-format on

// ---- Background and foreground ----

// Counts the server jobs instead of running them, which the sync tests cover.
class CountingApplication final : public GameApplication
{
public:
    void getRemoteQuestions() override { ++remoteQuestions; }
    void submitScores() override { ++scoreSubmissions; }
    int remoteQuestions = 0;
    int scoreSubmissions = 0;
};

// Records the order of the background jobs and whether the menu had been run before each.
class JobOrderApplication final : public GameApplication
{
public:
    void getRemoteQuestions() override { record("questions"); }
    void submitScores() override { record("scores"); }
    void registerLocationNotifications() override { record("notifications"); }
    std::vector<std::string> jobs;

private:
    void record(const char* job)
    {
        const bool menuUp = engine::Director::getInstance()->getSceneCount() == 1;
        jobs.push_back(std::string(job) + (menuUp ? "" : " before the menu"));
    }
};

TEST(GameApplicationLaunch, TheBackgroundJobsRunInOrderAfterTheMenuIsRunAndTheServerOnesAgainOnReturn)
{
    test::ScriptedGame game;
    JobOrderApplication app;
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    EXPECT_EQ(app.jobs, (std::vector<std::string>{"questions", "scores", "notifications"}));
    app.jobs.clear();
    app.applicationDidEnterBackground();
    app.applicationWillEnterForeground();
    EXPECT_EQ(app.jobs, (std::vector<std::string>{"questions", "scores"}));
}

struct Away
{
    int seconds;
    bool quizOpen;
    bool popsQuiz;
};

class ForegroundReturnTest : public testing::TestWithParam<Away>
{
};

TEST_P(ForegroundReturnTest, AbandonsAQuizLeftOpenTooLongAndAlwaysRerunsTheServerJobs)
{
    const Away& away = GetParam();
    test::ScriptedGame game;
    CountingApplication app;
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    game.host().step();
    EXPECT_EQ(app.remoteQuestions, 1);
    EXPECT_EQ(app.scoreSubmissions, 1);

    engine::Scene* quizScene = engine::Scene::create();
    quizScene->setName("quiz");
    director().pushScene(quizScene);
    game.host().step();
    app.quizInProgress = away.quizOpen;

    app.applicationDidEnterBackground();
    EXPECT_FALSE(director().isAnimating());
    game.host().clock().advance(away.seconds);
    app.applicationWillEnterForeground();
    EXPECT_TRUE(director().isAnimating());
    game.host().step();

    EXPECT_EQ(director().getSceneCount(), away.popsQuiz ? 1u : 2u);
    EXPECT_EQ(director().getRunningScene() == quizScene, !away.popsQuiz);
    EXPECT_EQ(app.remoteQuestions, 2);
    EXPECT_EQ(app.scoreSubmissions, 2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GameApplication, ForegroundReturnTest, testing::Values(
    Away{1,    true,  false},   // a glance away: both jobs still run again
    Away{10,   true,  false},   // exactly the limit: the quiz stays
    Away{11,   true,  true},
    Away{3600, false, false})); // nothing open, nothing to pop
// clang-format on

TEST(GameApplicationLifecycle, TheMenuAloneIsNeverPoppedEvenWithTheQuizFlagSet)
{
    test::ScriptedGame game;
    GameApplication& app = game.launch();
    app.quizInProgress = true; // a flag left set with no quiz scene above the menu
    app.applicationDidEnterBackground();
    game.host().clock().advance(60);
    app.applicationWillEnterForeground();
    game.host().step();
    EXPECT_EQ(director().getSceneCount(), 1u);
    EXPECT_NE(director().getRunningScene(), nullptr);
}

// ---- Chartboost ----

TEST(GameApplicationChartboost, OnlyAnUnlockAdMarksTheUnlockVideoCached)
{
    test::ScriptedGame game;
    GameApplication& app = game.launch();
    test::LogCapture log;

    game.chartboost().cacheAd("Level Complete");
    EXPECT_FALSE(app.unlockAdCached);
    EXPECT_TRUE(log.contains("onChartboostCached: Level Complete"));

    game.chartboost().cacheAd("unlock");
    EXPECT_TRUE(app.unlockAdCached);
    EXPECT_TRUE(game.chartboost().askShouldDisplay("unlock"));

    game.chartboost().cacheAd("Unlock");
    game.chartboost().closeAd("unlock");
    EXPECT_TRUE(app.unlockAdCached) << "other callbacks leave the flag to the scenes";
}

// ---- Release notifications ----

TEST(GameApplicationNotifications, SchedulesEveryComingShootoutReplacingTheEarlierNotification)
{
    test::ScriptedGame game;
    const std::int64_t now = game.now();
    game.addQuiz({7, QuizType::RIDIZORO, "Cup Final", now + 86400, 16, 0});
    game.addQuiz({8, QuizType::RIDIZORO, "Derby Day", now + 172800, 16, 0});
    game.addQuiz({9, QuizType::RIDIZORO, "Next Second", now + 1, 16, 0});
    game.addQuiz({10, QuizType::RIDIZORO, "Released Now", now, 16, 0});
    game.addQuiz({11, QuizType::STAGE, "Stage Later", now + 3600, 10, 5});
    game.launch();

    std::vector<std::string> calls;
    for (const auto& call : game.java().calls())
    {
        if (call.methodName == "findDeviceID")
            continue;
        // One batch for the Java side, so the desktop stand-in writes its file once.
        EXPECT_EQ(call.batchDepth, 1) << call.methodName;
        std::string line = call.methodName + " " + call.className;
        if (!call.text.empty())
            line += " \"" + call.text + "\"";
        for (const int value : call.ints)
            line += " " + std::to_string(value);
        calls.push_back(line);
    }
    const std::string show = std::string("showLocalNotification ") + kAppActivityClass;
    const std::string cancel = std::string("cancelLocalNotification ") + kNotificationCancellerClass;
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  cancel + " 7",
                  show + " \"Cup Final now available!\" 86400 7",
                  cancel + " 8",
                  show + " \"Derby Day now available!\" 172800 8",
                  cancel + " 9",
                  show + " \"Next Second now available!\" 1 9",
              }));

    EXPECT_EQ(game.java().openBatches(), 0);
    game.java().clearCalls();
    game.app().registerLocationNotifications();
    EXPECT_EQ(game.java().calls().size(), 6u) << "scheduling again cancels each tag first";
}

// With the device's date set a day forward, a notification counted on the device clock came a day
// before the release, which the carousel (on the server's clock) still shows locked.
TEST(GameApplicationNotifications, DelaysAreCountedOnTheReleaseClockNotTheDeviceClock)
{
    test::ScriptedGame game;
    constexpr std::int64_t kServerNow = 1'893'456'000; // 2030-01-01, after the build of any test
    game.host().clock().setSeconds(kServerNow);
    game.addQuiz({7, QuizType::RIDIZORO, "Cup Final", kServerNow + 2 * 86400, 16, 0});
    game.launch();
    ASSERT_TRUE(ReleaseClock::noteServerDate("Tue, 01 Jan 2030 00:00:00 GMT"));
    game.host().clock().setSeconds(kServerNow + 86400); // the player's date, a day on

    game.java().clearCalls();
    game.app().registerLocationNotifications();
    std::vector<int> delays;
    for (const auto& call : game.java().calls())
        if (call.methodName == "showLocalNotification" && !call.ints.empty())
            delays.push_back(call.ints.front());
    EXPECT_EQ(delays, std::vector<int>{2 * 86400});
}
// A server far behind makes a released shootout look a year away and gets it a notification; once
// an honest answer releases it again, that notification is cancelled, not left to fire a year late.
TEST(GameApplicationNotifications, ANotificationOfAQuizReleasedMeanwhileIsCancelled)
{
    test::ScriptedGame game;
    constexpr std::int64_t kServerNow = 1'893'456'000; // 2030-01-01
    game.host().clock().setSeconds(kServerNow);
    game.addQuiz({7, QuizType::RIDIZORO, "Cup Final", kServerNow - 86400, 16, 0});
    game.addQuiz({8, QuizType::RIDIZORO, "Super Cup", kServerNow + 86400, 16, 0});
    game.launch();
    ASSERT_TRUE(ReleaseClock::noteServerDate("Sat, 26 Jan 2029 00:00:00 GMT")); // 340 days behind
    game.java().clearCalls();
    game.app().registerLocationNotifications();
    const auto calls = [&](const char* method)
    {
        std::vector<int> tags;
        for (const auto& call : game.java().calls())
            if (call.methodName == method && !call.ints.empty())
                tags.push_back(call.ints.back());
        return tags;
    };
    ASSERT_EQ(calls("showLocalNotification"), (std::vector<int>{7, 8}));

    ASSERT_TRUE(ReleaseClock::noteServerDate("Tue, 01 Jan 2030 00:00:00 GMT"));
    game.java().clearCalls();
    game.app().registerLocationNotifications();
    EXPECT_EQ(calls("showLocalNotification"), std::vector<int>{8});
    EXPECT_EQ(calls("cancelLocalNotification"), (std::vector<int>{8, 7}));
}
} // namespace
