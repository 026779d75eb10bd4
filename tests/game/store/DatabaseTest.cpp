#include "game/store/Database.h"

#include "StoreFixture.h"
#include "engine/services/MessageBox.h"
#include "game/store/Quiz.h"
#include "support/FileSizeLimit.h"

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

// A copy made before questions could be retired: the open adds the column, every question stays in
// play and every row of progress stays as it was. While the disk is full the column cannot be
// added; the game then plays every stored question and tries again at the next open.
TEST_F(DatabaseTest, ACopyFromBeforeRetirementGetsTheColumnAtOpenWithNothingLost)
{
    const std::string copy = writable + "tarncupdb.db";
    storetest::runSqlOn(
        assetPath,
        "alter table questions drop column retired; "
        "insert into questions values (11, 1, 'First', 'a', 'b', 'c', 'd', 'a', 1), "
        "(12, 1, 'Second', 'a', 'b', 'c', 'd', 'b', 2), (13, 1, 'Third', 'a', 'b', 'c', 'd', 'c', 3); "
        "insert into users (device_id) values ('device-A'); "
        "insert into game_states (user_id, quiz_id, score, questions_answered) values (1, 1, 4200, 1); "
        "insert into user_answers (game_state_id, user_id, question_id, correct) values (1, 1, 11, 1)");
    std::filesystem::copy_file(assetPath, copy);

    {
        test::FileSizeLimit full;
        ASSERT_TRUE(Database::open());
        EXPECT_FALSE(Database::questionsCanRetire());
        EXPECT_EQ(log.count("could not get questions.retired"), 1u) << log.joined();
        EXPECT_EQ(Quiz(1, true).questions.size(), 3u);
    }
    quit();

    log.clear();
    ASSERT_TRUE(Database::open());
    EXPECT_TRUE(Database::questionsCanRetire());
    EXPECT_EQ(log.count("could not"), 0u) << log.joined();
    EXPECT_EQ(
        text("select group_concat(id || ':' || question || ':' || correct_answer || ':' || difficulty || "
             "':' || retired, ' ') from questions"),
        "11:First:a:1:0 12:Second:b:2:0 13:Third:c:3:0");
    EXPECT_EQ(text("select score || '/' || questions_answered from game_states where quiz_id = 1"), "4200/1");
    EXPECT_EQ(number("select count(*) from user_answers where question_id = 11"), 1);
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
    sql("update questions set retired = 1 where id = 12");
    quit();
    ASSERT_TRUE(Database::open());
    EXPECT_EQ(number("select retired from questions where id = 12"), 1) << "upgraded once, not again";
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
    // The writable directory is gone (a removed mount): nothing can be copied or created there.
    std::filesystem::remove_all(writable);

    EXPECT_FALSE(Database::open());

    EXPECT_EQ(Database::getDatabase(), nullptr);
    EXPECT_EQ(log.count("Failed to open database: " + writable + "tarncupdb.db"), 1u) << log.joined();
    EXPECT_FALSE(Database::execute("select 1"));
}

// How a player's copy gets damaged: each row turns the copy of a first launch (with some progress
// in it) into what a tester found on a real data directory.
struct DamagedCopy
{
    const char* why;
    void (*damage)(const std::string& copy);
};

void PrintTo(const DamagedCopy& row, std::ostream* out)
{
    *out << row.why;
}

void overwrite(const std::string& path, const std::string& contents)
{
    std::filesystem::remove_all(path);
    std::ofstream(path, std::ios::binary) << contents;
}

class DamagedDatabaseTest : public StoreTest, public testing::WithParamInterface<DamagedCopy>
{
};

// Such a copy once left the game unusable at every launch, with log lines that named no file.
TEST_P(DamagedDatabaseTest, IsSetAsideOnceAndTheShippedDatabaseCopiedAgain)
{
    ASSERT_TRUE(Database::open());
    sql("insert into game_states (user_id, quiz_id, score) values (1, 3, 4200)");
    quit();
    const std::string copy = writable + "tarncupdb.db";
    const std::string damaged = [&]
    {
        GetParam().damage(copy);
        return std::filesystem::is_directory(copy) ? std::string() : readText(copy);
    }();
    overwrite(copy + ".corrupt", "an earlier aside copy");
    log.clear();

    ASSERT_TRUE(Database::open());

    EXPECT_EQ(number("select count(*) from quizzes"), 7);
    EXPECT_TRUE(Database::execute("insert into game_states (user_id, quiz_id, score) values (1, 1, 10)"));
    EXPECT_EQ(log.count("Database " + copy + " is damaged"), 1u) << log.joined();
    EXPECT_EQ(log.count("moved it to " + copy + ".corrupt.1"), 1u) << log.joined();
    EXPECT_EQ(log.count("error: "), 0u) << log.joined();
    EXPECT_EQ(readText(copy + ".corrupt"), "an earlier aside copy") << "an aside copy is never overwritten";
    if (!damaged.empty())
        EXPECT_EQ(readText(copy + ".corrupt.1"), damaged) << "the damaged file is kept as it was";
    else
        EXPECT_TRUE(std::filesystem::is_directory(copy + ".corrupt.1"));

    quit();
    log.clear();
    ASSERT_TRUE(Database::open());
    EXPECT_EQ(log.count("is damaged"), 0u) << "the fresh copy stays: " << log.joined();
    EXPECT_EQ(number("select score from game_states where quiz_id = 1"), 10);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Store, DamagedDatabaseTest, testing::Values(
    DamagedCopy{"random bytes", [](const std::string& copy) {
        std::string bytes(20000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        overwrite(copy, bytes);
    }},
    DamagedCopy{"truncated", [](const std::string& copy) {
        overwrite(copy, readText(copy).substr(0, 4096 + 1000));
    }},
    DamagedCopy{"pages overwritten after the header", [](const std::string& copy) {
        std::string bytes = readText(copy);
        for (std::size_t i = 4096; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(0xA5 ^ i);
        overwrite(copy, bytes);
    }},
    DamagedCopy{"an SQLite file without the game's tables", [](const std::string& copy) {
        std::filesystem::remove(copy);
        storetest::runSqlOn(copy, "create table notes (text); insert into notes values ('mine')");
    }},
    DamagedCopy{"a directory under the name", [](const std::string& copy) {
        std::filesystem::remove(copy);
        std::filesystem::create_directories(copy + "/inside");
    }}));
// clang-format on

// A copy the game only cannot write is not damaged: it is kept, and the player is told once.
TEST_F(DatabaseTest, AFullDiskKeepsTheDatabaseAndTellsThePlayerOnce)
{
    launch("device-A");
    sql("insert into game_states (user_id, quiz_id, score) values (1, 3, 4200)");
    auto& box = static_cast<engine::RecordingMessageBox&>(
        engine::installMessageBox(std::make_unique<engine::RecordingMessageBox>()));
    log.clear();
    {
        test::FileSizeLimit full;
        for (int i = 0; i < 5; ++i)
        {
            User::getInstance().username = "try " + std::to_string(i);
            User::save();
            EXPECT_FALSE(Database::execute("update game_states set score = score + 1"));
        }
    }
    EXPECT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(log.count("Database " + writable + "tarncupdb.db cannot be written"), 1u) << log.joined();
    EXPECT_EQ(log.count("error: "), 0u) << log.joined();
    EXPECT_EQ(log.lines().size(), 1u) << "one line instead of a dozen: " << log.joined();

    quit();
    ASSERT_TRUE(Database::open());
    EXPECT_FALSE(std::filesystem::exists(writable + "tarncupdb.db.corrupt"));
    EXPECT_EQ(number("select score from game_states where quiz_id = 3"), 4200);
}

// A first launch on a full disk left a 16 KB stub without a quiz, readable by everyone, and an empty
// carousel with no word to the player.
TEST_F(DatabaseTest, AFirstLaunchOnAFullDiskLeavesNoStubAndTellsThePlayer)
{
    auto& box = static_cast<engine::RecordingMessageBox&>(
        engine::installMessageBox(std::make_unique<engine::RecordingMessageBox>()));
    const std::string copy = writable + "tarncupdb.db";
    {
        test::FileSizeLimit full;
        EXPECT_FALSE(Database::open());
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_NE(box.shown()[0].message.find("the disk is full"), std::string::npos);
    EXPECT_TRUE(log.contains("could not be made")) << log.joined();

    quit();
    ASSERT_TRUE(Database::open()) << "the next launch, with room, copies";
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(copy).permissions() & perms::all,
              perms::owner_read | perms::owner_write);

    // A copy an older version left readable by everyone is the player's alone from the next open.
    quit();
    std::filesystem::permissions(
        copy, perms::group_read | perms::others_read, std::filesystem::perm_options::add);
    ASSERT_TRUE(Database::open());
    EXPECT_EQ(std::filesystem::status(copy).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
}

// A second copy of the game, or a tool looking at the file, holds its lock for a moment; the
// game waits for it instead of failing at once.
TEST_F(DatabaseTest, StatementsWaitForAnotherConnectionsLock)
{
    ASSERT_TRUE(Database::open());
    EXPECT_GE(number("pragma busy_timeout"), 1000);
}

// A launch killed mid-copy used to leave a truncated file that exists() accepted on every later launch.
TEST_F(DatabaseTest, ACopyKilledHalfwayIsNeverTakenForTheDatabase)
{
    const std::string asset = readText(assetPath);
    const std::string copy = writable + "tarncupdb.db";
    const std::string stale = engine::temporaryPrefixFor(copy) + "k1ll3d";
    std::ofstream(stale, std::ios::binary) << asset.substr(0, asset.size() / 2);

    EXPECT_FALSE(Database::exists());
    ASSERT_TRUE(Database::open());

    EXPECT_EQ(readText(copy), asset);
    EXPECT_EQ(number("select count(*) from quizzes"), 7);
    EXPECT_FALSE(std::filesystem::exists(stale)) << "the killed copy's temporary is cleared";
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

} // namespace
