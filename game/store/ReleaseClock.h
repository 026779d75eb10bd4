#pragma once

#include "engine/base/Clock.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The time that release dates are held against. A player can set the device's clock forward and
// open next month's shootout; they cannot set the quiz server's clock, nor the time since the device
// booted. So once the server has answered, its Date carried forward by the time since boot is the
// time. Before any answer, or after the device restarted (the time since boot starts again, so the
// carried time is lost), the device clock is all there is, as it was before this rule.
class ReleaseClock final
{
public:
    // A server time and where the device was in its boot when it arrived.
    struct Anchor
    {
        std::int64_t serverSeconds = 0;
        double bootSeconds = 0.0;
        std::string bootId;
    };

    // The rule: `anchor` carried forward while `boot` is the boot it was taken in, else `deviceNow`.
    [[nodiscard]] static std::int64_t
    trustedNow(const std::optional<Anchor>& anchor, std::time_t deviceNow, const engine::BootTime& boot);
    // The time by the rule, from the anchor kept in the settings and the engine clock.
    [[nodiscard]] static std::int64_t now();
    // Takes the Date header of an answer from the quiz server. The settings are written only when it
    // moves the carried time by more than a second or starts a new boot, not at every answer.
    // False when the text is not an HTTP date or the device gives no time since boot.
    static bool noteServerDate(const std::string& httpDate);

    // An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") in seconds since 1970 UTC.
    [[nodiscard]] static std::optional<std::int64_t> parseHttpDate(const std::string& text);
    // The anchor kept in the settings, if one parses.
    [[nodiscard]] static std::optional<Anchor> storedAnchor();

    static constexpr const char* kSettingsKey = "releaseClockAnchor";
};
