#pragma once

#include <string>

// The device identifier from the Java side of the app, which keys the player's record.
class AndroidDevice
{
public:
    AndroidDevice() = delete;

    // The identifier the Java side's "findDeviceID" returns, as UTF-8; "" when the method cannot be
    // found (the bridge logs the failed lookup).
    [[nodiscard]] static std::string getDeviceID();
};
