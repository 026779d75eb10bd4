/*
 * Decides whether a release time has passed by combining the last noted server date with the
 * device clock. A valid HTTP date is stored as an anchor: server seconds, seconds since boot and
 * boot id. Later readings carry that anchor forward by the time elapsed since boot, as long as the
 * boot is the same, and otherwise use the device clock. A second setting holds the highest release
 * confirmed under such an anchor, and is consulted before either clock.
 */
#include "game/store/ReleaseClock.h"

#include "engine/base/Log.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{
// Days from 1970-01-01 to the given civil date (proleptic Gregorian), without the C library's
// local time zone.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the year's end.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the era is 4 and the day of era 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool inCurrentBoot(const ReleaseClock::Anchor& anchor, const engine::BootTime& boot);

// The anchor's server time carried forward to `boot`, which must be the anchor's boot.
std::int64_t carriedServerTime(const ReleaseClock::Anchor& anchor, const engine::BootTime& boot)
{
    return anchor.serverSeconds +
           static_cast<std::int64_t>(std::floor(std::max(0.0, boot.secondsSinceBoot - anchor.bootSeconds)));
}

// Two empty ids would compare equal, so an empty one counts as no match.
bool inCurrentBoot(const ReleaseClock::Anchor& anchor, const engine::BootTime& boot)
{
    // A time since boot below the anchor's is a restart whose id could not be told apart. The anchor
    // is kept to the millisecond, hence the millisecond of slack.
    return boot.known && !anchor.bootId.empty() && anchor.bootId == boot.bootId &&
           boot.secondsSinceBoot + 0.001 >= anchor.bootSeconds;
}
} // namespace

std::int64_t ReleaseClock::trustedNow(const std::optional<Anchor>& anchor,
                                      std::time_t deviceNow,
                                      const engine::BootTime& boot)
{
    if (!anchor || !inCurrentBoot(*anchor, boot))
        return static_cast<std::int64_t>(deviceNow);
    // The earlier time wins: an anchor of 1000 taken 50 s after boot gives 1030 at 80.7 s, so a
    // device clock at 5000 yields 1030 and one at 900 yields 900.
    return std::min(carriedServerTime(*anchor, boot), static_cast<std::int64_t>(deviceNow));
}

bool ReleaseClock::isReleased(std::int64_t releasedAt)
{
    if (releasedAt <= releasedUpTo())
        return true;
    const engine::Clock& clock = engine::Clock::current();
    const std::optional<Anchor> anchor = storedAnchor();
    const engine::BootTime boot = clock.bootTime();
    // Anything at or below the stored mark has already returned, so the write below can only raise
    // it.
    if (releasedAt > trustedNow(anchor, clock.now(), boot))
        return false;
    // Seen released with the server's word behind it: kept so, whatever the clocks do later.
    if (anchor && inCurrentBoot(*anchor, boot))
        engine::settings().setStringForKey(kReleasedUpToKey, std::to_string(releasedAt));
    // Without an anchor from this boot the answer rests on the device clock alone and is not
    // recorded.
    return true;
}

std::int64_t ReleaseClock::releasedUpTo()
{
    const std::string stored = engine::settings().getStringForKey(kReleasedUpToKey, "");
    std::int64_t seconds = 0;
    std::istringstream in(stored);
    return in >> seconds ? seconds : 0;
}

std::int64_t ReleaseClock::now()
{
    const engine::Clock& clock = engine::Clock::current();
    return trustedNow(storedAnchor(), clock.now(), clock.bootTime());
}

bool ReleaseClock::noteServerDate(const std::string& httpDate)
{
    const std::optional<std::int64_t> serverSeconds = parseHttpDate(httpDate);
    if (!serverSeconds)
        return false;
    if (*serverSeconds < kBuildSeconds)
        return false; // a clock that never was set, or one decades off: nothing to go by
    const engine::BootTime boot = engine::Clock::current().bootTime();
    if (!boot.known)
        return false;
    const std::optional<Anchor> stored = storedAnchor();
    // A date within a second of the carried time keeps the old anchor and spares a settings write.
    if (stored && inCurrentBoot(*stored, boot) &&
        std::llabs(carriedServerTime(*stored, boot) - *serverSeconds) <= 1)
        return true;
    char bootSeconds[32];
    // Rounded down, since a stored value above the real reading could look like a restart: 12.3456
    // becomes 12.345.
    std::snprintf(bootSeconds, sizeof bootSeconds, "%.3f", std::floor(boot.secondsSinceBoot * 1000) / 1000);
    // storedAnchor() reads these fields in this order, split at white space.
    engine::settings().setStringForKey(
        kSettingsKey, std::to_string(*serverSeconds) + " " + bootSeconds + " " + boot.bootId);
    return true;
}

std::optional<std::int64_t> ReleaseClock::parseHttpDate(const std::string& text)
{
    // IMF-fixdate, the one form servers send: "Sun, 06 Nov 1994 08:49:37 GMT".
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char weekday[4] = {};
    char month[4] = {};
    char zone[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int consumed = 0;
    // %n is not counted among the 8 conversions; `consumed` stays 0 if the scan stops early.
    if (text.size() != 29 ||
        std::sscanf(text.c_str(),
                    "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n",
                    weekday,
                    &day,
                    month,
                    &year,
                    &hour,
                    &minute,
                    &second,
                    zone,
                    &consumed) != 8 ||
        consumed != 29 || std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    unsigned monthNumber = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i)
    {
        if (std::strcmp(month, kMonths[i]) == 0)
            monthNumber = i + 1;
    }
    // Second 60, a leap second, is accepted and counts as the next minute's first.
    if (monthNumber == 0 || day < 1 || day > 31 || year < 1970 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return daysFromCivil(year, monthNumber, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 +
           second;
}

std::optional<ReleaseClock::Anchor> ReleaseClock::storedAnchor()
{
    const std::string stored = engine::settings().getStringForKey(kSettingsKey, "");
    if (stored.empty())
        return std::nullopt;
    std::istringstream in(stored);
    Anchor anchor;
    // All three fields must be present; a text without a boot id fails here too.
    if (!(in >> anchor.serverSeconds >> anchor.bootSeconds >> anchor.bootId) || anchor.bootSeconds < 0)
    {
        engine::log("The stored server time \"%.60s\" does not parse; the device clock is used",
                    stored.c_str());
        return std::nullopt;
    }
    return anchor;
}
