#pragma once

// The keys of the settings file that more than one room reads or writes, in one place: the layers
// above take them from here (Globals names them for the app and the platforms). Keys only one class
// uses stay beside it (ReleaseClock's, the scenes' scheduler keys).
namespace SettingsKeys
{
// The device identifier the Java side gave at the first launch; the player's row is found by it.
inline constexpr const char* kDeviceId = "deviceId";
// Where a deployment may store its own addresses (below the command line and the environment, above
// the build's defaults).
inline constexpr const char* kServerUrl = "server_url";
inline constexpr const char* kShareLinkUrl = "share_link_url";
inline constexpr const char* kShareImageUrl = "share_image_url";
} // namespace SettingsKeys
