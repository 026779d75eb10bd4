#pragma once

#include "game/store/SettingsKeys.h"

#include <optional>
#include <string>

// The game's constants, and the three addresses that are settings rather than constants: the quiz
// API base URL and the two addresses a shared result points at.
namespace Globals
{
// Seconds in the background after which an open quiz is abandoned.
constexpr int BACKGROUND_TIMEOUT = 10;
constexpr int QUESTION_TIMER_SECONDS = 30;
// Questions in each half of a shootout quiz.
constexpr int Q_PER_ROUND_RIDIZORO = 8;
constexpr int BASE_SCORE = 300000;
constexpr int BASE_DIVIDER = 75000;
inline constexpr const char* GENERAL_CLICK_1 = "sounds/general_click.mp3";
inline constexpr const char* GENERAL_CLICK_2 = "sounds/general_click_2.mp3";

// Every quiz API address ends in this path; the server's routes hang below it.
inline constexpr const char* kQuizApiPath = "/api/v1/quiz/";

// Settings keys (SettingsKeys): the device identifier, and where a deployment may store its own
// addresses (below the command line and the environment, above the build's defaults).
inline constexpr const char* kDeviceIdKey = SettingsKeys::kDeviceId;
inline constexpr const char* kServerUrlKey = SettingsKeys::kServerUrl;
inline constexpr const char* kShareLinkUrlKey = SettingsKeys::kShareLinkUrl;
inline constexpr const char* kShareImageUrlKey = SettingsKeys::kShareImageUrl;

// The quiz API base URL, e.g. "http://127.0.0.1:8642/api/v1/quiz/". Taken, first match wins, from
// the override set by configureUrls(), the settings key "server_url", the build default
// TARNCUP_DEFAULT_SERVER_URL.
[[nodiscard]] std::string BASE_URL();
// The game's web page, a bare site address ("https://quiz.tarncup.example").
[[nodiscard]] std::string SHARE_LINK_URL();
// A public address of the game's icon picture, shown beside a shared result.
[[nodiscard]] std::string SHARE_IMAGE_URL();

// The validation rules, as pure functions: nullopt when the value is acceptable, else the reason.
// A base URL is http or https with a host and a path ending in "/api/v1/quiz/"; a share link is
// http or https with a host and no path beyond "/"; a share image is http or https with a host.
[[nodiscard]] std::optional<std::string> checkBaseUrl(const std::string& url);
[[nodiscard]] std::optional<std::string> checkShareLinkUrl(const std::string& url);
[[nodiscard]] std::optional<std::string> checkShareImageUrl(const std::string& url);

// The start-up choice of addresses. An empty field leaves the next source in charge.
struct UrlOverrides
{
    std::string serverUrl;
    std::string shareLinkUrl;
    std::string shareImageUrl;
    // Plain http to a host other than this machine is refused unless this is set: the upload and the
    // leaderboard carry the player's Facebook token and device id.
    bool allowInsecure = false;
};

// Installs `overrides` for the rest of the run, then checks the three effective addresses (so a
// bad value in the settings is caught as well), including the quiz server's plain http to another
// host unless `allowInsecure`. Returns "" when all are valid, else one message
// per bad address, each naming where the value came from; the overrides are installed either way.
[[nodiscard]] std::string configureUrls(const UrlOverrides& overrides);
} // namespace Globals
