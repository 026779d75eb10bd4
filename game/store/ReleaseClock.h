#pragma once

#include "engine/base/Clock.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The time that release dates are held against. A player can set the device's clock forward and
// open next month's shootout; they cannot set the quiz server's clock, nor the time since the device
// booted. A server (or a proxy in front of it) can be wrong too, either way, and must not open or
// close a release for the player. So once the server has answered, the time is the earlier of its
// Date carried forward by the time since boot and the device's clock: neither alone winds a release
// forward. A Date from before this build was made is not taken at all. Before any answer, or after
// the device restarted (the time since boot starts again, so the carried time is lost), the device
// clock is all there is, as it was before this rule.
//
// A shootout stays released once this device has seen it released while a server time was in force,
// and so does one the player has begun: a clock that goes back later (a server behind, a new boot)
// never locks a quiz that was open.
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
    // Whether a quiz released at `releasedAt` is released: by now(), or because one as late was
    // seen released by a server-backed now() before (which this call records).
    [[nodiscard]] static bool isReleased(std::int64_t releasedAt);
    // The latest release time seen released while a server time was in force; 0 when none.
    [[nodiscard]] static std::int64_t releasedUpTo();
    // Takes the Date header of an answer from the quiz server. The settings are written only when it
    // moves the carried time by more than a second or starts a new boot, not at every answer.
    // False when the text is not an HTTP date, is a date from before this build, or the device
    // gives no time since boot.
    static bool noteServerDate(const std::string& httpDate);

    // An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") in seconds since 1970 UTC.
    [[nodiscard]] static std::optional<std::int64_t> parseHttpDate(const std::string& text);
    // The anchor kept in the settings, if one parses.
    [[nodiscard]] static std::optional<Anchor> storedAnchor();

    static constexpr const char* kSettingsKey = "releaseClockAnchor";
    static constexpr const char* kReleasedUpToKey = "releaseClockReleasedUpTo";
    // 2026-12-01 00:00:00 UTC, before this build was made: no honest server answers with a date
    // before it. Moved on with each release.
    static constexpr std::int64_t kBuildSeconds = 1'796'083'200;
};
