// The tests' stand-in for the Java side must answer as the app's would, or the tests of the device
// bridge prove nothing.
#include "support/RecordingJavaBridge.h"

#include "game/app/JavaNames.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The class is part of the lookup: the last call has a known method name and signature on the
// wrong class, and must return false, be logged and still be recorded.
TEST(RecordingJavaBridge, AnswersOnlyKnownMethodsAndRecordsEveryCall)
{
    test::RecordingJavaBridge bridge;
    bridge.addGameMethods("device-1");
    using namespace java;
    EXPECT_EQ(bridge.callStaticStringMethod(kAppActivityClass, kFindDeviceId, kFindDeviceIdSignature),
              std::optional<std::string>("device-1"));
    EXPECT_TRUE(bridge.callStaticVoidMethod(kAppActivityClass,
                                            kShowLocalNotification,
                                            kShowLocalNotificationSignature,
                                            "Quiz now available!",
                                            60,
                                            7));
    EXPECT_TRUE(bridge.callStaticVoidMethod(
        kNotificationCancellerClass, kCancelLocalNotification, kCancelLocalNotificationSignature, 7));
    // Capture starts only after the calls that succeed, so the line checked below comes from the
    // refused one.
    test::LogCapture log;
    EXPECT_FALSE(bridge.callStaticVoidMethod(
        kAppActivityClass, kCancelLocalNotification, kCancelLocalNotificationSignature, 7))
        << "cancel lives on the second class, not the activity";
    EXPECT_TRUE(log.contains("cancelLocalNotification"));

    // An ASSERT, because the checks below index up to 3. The refused call counts too: one string
    // call, two void calls that were found and one that was not.
    ASSERT_EQ(bridge.calls().size(), 4u);
    EXPECT_EQ(bridge.calls()[1].text, "Quiz now available!");
    // The ints keep the order of the arguments, 60 then 7, apart from the text.
    EXPECT_EQ(bridge.calls()[1].ints, (std::vector<int>{60, 7}));
    EXPECT_EQ(bridge.calls()[2].ints, std::vector<int>{7});
    EXPECT_TRUE(bridge.calls()[2].found);
    EXPECT_FALSE(bridge.calls()[3].found);
}

} // namespace
