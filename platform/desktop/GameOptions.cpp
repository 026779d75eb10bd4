/*
 * Binds the command-line flags to a GameOptions and then turns the parsed text into a checked
 * PluginChoice. addGameOptions() must run before the command line is parsed, and
 * pluginChoiceFrom() after it, when the fields hold their final values. The parser rejects unknown
 * backend names by itself, while the profile's id and name are checked only in the second step.
 */
#include "platform/desktop/GameOptions.h"

#include "engine/base/Text.h"

#include <CLI/CLI.hpp>

namespace
{
// Profile ids end up inside the development token ("dev.<id>.<hex>") and in the share log, so they
// are kept to characters that need no escaping anywhere.
bool isProfileId(const std::string& id)
{
    // The limit of 64 counts bytes, which equal characters here because just single-byte ones
    // pass. "dev-1001" is accepted; "a.b" is not, as a dot would blur the token's dot-separated
    // fields.
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    return true;
}
} // namespace

// CLI11 keeps references to the fields, so `options` must outlive the parsing of `app`. An
// environment variable is used only when its flag is absent from the command line.
void addGameOptions(CLI::App& app, GameOptions& options)
{
    app.add_option("--server-url", options.urls.serverUrl, "Quiz API base URL, ending in /api/v1/quiz/")
        ->envname("TARNCUP_SERVER_URL");
    app.add_flag("--allow-insecure",
                 options.urls.allowInsecure,
                 "Accept a quiz server URL of plain http to a host other than this machine (the "
                 "Facebook token then travels unencrypted)")
        ->envname("TARNCUP_ALLOW_INSECURE");
    app.add_option(
           "--share-link-url", options.urls.shareLinkUrl, "The game's web page, linked from shared results")
        ->envname("TARNCUP_SHARE_LINK_URL");
    app.add_option("--share-image-url",
                   options.urls.shareImageUrl,
                   "Address of the picture shown with shared results")
        ->envname("TARNCUP_SHARE_IMAGE_URL");
    app.add_option("--ads", options.ads, "Rewarded-video backend: none or house")
        ->check(CLI::IsMember({"none", "house"}))
        ->capture_default_str();
    app.add_option("--facebook", options.facebook, "Facebook backend: none or dev")
        ->check(CLI::IsMember({"none", "dev"}))
        ->capture_default_str();
    app.add_option("--fb-user-id", options.profile.userId, "User id of the development Facebook profile")
        ->capture_default_str();
    app.add_option(
           "--fb-first-name", options.profile.firstName, "First name of the development Facebook profile")
        ->capture_default_str();
}

PluginChoice pluginChoiceFrom(const GameOptions& options, std::string& error)
{
    // Cleared first and then appended to, one line per problem, so the user sees all mistakes at
    // once.
    error.clear();
    PluginChoice choice;
    choice.profile = options.profile;
    if (auto ads = PluginChoice::parseAds(options.ads))
        choice.ads = *ads;
    else
        error += "--ads must be none or house\n";
    if (auto facebook = PluginChoice::parseFacebook(options.facebook))
        choice.facebook = *facebook;
    else
        error += "--facebook must be none or dev\n";
    if (!isProfileId(options.profile.userId))
        error += "--fb-user-id must be 1 to 64 letters, digits, '-' or '_'\n";
    // Characters, not bytes: "Tomás" is five. A name that is not UTF-8 has no characters to count.
    const std::optional<std::size_t> nameLength = engine::utf8Length(options.profile.firstName);
    if (!nameLength || *nameLength < 1 || *nameLength > 64)
        error += "--fb-first-name must be 1 to 64 characters of UTF-8 text\n";
    // Returned even when something was wrong, with the default kept for a backend name that did
    // not parse; callers must look at `error` before using it.
    return choice;
}
