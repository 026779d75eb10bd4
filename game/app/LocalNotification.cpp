/*
 * Passes notification requests to static Java methods through the engine's JavaBridge and keeps no
 * state of its own; a Batch brackets the calls made during its lifetime.
 */
#include "game/app/LocalNotification.h"

#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "game/app/JavaNames.h"

#include <cmath>
#include <limits>

void LocalNotification::show(const std::string& message, double interval, int tag)
{
    using namespace java;
    // The Java side takes an int: clamp what cannot be one instead of overflowing into a negative.
    const double truncated = std::trunc(interval);
    // Stays 0 for NaN, which fails both range comparisons and is then kept from the cast. 12.9 is
    // sent as 12, and 3e9 as 2147483647.
    int seconds = 0;
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max()))
        seconds = std::numeric_limits<int>::max();
    else if (truncated <= static_cast<double>(std::numeric_limits<int>::min()))
        seconds = std::numeric_limits<int>::min();
    else if (!std::isnan(truncated))
        seconds = static_cast<int>(truncated);
    engine::javaBridge().callStaticVoidMethod(
        kAppActivityClass, kShowLocalNotification, kShowLocalNotificationSignature, message, seconds, tag);
}

void LocalNotification::cancel(int tag)
{
    using namespace java;
    engine::javaBridge().callStaticVoidMethod(
        kNotificationCancellerClass, kCancelLocalNotification, kCancelLocalNotificationSignature, tag);
}

LocalNotification::Batch::Batch()
{
    engine::javaBridge().beginBatch();
}

LocalNotification::Batch::~Batch()
{
    // Running in the destructor closes the batch on an early return or exception too.
    engine::javaBridge().endBatch();
}
