#include "game/store/Database.h"

#include "StoreFixture.h"

#include <csignal>
#include <sys/resource.h>

using storetest::readText;
using storetest::StoreTest;

namespace
{
using DatabaseTest = StoreTest;

TEST_F(DatabaseTest, FirstLaunchCopiesTheAssetByteForByteAndLogsThePath)
{
    const std::string copy = writable + "tarncupdb.db";
    ASSERT_FALSE(Database::exists());

    ASSERT_TRUE(Database::open());

    EXPECT_EQ(Database::getPath(), copy);
    EXPECT_EQ(readText(copy), readText(assetPath));
    EXPECT_EQ(log.count("DB PATH " + copy), 1u) << log.joined();
    EXPECT_NE(Database::getDatabase(), nullptr);
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
}

TEST_F(DatabaseTest, SecondLaunchOpensTheCopyWithEveryChangeAndIgnoresANewerAsset)
{
    ASSERT_TRUE(Database::open());
    sql("insert into game_states (user_id, quiz_id, score) values (1, 3, 4200)");
    quit();
    storetest::runSqlOn(assetPath, "insert into quizzes values (6, 6, 0, 'Stage 6', 0, 3, 2)");

    ASSERT_TRUE(Database::open());

    EXPECT_EQ(number("select score from game_states where quiz_id = 3"), 4200);
    EXPECT_EQ(number("select count(*) from quizzes where id = 6"), 0);
}

TEST_F(DatabaseTest, MissingTableLogsOneErrorAndYieldsNoRows)
{
    ASSERT_TRUE(Database::open());
    log.clear();

    Statement rows = Database::query("select id from league_tables");
    EXPECT_FALSE(rows);
    EXPECT_FALSE(rows.next());
    EXPECT_FALSE(rows.next());
    EXPECT_EQ(log.count("error: "), 1u) << log.joined();
    EXPECT_EQ(log.count("no such table: league_tables"), 1u) << log.joined();

    EXPECT_FALSE(Database::execute("delete from league_tables"));
    EXPECT_EQ(log.count("error: "), 2u) << log.joined();
    EXPECT_TRUE(Database::execute("update quizzes set stage = stage"));
}

TEST_F(DatabaseTest, StatementsBeforeTheOpenFailWithALogLine)
{
    Statement rows = Database::query("select id from quizzes");
    EXPECT_FALSE(rows.next());
    EXPECT_FALSE(Database::execute("delete from quizzes"));
    EXPECT_EQ(log.count("error: "), 2u) << log.joined();
}

TEST_F(DatabaseTest, OpenFailureLogsThePathAndLeavesNoConnection)
{
    // A directory where the copy belongs: it can be "opened for reading" but is no database.
    std::filesystem::create_directories(writable + "tarncupdb.db");

    EXPECT_FALSE(Database::open());

    EXPECT_EQ(Database::getDatabase(), nullptr);
    EXPECT_EQ(log.count("Failed to open database: " + writable + "tarncupdb.db"), 1u) << log.joined();
    EXPECT_FALSE(Database::execute("select 1"));
}

// A launch killed mid-copy used to leave a truncated file that exists() accepted on every later launch.
TEST_F(DatabaseTest, ACopyKilledHalfwayIsNeverTakenForTheDatabase)
{
    const std::string asset = readText(assetPath);
    const std::string copy = writable + "tarncupdb.db";
    std::ofstream(engine::temporaryPrefixFor(copy) + "k1ll3d", std::ios::binary)
        << asset.substr(0, asset.size() / 2);

    EXPECT_FALSE(Database::exists());
    ASSERT_TRUE(Database::open());

    EXPECT_EQ(readText(copy), asset);
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
}

TEST_F(DatabaseTest, ACopyThatRunsOutOfSpaceLeavesNothingAtThePath)
{
    // A file size limit makes every write past 4 KiB fail like a full disk.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = previous;
    tight.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);

    const bool written = Database::writeDb();

    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_GT(readText(assetPath).size(), 4096u);
    EXPECT_FALSE(written);
    EXPECT_FALSE(Database::exists());
    EXPECT_FALSE(std::filesystem::exists(writable + "tarncupdb.db"));

    // The next launch has room again and makes a whole copy.
    ASSERT_TRUE(Database::open());
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
}

TEST_F(DatabaseTest, WritingTheCopyReplacesTheFileInsteadOfTruncatingIt)
{
    const std::string copy = writable + "tarncupdb.db";
    std::ofstream(copy, std::ios::binary) << "old copy";
    // A second name for the old file: it keeps its bytes only if the copy goes to a new file.
    std::filesystem::create_hard_link(copy, writable + "old-copy");

    ASSERT_TRUE(Database::writeDb());

    EXPECT_EQ(readText(writable + "old-copy"), "old copy");
    EXPECT_EQ(readText(copy), readText(assetPath));
}

TEST_F(DatabaseTest, AMissingAssetWritesNoCopy)
{
    std::filesystem::remove(assetPath);

    EXPECT_FALSE(Database::writeDb());
    EXPECT_FALSE(Database::exists());
}

// The open after a missing asset created an empty file, which every later launch took for the copy,
// so the catalogue never arrived even once the asset was back.
TEST_F(DatabaseTest, ALaunchWithoutTheAssetDoesNotKeepLaterLaunchesFromCopyingIt)
{
    const std::string asset = readText(assetPath);
    std::filesystem::remove(assetPath);
    ASSERT_TRUE(Database::open()); // an empty database: every query fails
    EXPECT_FALSE(Database::execute("select id from quizzes"));
    quit();
    std::ofstream(assetPath, std::ios::binary) << asset;

    ASSERT_TRUE(Database::open());

    EXPECT_TRUE(readText(writable + "tarncupdb.db") == asset);
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
}

TEST_F(DatabaseTest, StatementReadsNullsAsZeroAndEmptyAndStopsAfterTheLastRow)
{
    ASSERT_TRUE(Database::open());
    Statement rows = Database::query("select null, null union all select 7, 'seven'");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intColumn(0), 0);
    EXPECT_EQ(rows.textColumn(1), "");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intColumn(0), 7);
    EXPECT_EQ(rows.textColumn(1), "seven");
    EXPECT_FALSE(rows.next());
    // Stepping a finished statement again would restart it; reading must stay finished.
    EXPECT_FALSE(rows.next());
}

TEST_F(DatabaseTest, BoundTextIsDataNeverSql)
{
    ASSERT_TRUE(Database::open());
    const std::string hostile = "x'; drop table quizzes; --";
    Statement rows = Database::query("select count(*) from quizzes where quiz_name = ?");
    rows.bindText(1, hostile);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intColumn(0), 0);
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
}

} // namespace
