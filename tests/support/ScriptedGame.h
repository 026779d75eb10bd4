#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Log.h"
#include "game/store/QuizType.h"
#include "support/HeadlessHost.h"
#include "support/ScriptedAds.h"
#include "support/ScriptedFacebook.h"
#include "support/TempDir.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class GameApplication;

namespace engine
{
class JavaBridge;
class RecordingAudio;
} // namespace engine

namespace test
{
class RecordingJavaBridge;

// The whole game in a headless host, as a player's device would hold it: a temporary writable
// directory with a real SQLite database (built from assets/db/schema.sql, with the quizzes a test
// adds), the real pictures and fonts of the build, settings in a real file, and scripted stand-ins
// for what this machine cannot have (the ad networks, Facebook, the Java side) plus recording audio.
//
//     test::ScriptedGame game;
//     game.addQuiz({7, QuizType::RIDIZORO, "Cup Final", game.now() + 86400});
//     game.launch();                       // GameApplication::applicationDidFinishLaunching()
//     game.host().tap(game.host().findByText("WARM UP STAGES"));
//
// relaunch() ends the run (the application, the Director, the database connection and the player
// record go, as when the process is killed) and starts it again on the same writable directory.
// The destructor removes every trace, so tests do not leak into each other.
class ScriptedGame
{
public:
    struct Options
    {
        engine::Size framePixels{1200, 800};
        std::string deviceId = "device-1";
        // Another Java side than the recording one (the JNI bridge on a test JVM); java() is then
        // unavailable.
        std::function<std::unique_ptr<engine::JavaBridge>()> javaBridge;
    };

    struct QuizRow
    {
        int id = 0;
        QuizType type = QuizType::STAGE;
        std::string name;
        std::int64_t releasedAt = 0;
        int noOfQuestions = 10;
        int requiredQuestions = 5;
    };

    ScriptedGame();
    explicit ScriptedGame(Options options);
    ScriptedGame(const ScriptedGame&) = delete;
    ScriptedGame& operator=(const ScriptedGame&) = delete;
    ~ScriptedGame();

    // Adds a row to `quizzes` of the database file (before or after launch).
    void addQuiz(const QuizRow& row);
    // Runs SQL on the database file through a connection of its own; false and a test failure when
    // it does not run.
    bool sql(const std::string& statement);
    // The first column of the first row of `query` as text; nullopt when there is no row.
    [[nodiscard]] std::optional<std::string> sqlValue(const std::string& query);

    // Creates the GameApplication and runs its launch, then steps one frame. Returns the application.
    GameApplication& launch();
    // Ends the run and launches again on the same files; `deviceId` replaces the Java side's
    // identifier when given.
    GameApplication& relaunch(const std::optional<std::string>& deviceId = std::nullopt);

    [[nodiscard]] GameApplication& app() { return *m_app; }
    [[nodiscard]] HeadlessHost& host() { return *m_host; }
    [[nodiscard]] ScriptedFacebook& facebook() { return *m_facebook; }
    [[nodiscard]] ScriptedChartboost& chartboost() { return *m_chartboost; }
    [[nodiscard]] ScriptedAdColony& adColony() { return *m_adColony; }
    [[nodiscard]] engine::RecordingAudio& audio() { return *m_audio; }
    // The recording Java side (not with Options::javaBridge).
    [[nodiscard]] RecordingJavaBridge& java() { return *m_java; }
    [[nodiscard]] const TempDir& dir() const { return m_dir; }
    [[nodiscard]] std::string databasePath() const;
    // Polls the engine's HTTP client with short real sleeps until `done` holds or `limit` has passed
    // (the default only bounds a hung test); returns whether it held. The headless host never polls
    // the client by itself, so a test without a server sends nothing.
    bool pollHttpUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

    // The manual clock's current second.
    [[nodiscard]] std::int64_t now() { return m_host->clock().now(); }

private:
    void startServices();
    void shutDown();

    Options m_options;
    engine::LogSink m_previousSink;
    TempDir m_dir;
    std::unique_ptr<HeadlessHost> m_host;
    std::unique_ptr<GameApplication> m_app;
    ScriptedFacebook* m_facebook = nullptr;     // owned by the plug-in slot
    ScriptedChartboost* m_chartboost = nullptr; // owned by the plug-in slot
    ScriptedAdColony* m_adColony = nullptr;     // owned by the plug-in slot
    engine::RecordingAudio* m_audio = nullptr;  // owned by the services
    RecordingJavaBridge* m_java = nullptr;      // owned by the services; null with Options::javaBridge
};

} // namespace test
