/*
 * Builds the surroundings of a game run in a fixed order: log sink, database file, services and
 * plug-ins, host, and finally the application in launch(). Construction, relaunch and destruction
 * share startServices() and shutDown(), so the files in the temporary directory outlast a run
 * while its objects do not. The pointers to the fakes are set anew at each start, so a test has to
 * fetch them again after relaunch(). The SQL helpers open the same database file on a separate
 * connection for each call.
 */
#include "support/ScriptedGame.h"

#include "TestPaths.h"
#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/services/Http.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/menus/LandingScene.h"
#include "game/store/Database.h"
#include "game/store/User.h"
#include "support/RecordingJavaBridge.h"
#include "support/SecretScan.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace test
{
namespace
{
struct CloseDb
{
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

Db openFile(const std::string& path)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(path.c_str(), &raw);
    // SQLite usually hands back a handle even when opening fails, so it is owned before the result
    // is checked. The error path then closes it too, but only after sqlite3_errmsg() has read it.
    Db db(raw);
    if (rc != SQLITE_OK)
    {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(raw);
        return nullptr;
    }
    return db;
}
} // namespace

ScriptedGame::ScriptedGame()
    : ScriptedGame(Options{})
{
}

ScriptedGame::ScriptedGame(Options options)
    : m_options(std::move(options))
{
    // Every line the game logs while no LogCapture listens still goes to stderr, and is checked for
    // a Facebook token on its way.
    m_previousSink = engine::setLogSink(
        [](const std::string& line)
        {
            checkLogLine(line);
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    // The player's copy of the database is already in place, so launch opens it as a second start
    // would; the copy itself is the store's business and tested there.
    const auto schema = engine::readWholeFile(std::string(TARNCUP_SOURCE_DIR) + "/assets/db/schema.sql");
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor does
    // not allow that; the `if` below guards the missing file instead.
    EXPECT_TRUE(schema) << "assets/db/schema.sql is missing";
    if (schema)
        sql(*schema);
    startServices();
}

ScriptedGame::~ScriptedGame()
{
    // The run ends while the services and plug-ins are still installed, so whatever its objects
    // reach during their destruction is there.
    shutDown();
    (void)Globals::configureUrls({});
    plugins::setFacebook(nullptr);
    plugins::setChartboost(nullptr);
    plugins::setAdColony(nullptr);
    engine::resetServices();
    // Put back last, so lines logged during the teardown above still pass the token check.
    engine::setLogSink(m_previousSink);
}

std::string ScriptedGame::databasePath() const
{
    return m_dir.file("tarncupdb.db");
}

void ScriptedGame::startServices()
{
    engine::installFiles(std::make_unique<engine::Files>(m_dir.path(), TARNCUP_TEST_ASSETS_DIR));
    engine::installSettings(std::make_unique<engine::Settings>(m_dir.file("settings.json")));
    m_audio = static_cast<engine::RecordingAudio*>(
        &engine::installAudio(std::make_unique<engine::RecordingAudio>()));
    if (m_options.javaBridge)
    {
        // Cleared so that no pointer to a recording bridge is kept when the test supplies its own
        // Java side.
        m_java = nullptr;
        engine::installJavaBridge(m_options.javaBridge());
    }
    else
    {
        auto java = std::make_unique<test::RecordingJavaBridge>();
        // Made known before the bridge is installed, so no call through the services can come too
        // early and miss.
        java->addGameMethods(m_options.deviceId);
        m_java = static_cast<test::RecordingJavaBridge*>(&engine::installJavaBridge(std::move(java)));
    }
    m_facebook = &ScriptedFacebook::install();
    ScriptedAds ads = ScriptedAds::install();
    m_chartboost = &ads.chartboost;
    m_adColony = &ads.adColony;
    m_host = std::make_unique<HeadlessHost>(m_options.framePixels);
}

void ScriptedGame::shutDown()
{
    m_host.reset(); // the scenes go first: they still reach the application and the player record
    m_app.reset();
    // Ends the game's own connection, so the next launch() opens the file afresh.
    Database::closeForTests();
    User::resetForTests();
}

GameApplication& ScriptedGame::launch()
{
    m_app = std::make_unique<GameApplication>();
    m_app->initGLContextAttrs();
    EXPECT_TRUE(m_app->applicationDidFinishLaunching());
    m_host->step();
    return *m_app;
}

GameApplication& ScriptedGame::relaunch(const std::optional<std::string>& deviceId)
{
    // Read before startServices(), which installs a new ScriptedFacebook in place of this one.
    // Only the login state and token are carried over; permissions and friends start empty again.
    const bool loggedIn = m_facebook->isLoggedIn();
    const std::string token = m_facebook->getAccessToken();
    shutDown();
    // Has to be set before startServices() hands it to the recording bridge, and it stays in force
    // for later relaunches.
    if (deviceId)
        m_options.deviceId = *deviceId;
    startServices();
    m_facebook->setLoggedIn(loggedIn, token); // the plug-in's session survives a restart
    return launch();
}

void ScriptedGame::addQuiz(const QuizRow& row)
{
    // The id also serves as the stage: {7, QuizType::RIDIZORO, "Cup Final"} becomes the values 7,
    // 7, 1, 'Cup Final', followed by the release time and the two question counts.
    sql("insert into quizzes (id, stage, isRidizoroQuiz, quiz_name, released_at, no_of_questions, "
        "required_questions) values (" +
        std::to_string(row.id) + ", " + std::to_string(row.id) + ", " +
        std::to_string(row.type == QuizType::RIDIZORO ? 1 : 0) + ", '" + row.name + "', " +
        std::to_string(row.releasedAt) + ", " + std::to_string(row.noOfQuestions) + ", " +
        std::to_string(row.requiredQuestions) + ")");
}

bool ScriptedGame::pollHttpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        engine::http().poll();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline; with a limit of zero the loop never runs and this is the
    // only check.
    return done();
}

bool ScriptedGame::sql(const std::string& statement)
{
    Db db = openFile(databasePath());
    if (!db)
        return false;
    char* error = nullptr;
    if (sqlite3_exec(db.get(), statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    {
        ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << "\n" << statement;
        // SQLite allocated the message, so it must be freed by SQLite; freeing null does nothing.
        sqlite3_free(error);
        return false;
    }
    return true;
}

std::optional<std::string> ScriptedGame::sqlValue(const std::string& query)
{
    Db db = openFile(databasePath());
    if (!db)
        return std::nullopt;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), query.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << "SQL failed: " << sqlite3_errmsg(db.get()) << "\n" << query;
        return std::nullopt;
    }
    std::optional<std::string> value;
    if (sqlite3_step(raw) == SQLITE_ROW)
    {
        const auto* text = sqlite3_column_text(raw, 0);
        // Copied now because the text belongs to the statement and is gone after
        // sqlite3_finalize(). A NULL column gives "", whereas a query without rows leaves nullopt.
        value = text ? reinterpret_cast<const char*>(text) : "";
    }
    // Must come before `db` closes at the end of the scope, as sqlite3_close() refuses a
    // connection with an open statement.
    sqlite3_finalize(raw);
    return value;
}

} // namespace test
