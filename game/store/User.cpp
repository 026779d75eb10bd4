#include "game/store/User.h"

#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/store/Database.h"
#include "game/store/SettingsKeys.h"
#include "game/store/TokenVault.h"

#include <memory>

namespace
{
std::unique_ptr<User>& instanceSlot()
{
    static std::unique_ptr<User> instance;
    return instance;
}

// Reads every row of `rows` into `user`; the last row wins. True when there was a row.
bool readRows(Statement& rows, User& user)
{
    bool any = false;
    while (rows.next())
    {
        any = true;
        user.id = rows.intColumn(0);
        user.username = rows.textColumn(1);
        user.facebook_id = rows.textColumn(2);
        user.fb_access_token = TokenVault::reveal(rows.textColumn(3));
        user.device_id = rows.textColumn(4);
    }
    return any;
}
// Whether the row of `deviceId` already holds `token` sealed. The stage selection copies the token
// on every open, and the plug-in's token rarely changes: rewriting an unchanged row would commit (and
// sync) inside the touch that opens the screen. A plain value from an older version is not "held":
// it is sealed by the next write.
bool rowHoldsToken(const std::string& deviceId, const std::string& token)
{
    Statement rows = Database::query("select fb_access_token from users where device_id = ?");
    rows.bindText(1, deviceId);
    if (!rows.next())
        return false;
    const std::string stored = rows.textColumn(0);
    if (token.empty())
        return stored.empty();
    return TokenVault::isProtected(stored) && TokenVault::reveal(stored) == token;
}
} // namespace

User& User::getInstance()
{
    std::unique_ptr<User>& instance = instanceSlot();
    if (!instance)
    {
        instance.reset(new User());
        instance->load();
    }
    return *instance;
}

void User::load()
{
    // This device's own row first. Reading only the last row would hand a player who returns to an
    // earlier device identifier the progress and Facebook identity of whichever row came last.
    if (!device_id.empty())
    {
        // The key is bound without a copy, and reading the row rewrites device_id: bind a copy that
        // outlives the statement, or the next step compares against freed memory.
        const std::string key = device_id;
        Statement own = Database::query(
            "select id, username, facebook_id, fb_access_token, device_id from users where device_id = ?");
        own.bindText(1, key);
        if (readRows(own, *this))
            return;
    }
    Statement all =
        Database::query("select id, username, facebook_id, fb_access_token, device_id from users");
    readRows(all, *this);
}

void User::save()
{
    User& user = getInstance();
    const std::string storedToken = TokenVault::protect(user.fb_access_token);
    if (userExists())
    {
        Statement update = Database::query(
            "update users set facebook_id = ?, fb_access_token = ?, username = ? where device_id = ?");
        update.bindText(1, user.facebook_id);
        update.bindText(2, storedToken);
        update.bindText(3, user.username);
        update.bindText(4, user.device_id);
        (void)update.run();
    }
    else
    {
        Statement insert = Database::query(
            "insert into users (device_id, facebook_id, fb_access_token, username) values (?, ?, ?, ?)");
        insert.bindText(1, user.device_id);
        insert.bindText(2, user.facebook_id);
        insert.bindText(3, storedToken);
        insert.bindText(4, user.username);
        (void)insert.run();
    }
    user.load();
}

bool User::userExists()
{
    const std::string deviceId = engine::settings().getStringForKey(SettingsKeys::kDeviceId, "");
    Statement rows = Database::query("select id from users where device_id = ?");
    rows.bindText(1, deviceId);
    return rows.next();
}

void User::updateFbToken(bool loggedIn, const std::string& accessToken)
{
    if (!loggedIn)
        return;
    User& user = getInstance();
    if (userExists() && !rowHoldsToken(user.device_id, accessToken))
    {
        const std::string storedToken = TokenVault::protect(accessToken);
        Statement update = Database::query("update users set fb_access_token = ? where device_id = ?");
        update.bindText(1, storedToken);
        update.bindText(2, user.device_id);
        (void)update.run();
    }
    user.load();
}

void User::resetForTests()
{
    instanceSlot().reset();
}
