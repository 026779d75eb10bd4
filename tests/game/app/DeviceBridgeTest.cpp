#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "game/app/AndroidDevice.h"
#include "game/app/JavaNames.h"
#include "game/app/LocalNotification.h"
#include "support/RecordingJavaBridge.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
using namespace java;

class DeviceBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto bridge = std::make_unique<test::RecordingJavaBridge>();
        bridge->addGameMethods("3f2b-uuid");
        java = static_cast<test::RecordingJavaBridge*>(&engine::installJavaBridge(std::move(bridge)));
    }
    void TearDown() override { engine::resetServices(); }

    test::RecordingJavaBridge* java = nullptr; // owned by the services
};

TEST_F(DeviceBridgeTest, TheDeviceIdentifierComesFromTheActivityAndIsEmptyWhenTheMethodIsMissing)
{
    EXPECT_EQ(AndroidDevice::getDeviceID(), "3f2b-uuid");
    ASSERT_EQ(java->calls().size(), 1u);
    EXPECT_EQ(java->calls()[0].className, kAppActivityClass);
    EXPECT_EQ(java->calls()[0].signature, "()Ljava/lang/String;");

    engine::installJavaBridge(std::make_unique<test::RecordingJavaBridge>());
    EXPECT_EQ(AndroidDevice::getDeviceID(), "");
}

TEST_F(DeviceBridgeTest, CancelGoesToTheCancellerClassWithTheTag)
{
    LocalNotification::cancel(42);
    ASSERT_EQ(java->calls().size(), 1u);
    EXPECT_EQ(java->calls()[0].className, kNotificationCancellerClass);
    EXPECT_EQ(java->calls()[0].methodName, "cancelLocalNotification");
    EXPECT_EQ(java->calls()[0].signature, "(I)V");
    EXPECT_EQ(java->calls()[0].ints, std::vector<int>{42});
}

struct Interval
{
    double seconds;
    int sent;
};

class NotificationIntervalTest : public DeviceBridgeTest, public testing::WithParamInterface<Interval>
{
};

TEST_P(NotificationIntervalTest, TheIntervalIsTruncatedTowardsZeroAndKeptInRange)
{
    LocalNotification::show("Cup Final now available!", GetParam().seconds, 7);
    ASSERT_EQ(java->calls().size(), 1u);
    const auto& call = java->calls()[0];
    EXPECT_EQ(call.className, kAppActivityClass);
    EXPECT_EQ(call.signature, "(Ljava/lang/String;II)V");
    EXPECT_EQ(call.text, "Cup Final now available!");
    EXPECT_EQ(call.ints, (std::vector<int>{GetParam().sent, 7}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(LocalNotification, NotificationIntervalTest, testing::Values(
    Interval{86400.0, 86400},
    Interval{1.99,    1},
    Interval{-0.5,    0},      // towards zero, not down
    Interval{-3.7,    -3},
    Interval{1e12,    std::numeric_limits<int>::max()})); // a far-off date does not wrap negative
// clang-format on
} // namespace
