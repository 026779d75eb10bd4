#pragma once

#include "TestPaths.h"
#include "engine/base/Clock.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/store/Database.h"
#include "game/store/User.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace storetest
{

// The whole file; "" when it cannot be read.
inline std::string readText(const std::string& path)
{
    return engine::readWholeFile(path).value_or("");
}

// Runs `sql` on a database file of its own, outside the game's connection.
inline void runSqlOn(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << error;
}

// The shipped catalogue the tests start from (ids, kind, release). Release times are relative to
// the manual clock's start.
constexpr std::int64_t kNow = engine::ManualClock::kDefaultStart;

// A fresh world per test: a temporary writable directory and assets root, the shipped database built
// from the real schema with a small catalogue, the manual clock, captured log lines and no Facebook
// login. Every singleton of the store is reset afterwards, so nothing leaks between tests.
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writable = dir.file("writable/");
        assets = dir.file("assets/");
        std::filesystem::create_directories(writable);
        std::filesystem::create_directories(assets);

        assetPath = assets + "tarncupdb.db";
        runSqlOn(assetPath, readText(std::string(TARNCUP_SOURCE_DIR) + "/assets/db/schema.sql"));
        runSqlOn(assetPath, catalogueSql());

        engine::installFiles(std::make_unique<engine::Files>(writable, assets));
        engine::installSettings(std::make_unique<engine::Settings>(writable + "settings.json"));
        engine::Clock::setCurrent(&clock);
    }

    void TearDown() override
    {
        User::resetForTests();
        Database::closeForTests();
        engine::Clock::setCurrent(nullptr);
        engine::resetServices();
    }

    // Stages 1..5 (ids 1..5), two shootout quizzes (101 released an hour ago, 102 in two days).
    static std::string catalogueSql()
    {
        const std::string past = std::to_string(kNow - 3600);
        const std::string future = std::to_string(kNow + 2 * 86400);
        return "insert into quizzes (id, stage, isRidizoroQuiz, quiz_name, released_at, no_of_questions, "
               "required_questions) values "
               "(1, 1, 0, 'Stage 1', 0, 3, 2), (2, 2, 0, 'Stage 2', 0, 3, 2), (3, 3, 0, 'Stage 3', 0, 3, 2), "
               "(4, 4, 0, 'Stage 4', 0, 3, 2), (5, 5, 0, 'Stage 5', 0, 3, 2), "
               "(101, 1, 1, 'Derby Night', " +
               past + ", 16, 0), (102, 2, 1, 'Cup Final', " + future + ", 16, 0);";
    }

    // What the launch does: open the copy, store the device identifier and save the player.
    void launch(const std::string& deviceId = "device-A")
    {
        ASSERT_TRUE(Database::open());
        engine::settings().setStringForKey("deviceId", deviceId);
        User& user = User::getInstance();
        user.device_id = deviceId;
        User::save();
    }

    // Simulates the end of a run: the next launch starts with no connection and no loaded player.
    void quit()
    {
        User::resetForTests();
        Database::closeForTests();
    }

    // Runs SQL on the game's connection, failing the test if it fails.
    void sql(const std::string& text)
    {
        char* message = nullptr;
        const int result = sqlite3_exec(Database::getDatabase(), text.c_str(), nullptr, nullptr, &message);
        const std::string error = message ? message : "";
        sqlite3_free(message);
        ASSERT_EQ(result, SQLITE_OK) << error;
    }

    // The first column of the first row of `text` as an integer (0 when no row).
    int number(const std::string& text)
    {
        Statement rows = Database::query(text);
        int value = 0;
        if (rows.next())
            value = rows.intColumn(0);
        return value;
    }

    std::string text(const std::string& query)
    {
        Statement rows = Database::query(query);
        std::string value;
        if (rows.next())
            value = rows.textColumn(0);
        return value;
    }

    // Both outlive TearDown: the directory is removed, and the log released, with the fixture.
    test::TempDir dir;
    test::LogCapture log;
    std::string writable;
    std::string assets;
    std::string assetPath;
    engine::ManualClock clock;
};

} // namespace storetest
