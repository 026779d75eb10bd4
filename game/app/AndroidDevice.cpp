/*
 * Asks the Java side for the device identifier afresh on each call, turning an absent result into
 * an empty string.
 */
#include "game/app/AndroidDevice.h"

#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "game/app/JavaNames.h"

std::string AndroidDevice::getDeviceID()
{
    using namespace java;
    return engine::javaBridge()
        .callStaticStringMethod(kAppActivityClass, kFindDeviceId, kFindDeviceIdSignature)
        .value_or(std::string());
}
