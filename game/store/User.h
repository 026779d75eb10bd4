#pragma once

#include <string>

// The player of this device: one row of `users`, found by the device identifier the Android side
// gives at every launch. Its `id` keys the player's progress (GameState) and its Facebook identity
// ranks the player among friends on the quiz server.
//
// There is one instance per process (GameApplication::getUser() hands out the same object), created
// and loaded on first use and never destroyed. Callers change the fields directly and then call
// save(), which writes the row and reloads the instance. Statement failures are logged as
// "error: %s" and otherwise ignored: the reload then shows what the database holds.
//
// `fb_access_token` is a credential. In memory it is the plain token; in its column it is kept
// protected (TokenVault), and it is never written to the log.
class User final
{
public:
    // The instance; on first call it starts with id 0 and empty strings and calls load().
    static User& getInstance();

    // Refreshes the instance from `users`: from this device's row when the instance has a
    // device_id that has a row, otherwise from the last row in storage order (the first launch
    // reads whatever the shipped or earlier database holds). With no row the fields stay as they are.
    void load();

    // Writes the instance to this device's row: updates facebook_id, fb_access_token and username of
    // the row whose device_id is the instance's when userExists(), else inserts a new row. Then
    // reloads the instance, also after a failure.
    static void save();
    // Whether a row exists whose device_id equals the setting "deviceId" ("" when unset).
    [[nodiscard]] static bool userExists();
    // When the Facebook plug-in reports a login, copies its current access token into this device's
    // row and reloads; a row that already holds that token sealed is not written. While logged out it
    // changes nothing and does not reload. The caller reads both from the plug-in, so the store
    // depends on nothing above it.
    static void updateFbToken(bool loggedIn, const std::string& accessToken);

    // Test-only: forgets the instance so that the next getInstance() loads a fresh one from the
    // database of the test in progress.
    static void resetForTests();

    int id = 0;
    std::string device_id;
    std::string fb_access_token;
    std::string username;
    std::string facebook_id;

private:
    User() = default;
};
