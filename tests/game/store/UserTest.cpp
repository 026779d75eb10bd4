/*
 * Checks how the player's row is stored, found again and reloaded, and how the Facebook token is
 * kept sealed in it. A typical test calls launch(), changes the single User instance, saves, and
 * compares the instance with what a direct query of the users table returns. Rows are found by
 * device identifier, and a save ends by reading the row back, so values in memory that were not
 * stored disappear. quit() followed by another launch() or Database::open() makes the next
 * getInstance() load from disk. The later tests damage, expose or remove the vault's key file and
 * check that the token is then dropped and not written in the clear.
 */
#include "game/store/User.h"

#include "StoreFixture.h"
#include "game/store/TokenVault.h"

#include <ostream>
#include <sys/stat.h>

using storetest::readText;
using storetest::StoreTest;

namespace
{

using UserTest = StoreTest;

TEST_F(UserTest, FirstLaunchInsertsThePlayerAndTakesTheAssignedId)
{
    ASSERT_TRUE(Database::open());
    User& user = User::getInstance();
    // An id of 0 means the player has no row yet; the first save replaces it with the one the
    // database assigns.
    EXPECT_EQ(user.id, 0);
    EXPECT_EQ(user.device_id, "");
    EXPECT_EQ(user.facebook_id, "");

    // The setting and the field must agree: userExists() below looks the row up by the setting,
    // while the save uses the field.
    engine::settings().setStringForKey("deviceId", "device-A");
    user.device_id = "device-A";
    User::save();

    EXPECT_EQ(number("select count(*) from users"), 1);
    EXPECT_GT(user.id, 0);
    EXPECT_EQ(user.id, number("select id from users where device_id = 'device-A'"));
    EXPECT_TRUE(User::userExists());
}

TEST_F(UserTest, LaterLaunchesUpdateTheSameRow)
{
    launch("device-A");
    const int firstId = User::getInstance().id;
    User::getInstance().facebook_id = "10001";
    User::save();
    quit();

    // This launch sets only device_id before it saves, so the Facebook id survives only if
    // getInstance() loaded the existing row first.
    launch("device-A");

    EXPECT_EQ(number("select count(*) from users"), 1);
    EXPECT_EQ(User::getInstance().id, firstId);
    EXPECT_EQ(User::getInstance().facebook_id, "10001");
}

// The identifier is the key of the row, so a save under a new one inserts a second row and leaves
// the first in place.
TEST_F(UserTest, AChangedDeviceIdentifierMovesThePlayerToANewRow)
{
    launch("device-A");
    const int oldId = User::getInstance().id;
    quit();

    launch("device-B");

    EXPECT_EQ(number("select count(*) from users"), 2);
    EXPECT_NE(User::getInstance().id, oldId);
    EXPECT_EQ(User::getInstance().id, number("select id from users where device_id = 'device-B'"));
    EXPECT_EQ(User::getInstance().device_id, "device-B");
}

// Reading only the last row handed a player who went back to an earlier identifier the other row.
TEST_F(UserTest, ReturningToAnEarlierIdentifierFindsThatIdentifiersRow)
{
    launch("device-A");
    const int idA = User::getInstance().id;
    quit();
    launch("device-B");
    quit();

    launch("device-A");

    EXPECT_EQ(number("select count(*) from users"), 2);
    EXPECT_EQ(User::getInstance().id, idA);
    EXPECT_EQ(User::getInstance().device_id, "device-A");
}

// The reload wrote device_id while the statement still read the bound key from it: a device
// identifier too long for the string's inline buffer (an Android ID has 16 hex digits) was freed
// under the running query as soon as its row was read.
TEST_F(UserTest, ReloadingWithALongDeviceIdentifierFindsItsOwnRow)
{
    // libstdc++ keeps up to 15 characters inside the string object, so these 16 just force a heap
    // buffer. The other two rows are saved before and after this one, so neither the first nor the
    // last row of the table is the right answer.
    const std::string androidId = "9774d56d682e549c";
    launch(androidId + "-earlier-row");
    quit();
    launch(androidId);
    const int ownId = User::getInstance().id;
    quit();
    launch(androidId + "-later-row");
    quit();

    launch(androidId);
    User::getInstance().facebook_id = "10001";
    User::save();

    EXPECT_EQ(number("select count(*) from users"), 3);
    EXPECT_EQ(User::getInstance().id, ownId);
    EXPECT_EQ(User::getInstance().device_id, androidId);
    EXPECT_EQ(User::getInstance().facebook_id, "10001");
}

// The lookup takes its identifier from the setting and not from the loaded instance, which still
// says device-A throughout. With no setting at all the answer is false.
TEST_F(UserTest, UserExistsFollowsTheDeviceIdSetting)
{
    launch("device-A");
    EXPECT_TRUE(User::userExists());
    engine::settings().setStringForKey("deviceId", "someone-else");
    EXPECT_FALSE(User::userExists());
    engine::settings().removeKey("deviceId");
    EXPECT_FALSE(User::userExists());
}

// One value to store, with a short reason that serves as the name of the case.
struct StoredTexts
{
    const char* why;
    const char* text;
};

// Names the row in test listings (and so in CTest's test names).
void PrintTo(const StoredTexts& row, std::ostream* out)
{
    *out << row.why;
}

class UserTextTest : public StoreTest, public testing::WithParamInterface<StoredTexts>
{
};

TEST_P(UserTextTest, NameFacebookIdAndTokenAreStoredAndReadBackUnchanged)
{
    // The suffixes make the three columns differ, so a value bound to the wrong column would show
    // up.
    const std::string value = GetParam().text;
    launch("device-A");
    User& user = User::getInstance();
    user.username = value;
    user.facebook_id = value + "-id";
    user.fb_access_token = value + "-token";
    User::save();
    quit();

    // Opens the database without launch(), because launch() would save again and the values could
    // then come from that save.
    ASSERT_TRUE(Database::open());
    User& reloaded = User::getInstance();

    EXPECT_EQ(reloaded.username, value);
    EXPECT_EQ(reloaded.facebook_id, value + "-id");
    EXPECT_EQ(reloaded.fb_access_token, value + "-token");
    // The username is stored exactly as given, unlike the token, so the raw column can be compared
    // directly.
    EXPECT_EQ(text("select username from users"), value);
    // The catalogue has five stages and two shootout quizzes, hence 7.
    EXPECT_EQ(number("select count(*) from quizzes"), 7) << "bound text is data, never SQL";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, UserTextTest, testing::Values(
    StoredTexts{"apostrophe", "O'Neill's"},
    StoredTexts{"double quote", "the \"boss\""},
    StoredTexts{"SQL-looking", "x'); delete from users; --"},
    StoredTexts{"SQL-looking, dropping a table", "x'; drop table quizzes; --"},
    StoredTexts{"non-ASCII", "Müller Ødegaard 李"}));
// clang-format on

// A failing statement is logged and the save still reloads, so the instance shows what the
// database holds rather than what was never written.
TEST_F(UserTest, AFailedSaveStillReloadsWhatTheDatabaseHolds)
{
    launch("device-A");
    User& user = User::getInstance();
    user.facebook_id = "10001";
    User::save();
    // From here on each update of a users row aborts with the message 'refused', while reads still
    // work. That makes the save fail but lets the reload after it succeed.
    sql("create trigger refuse before update on users begin select raise(abort, 'refused'); end");
    log.clear();

    user.facebook_id = "20002";
    user.username = "never written";
    User::save();

    EXPECT_EQ(log.count("error: refused"), 1u) << log.joined();
    // Both edits are gone: the instance has gone back to the last values that reached the row.
    EXPECT_EQ(user.facebook_id, "10001");
    EXPECT_EQ(user.username, "");
    EXPECT_EQ(user.device_id, "device-A");
    EXPECT_NE(user.id, 0);
}

TEST_F(UserTest, UpdateFbTokenWhileLoggedOutChangesNothingAndDoesNotReload)
{
    launch("device-A");
    User& user = User::getInstance();
    // This name is never saved, so it serves as a probe: a reload would replace it with the row's
    // empty name.
    user.username = "kept in memory";

    User::updateFbToken(false, "unused");

    EXPECT_EQ(user.username, "kept in memory");
    EXPECT_EQ(user.fb_access_token, "");
    EXPECT_EQ(text("select fb_access_token from users"), "");
}

TEST_F(UserTest, UpdateFbTokenWhileLoggedInStoresThePluginsTokenAndReloads)
{
    launch("device-A");
    User& user = User::getInstance();
    // The same probe the other way round: it must be gone afterwards, which shows that the row was
    // read back.
    user.username = "not saved";

    User::updateFbToken(true, "EAAB-fresh-token");

    EXPECT_EQ(user.fb_access_token, "EAAB-fresh-token");
    EXPECT_EQ(user.username, "");
    EXPECT_TRUE(TokenVault::isProtected(text("select fb_access_token from users")));
}

// The stage selection copies the token on every open; an unchanged token must not rewrite (and
// sync) the row inside that touch, while a new one, or a plain one from an older version, must.
TEST_F(UserTest, UpdateFbTokenWritesTheRowOnlyWhenItDoesNotHoldTheTokenSealed)
{
    struct Case
    {
        const char* what;
        // Holds a quoted SQL literal, quotes included, because it is pasted straight into the
        // update statement below.
        std::string stored; // SQL for the stored value
        const char* token;
        int writes;
    };
    launch("device-A");
    const std::string sealed = "'" + TokenVault::protect("EAAB-same") + "'";
    // A write is due when the token differs or when the row holds it unsealed. An empty token over
    // an empty row counts as unchanged, so it costs no write.
    const Case cases[] = {
        {"the same token, sealed", sealed, "EAAB-same", 0},
        {"a new token", sealed, "EAAB-new", 1},
        {"the same token, plain from an older version", "'EAAB-same'", "EAAB-same", 1},
        {"a token after a logout", "''", "EAAB-same", 1},
        {"an empty token over an empty row", "''", "", 0},
    };
    for (const Case& c : cases)
    {
        sql("update users set fb_access_token = " + c.stored);
        User& user = User::getInstance();
        user.username = "not saved";
        // sqlite3_total_changes() counts rows changed since the connection opened. Taking it after
        // the setup update keeps that update out of the difference, which leaves just the rows
        // that updateFbToken() wrote.
        const int before = sqlite3_total_changes(Database::getDatabase());

        User::updateFbToken(true, c.token);

        EXPECT_EQ(sqlite3_total_changes(Database::getDatabase()) - before, c.writes) << c.what;
        EXPECT_EQ(user.fb_access_token, c.token) << c.what;
        EXPECT_EQ(user.username, "") << c.what << ": the row is read back either way";
        const std::string stored = text("select fb_access_token from users");
        EXPECT_EQ(TokenVault::reveal(stored), c.token) << c.what;
        // An empty token is stored as plain empty text and is not sealed; anything else must carry
        // the vault's prefix.
        EXPECT_TRUE(stored.empty() || TokenVault::isProtected(stored)) << c.what;
    }
}

TEST_F(UserTest, LoggingOutClearsTheTokenAndFacebookIdInTheRow)
{
    launch("device-A");
    User& user = User::getInstance();
    user.facebook_id = "10001";
    user.fb_access_token = "EAAB-token";
    User::save();

    // Logging out is an ordinary save with both fields emptied. The columns must end up as empty
    // text, so that no sealed value remains.
    user.facebook_id = "";
    user.fb_access_token = "";
    User::save();

    EXPECT_EQ(text("select facebook_id from users"), "");
    EXPECT_EQ(text("select fb_access_token from users"), "");
    EXPECT_EQ(user.fb_access_token, "");
}

// ---- The token at rest ----

constexpr const char* kToken = "EAABsbCS1iHgBAKZCZBZCQ7secret-token";

TEST_F(UserTest, TheDatabaseFileHoldsNoPlainTokenAfterASave)
{
    launch("device-A");
    User& user = User::getInstance();
    user.fb_access_token = kToken;
    User::save();

    EXPECT_EQ(user.fb_access_token, kToken);
    const std::string stored = text("select fb_access_token from users");
    // rfind() with position 0 can match only at the very start, so this asks whether the value
    // begins with the prefix.
    EXPECT_EQ(stored.rfind(TokenVault::kProtectedPrefix, 0), 0u) << stored;
    quit(); // everything is on disk
    // Searches the raw bytes of the file, so a copy of the token outside the live row would be
    // found too.
    EXPECT_EQ(readText(writable + "tarncupdb.db").find(kToken), std::string::npos);
    EXPECT_EQ(log.joined().find(kToken), std::string::npos) << log.joined();

    struct stat keyFile
    {
    };
    ASSERT_EQ(::stat(TokenVault::keyPath().c_str(), &keyFile), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 lets only the owner read
    // and write the key.
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u);
    EXPECT_EQ(keyFile.st_size, 32);
}

TEST_F(UserTest, EachSaveSealsTheTokenAfreshUnderTheSameKey)
{
    launch("device-A");
    User& user = User::getInstance();
    user.fb_access_token = kToken;
    User::save();
    const std::string first = text("select fb_access_token from users");
    const std::string key = readText(TokenVault::keyPath());
    // Nothing has changed since the last save, so any difference in the stored text comes from the
    // sealing alone.
    User::save();
    const std::string second = text("select fb_access_token from users");

    EXPECT_NE(first, second); // a fresh nonce every time
    EXPECT_EQ(readText(TokenVault::keyPath()), key);
    EXPECT_EQ(TokenVault::reveal(first), kToken);
    EXPECT_EQ(TokenVault::reveal(second), kToken);
}

TEST_F(UserTest, APlainTokenFromAnOlderDatabaseIsReadAndProtectedAtTheNextSave)
{
    launch("device-A");
    // Writes past User and the vault to get the unsealed value an older row would hold.
    sql("update users set fb_access_token = 'EAAB-plain-old' where device_id = 'device-A'");
    quit();

    // The load inside launch() accepts the plain value, and the save that follows it seals the
    // row.
    launch("device-A");

    EXPECT_EQ(User::getInstance().fb_access_token, "EAAB-plain-old");
    const std::string stored = text("select fb_access_token from users");
    EXPECT_TRUE(TokenVault::isProtected(stored)) << stored;
    EXPECT_EQ(TokenVault::reveal(stored), "EAAB-plain-old");
    quit();
    // Nor does the old plain value linger in the file's free space.
    EXPECT_EQ(readText(writable + "tarncupdb.db").find("EAAB-plain-old"), std::string::npos);
}

TEST_F(UserTest, ATokenWhoseKeyIsLostReadsAsEmptyWithoutLoggingIt)
{
    launch("device-A");
    User::getInstance().fb_access_token = kToken;
    User::save();
    quit();
    // The row still holds the sealed token, but nothing can open it now. The rest of the row must
    // load as usual.
    std::filesystem::remove(TokenVault::keyPath());

    ASSERT_TRUE(Database::open());
    const User& user = User::getInstance();

    EXPECT_EQ(user.fb_access_token, "");
    EXPECT_EQ(user.device_id, "device-A");
    EXPECT_GE(log.count("fb_access_token"), 1u) << log.joined();
    EXPECT_EQ(log.joined().find(kToken), std::string::npos);
}

TEST_F(UserTest, WithoutAKeyTheTokenIsNotStoredRatherThanStoredInTheClear)
{
    launch("device-A");
    // Something that is not a key file sits where the key belongs and cannot be replaced.
    std::filesystem::create_directories(TokenVault::keyPath() + "/occupied");
    User& user = User::getInstance();
    user.facebook_id = "10001";
    user.fb_access_token = kToken;

    User::save();

    EXPECT_EQ(text("select fb_access_token from users"), "");
    // The Facebook id does arrive, so the save itself went through and only the token was held
    // back.
    EXPECT_EQ(text("select facebook_id from users"), "10001");
    EXPECT_GE(log.count("fb_access_token not stored"), 1u) << log.joined();
    EXPECT_EQ(log.joined().find(kToken), std::string::npos);
}

TEST_F(UserTest, ADamagedKeyFileIsReplacedAndTheNewKeyWorks)
{
    // Five bytes where a key has 32. protect() has to notice this and write a new key before it
    // can seal.
    std::ofstream(TokenVault::keyPath(), std::ios::binary) << "short";
    const std::string sealed = TokenVault::protect(kToken);

    EXPECT_EQ(readText(TokenVault::keyPath()).size(), 32u);
    EXPECT_EQ(TokenVault::reveal(sealed), kToken);
    EXPECT_EQ(TokenVault::reveal(std::string(TokenVault::kProtectedPrefix) + "not base64 at all"), "");
    // This is valid base64 but decodes to just three bytes, so the length has to be checked after
    // decoding as well.
    EXPECT_EQ(TokenVault::reveal(std::string(TokenVault::kProtectedPrefix) + "AAAA"), "");
    // Nothing after the prefix once handed the decoder a null buffer (the sanitizer build stopped).
    EXPECT_EQ(TokenVault::reveal(TokenVault::kProtectedPrefix), "");
}

// Others could have read the key (and with it the sealed token) or put a key of their own there.
TEST_F(UserTest, AKeyOpenToOtherUsersIsReplacedAndTheTokenSealedUnderItDropped)
{
    launch("device-A");
    User::getInstance().fb_access_token = kToken;
    User::save();
    quit();
    const std::string oldKey = readText(TokenVault::keyPath());
    // Makes the key readable and writable for everyone while no connection is open. The next load
    // is the first to see it.
    ASSERT_EQ(::chmod(TokenVault::keyPath().c_str(), 0666), 0);

    ASSERT_TRUE(Database::open());
    User& user = User::getInstance();
    EXPECT_EQ(user.fb_access_token, "") << "the player logs in to Facebook again";
    EXPECT_EQ(log.count("open to other users"), 1u) << log.joined();
    struct stat keyFile
    {
    };
    // No save has happened since the reopening, so reading the token was enough to replace the key
    // and restore its permissions.
    ASSERT_EQ(::stat(TokenVault::keyPath().c_str(), &keyFile), 0);
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u);
    EXPECT_NE(readText(TokenVault::keyPath()), oldKey);

    // Sealing works at once under the replacement key, so the player needs only a new login.
    user.fb_access_token = "EAAB-new-login";
    User::save();
    EXPECT_EQ(TokenVault::reveal(text("select fb_access_token from users")), "EAAB-new-login");
    EXPECT_EQ(log.joined().find(kToken), std::string::npos);
}

} // namespace
