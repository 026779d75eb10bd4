/*
 * Drives DesktopJavaBridge through static-method lookups by class name, method name and signature,
 * then checks what it returned, logged and left on disk. Each fixture test works in its own
 * temporary directory, and building another bridge on the same directory stands in for a restart,
 * so whatever must survive has to come from the files there or from the remembered id passed in.
 * The first tests cover the device id, the later ones the notifications, and both groups include
 * damaged files that must be kept under a .corrupt name. The last test formats a list from plain
 * values and needs neither directory nor clock.
 */
#include "platform/desktop/DesktopJavaBridge.h"

#include "engine/base/Clock.h"
#include "engine/services/Files.h"
#include "engine/services/JavaBridge.h"
#include "engine/services/ServicesTestSupport.h"
#include "game/app/JavaNames.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
using servicestest::LogCapture;
using servicestest::TempDir;
using servicestest::writeFile;

// GoogleTest builds a fresh fixture for each test, so neither the clock nor the directory carries
// anything over from the test before.
class DesktopJavaBridgeTest : public testing::Test
{
protected:
    // The clock is installed by pointer, so TearDown has to take it out again before the member it
    // points to is destroyed with the fixture.
    void SetUp() override { engine::Clock::setCurrent(&clock); }
    void TearDown() override { engine::Clock::setCurrent(nullptr); }

    static std::optional<std::string> findDeviceId(DesktopJavaBridge& bridge)
    {
        return bridge.callStaticStringMethod(
            java::kAppActivityClass, java::kFindDeviceId, java::kFindDeviceIdSignature);
    }
    // The interval is in seconds from now and the tag identifies the notification for a later
    // cancel. The result tells whether the lookup found the method.
    static bool show(DesktopJavaBridge& bridge, const std::string& message, int interval, int tag)
    {
        return bridge.callStaticVoidMethod(java::kAppActivityClass,
                                           java::kShowLocalNotification,
                                           java::kShowLocalNotificationSignature,
                                           message,
                                           interval,
                                           tag);
    }
    // Cancelling goes through a different Java class from scheduling, so the class name matters
    // here as much as the method name.
    static bool cancel(DesktopJavaBridge& bridge, int tag)
    {
        return bridge.callStaticVoidMethod(java::kNotificationCancellerClass,
                                           java::kCancelLocalNotification,
                                           java::kCancelLocalNotificationSignature,
                                           tag);
    }

    // Due times are compared exactly with clock.now(), which works because time moves here only
    // through advance().
    engine::ManualClock clock;
    TempDir dir;
};

TEST_F(DesktopJavaBridgeTest, DeviceIdIsARandomUuidKeptAcrossRuns)
{
    DesktopJavaBridge first(dir.path());
    const std::optional<std::string> id = findDeviceId(first);
    ASSERT_TRUE(id.has_value());
    // The pattern is that of a version 4 UUID: the third group starts with the version digit 4,
    // and the fourth with 8, 9, a or b, the variant bits of a random UUID.
    EXPECT_TRUE(std::regex_match(
        *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *id;
    EXPECT_EQ(findDeviceId(first), id);

    // The trailing slash is deliberate: the same directory spelled differently must lead to the
    // same file and so to the same id.
    DesktopJavaBridge restarted(dir.path() + "/");
    EXPECT_EQ(findDeviceId(restarted), id) << "the player keeps one record across runs";
    EXPECT_EQ(engine::readWholeFile(restarted.deviceIdPath()).value_or(""), *id + "\n");

    // An empty second directory must give another id, so the id cannot be a constant or be derived
    // from the host the tests run on.
    TempDir otherMachine;
    DesktopJavaBridge other(otherMachine.path());
    EXPECT_NE(findDeviceId(other), id);
}

TEST_F(DesktopJavaBridgeTest, DamagedDeviceIdFileIsSetAsideAndReplaced)
{
    writeFile(dir.file("device_id"), "not-a-uuid\x01");
    LogCapture log;
    DesktopJavaBridge bridge(dir.path());
    const std::optional<std::string> id = findDeviceId(bridge);
    ASSERT_TRUE(id.has_value());
    // A UUID in text form is 32 hex digits and 4 hyphens, hence 36 characters.
    EXPECT_EQ(id->size(), 36u);
    EXPECT_TRUE(log.contains("Device id file")) << log.joined();
    // The damaged bytes are moved aside unchanged, control character included, so nothing the
    // player had is lost.
    EXPECT_EQ(engine::readWholeFile(dir.file("device_id.corrupt")).value_or(""), "not-a-uuid\x01");
    EXPECT_EQ(findDeviceId(bridge), id);
}

// A device id file that could not be read used to be overwritten by the new id when it was a file,
// and, when it was not, to cost the player a new id (and record) at every start.
TEST_F(DesktopJavaBridgeTest, UnreadableDeviceIdFileIsSetAsideAndTheNewIdIsKept)
{
    // Writing a file below device_id makes device_id itself a directory, so it exists but cannot
    // be read as a file.
    writeFile(dir.file("device_id/inside"), "x");
    LogCapture log;
    std::optional<std::string> id;
    {
        DesktopJavaBridge bridge(dir.path());
        id = findDeviceId(bridge);
    }
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(log.contains("Device id file")) << log.joined();
    // The new id can be saved only once the directory no longer occupies the name. A "not saved"
    // line would mean the id lives just as long as this bridge.
    EXPECT_FALSE(log.contains("not saved")) << log.joined();
    EXPECT_EQ(engine::readWholeFile(dir.file("device_id.corrupt/inside")).value_or(""), "x");
    DesktopJavaBridge restarted(dir.path());
    EXPECT_EQ(findDeviceId(restarted), id);
}

constexpr const char* kId = "6f1c2a9e-0b7d-4c3a-9e21-5d8f0a6b7c41";
// The same id as kId in upper case. The rows below use the pair to tell which spelling the bridge
// hands out.
constexpr const char* kUpperId = "6F1C2A9E-0B7D-4C3A-9E21-5D8F0A6B7C41";

// One start-up case: what the file and the settings hold beforehand, and which id and aside copy
// must come out.
struct StoredDeviceId
{
    const char* why;
    std::string file;       // what device_id holds
    std::string remembered; // the settings' "deviceId" of the last launch
    std::string expected;   // the id handed to the game; "" for a new random one
    bool setAside;          // the file is kept aside as device_id.corrupt.1
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StoredDeviceId. It makes a failing row show its reason instead of raw bytes.
void PrintTo(const StoredDeviceId& row, std::ostream* out)
{
    *out << row.why;
}

// The base fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DesktopJavaBridgeStoredIdTest : public DesktopJavaBridgeTest,
                                      public testing::WithParamInterface<StoredDeviceId>
{
};

// Each of these once gave the player a new row, orphaning the old progress.
TEST_P(DesktopJavaBridgeStoredIdTest, KeepsThePlayersRowAndEveryAsideCopy)
{
    const StoredDeviceId& row = GetParam();
    writeFile(dir.file("device_id"), row.file);
    // Occupies the first aside name in advance, so a file set aside now has to take
    // device_id.corrupt.1 and must not overwrite this one.
    writeFile(dir.file("device_id.corrupt"), "an earlier aside copy");
    DesktopJavaBridge bridge(dir.path(), row.remembered);
    const std::string id = findDeviceId(bridge).value_or("?");
    // A random id cannot be predicted, so this branch checks just its length and that it is not
    // the id the damaged text began with.
    if (row.expected.empty())
    {
        EXPECT_EQ(id.size(), 36u) << id;
        EXPECT_NE(id, kId);
    }
    else
        EXPECT_EQ(id, row.expected);
    EXPECT_EQ(engine::readWholeFile(dir.file("device_id.corrupt")).value_or(""), "an earlier aside copy");
    if (row.setAside)
        EXPECT_EQ(engine::readWholeFile(dir.file("device_id.corrupt.1")).value_or("?"), row.file);
    else
        EXPECT_FALSE(engine::pathExists(dir.file("device_id.corrupt.1")));
    // The id just handed out is passed as the remembered one, as at a next launch, and must come
    // back unchanged. With an upper-case file and an upper-case remembered id, for instance, the
    // spelling stays upper case both times.
    DesktopJavaBridge restarted(dir.path(), id);
    EXPECT_EQ(findDeviceId(restarted), id);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Desktop, DesktopJavaBridgeStoredIdTest, testing::Values(
    StoredDeviceId{"a trailing NUL",              std::string(kId) + std::string(1, '\0'), kId, kId, false},
    StoredDeviceId{"upper case",                  std::string(kUpperId) + "\n",           kId, kId, false},
    StoredDeviceId{"upper case, row keyed so",    std::string(kUpperId) + "\n",      kUpperId, kUpperId, false},
    StoredDeviceId{"upper case, nothing remembered", kUpperId,                              "",  kId, false},
    StoredDeviceId{"damaged, the settings remember", "6f1c2a9e-0b7d-4c3a",                  kId, kId, true},
    StoredDeviceId{"damaged, nothing remembered", "6f1c2a9e-0b7d-4c3a",                     "",  "",  true}));
// clang-format on

TEST_F(DesktopJavaBridgeTest, NotificationsAreKeptWithTheirDueTimeAndCancelledByTag)
{
    LogCapture log;
    {
        DesktopJavaBridge bridge(dir.path());
        EXPECT_TRUE(cancel(bridge, 7)) << "cancelling nothing is fine";
        EXPECT_TRUE(show(bridge, "Derby Day now available!", 86400, 7));
        EXPECT_TRUE(show(bridge, "Cup Final now available!", 172800, 8));
    }
    EXPECT_TRUE(log.contains("Local notification scheduled in 86400 s (tag 7): Derby Day now available!"))
        << log.joined();

    // A new bridge on the same directory has to read the list from the file, since the one that
    // scheduled it is gone.
    DesktopJavaBridge bridge(dir.path());
    std::vector<DesktopJavaBridge::Notification> scheduled = bridge.scheduledNotifications();
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduled[0].tag, 7);
    EXPECT_EQ(scheduled[0].message, "Derby Day now available!");
    // What is stored is the absolute due time, not the interval, so it keeps its meaning after a
    // restart.
    EXPECT_EQ(scheduled[0].due, clock.now() + 86400);
    EXPECT_EQ(scheduled[1].due, clock.now() + 172800);

    EXPECT_TRUE(cancel(bridge, 7));
    scheduled = bridge.scheduledNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].tag, 8);
    EXPECT_TRUE(log.contains("Local notification cancelled (tag 7)"));

    // Scheduling a tag again moves its notification rather than adding a second one.
    clock.advance(100);
    // The clock is 100 s on, so the new due time is 150 s after the start and replaces the earlier
    // one at 172800 s.
    EXPECT_TRUE(show(bridge, "Cup Final now available!", 50, 8));
    scheduled = bridge.scheduledNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].due, clock.now() + 50);
}

// Every notification scheduled used to rewrite the whole file (and flush it to disk) twice; a batch
// of calls writes it once at its end, and only when something changed.
TEST_F(DesktopJavaBridgeTest, ABatchOfCallsWritesTheNotificationsFileOnce)
{
    DesktopJavaBridge bridge(dir.path());
    // Written before the watch is set up, so this save is not counted. It also gives the batch an
    // existing entry to cancel.
    ASSERT_TRUE(show(bridge, "Old news", 10, 1));
    // Every write of the file ends in a rename onto its name.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    // Counts the renames onto notifications.json since the previous call, because reading drains
    // the queue. The descriptor is non-blocking, so read fails once the queue is empty and the
    // loop ends instead of waiting.
    const auto writes = [&]
    {
        int count = 0;
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    std::string(event->name) == "notifications.json")
                    ++count;
                // Records vary in length: a fixed header followed by len bytes of name, padding
                // included. Stepping by the header size alone would land inside the name.
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };

    bridge.beginBatch();
    // Thirty tags, 100 to 129. Each cancel finds nothing and each show adds an entry, so unbatched
    // calls would have written the file at least thirty times.
    for (int tag = 100; tag < 130; ++tag)
    {
        EXPECT_TRUE(cancel(bridge, tag));
        EXPECT_TRUE(show(bridge, "Quiz " + std::to_string(tag), tag, tag));
    }
    bridge.beginBatch(); // nested: the outer batch still decides
    // Removes "Old news", which is why 30 entries remain below and not 31.
    EXPECT_TRUE(cancel(bridge, 1));
    bridge.endBatch();
    EXPECT_EQ(bridge.scheduledNotifications().size(), 30u) << "the batch is what is scheduled";
    // The inner endBatch has already run, so a count of zero shows that closing a nested batch
    // does not write.
    EXPECT_EQ(writes(), 0);
    bridge.endBatch();
    EXPECT_EQ(writes(), 1);

    // What the batch left is what the file holds.
    std::vector<DesktopJavaBridge::Notification> stored =
        DesktopJavaBridge(dir.path()).scheduledNotifications();
    ASSERT_EQ(stored.size(), 30u);
    EXPECT_EQ(stored.front().tag, 100);
    EXPECT_EQ(stored.back().message, "Quiz 129");

    // A batch that changes nothing writes nothing.
    bridge.beginBatch();
    // Tag 999 was not scheduled, so the cancel succeeds without changing the list and the batch
    // has nothing to save.
    EXPECT_TRUE(cancel(bridge, 999));
    bridge.endBatch();
    EXPECT_EQ(writes(), 0);
    close(watch);
}

TEST_F(DesktopJavaBridgeTest, OtherMethodsFailTheLookupWithALogLine)
{
    DesktopJavaBridge bridge(dir.path());
    LogCapture log;
    EXPECT_EQ(bridge.callStaticStringMethod(java::kAppActivityClass, "getName", "()Ljava/lang/String;"),
              std::nullopt);
    EXPECT_EQ(bridge.callStaticStringMethod(java::kAppActivityClass, java::kFindDeviceId, "()I"),
              std::nullopt)
        << "the signature is part of the lookup";
    EXPECT_FALSE(bridge.callStaticVoidMethod(
        java::kAppActivityClass, java::kCancelLocalNotification, java::kCancelLocalNotificationSignature, 7))
        << "cancel lives on the second class";
    EXPECT_FALSE(bridge.callStaticVoidMethod(java::kNotificationCancellerClass,
                                             java::kShowLocalNotification,
                                             java::kShowLocalNotificationSignature,
                                             "x",
                                             1,
                                             2));
    // One log line for each of the four failed lookups above.
    EXPECT_EQ(log.lines().size(), 4u) << log.joined();
    EXPECT_TRUE(
        log.contains("Java method org/tarncup/quiz/AppActivity.getName()Ljava/lang/String; not found"));
    // The refused show call must leave no trace on disk either.
    EXPECT_FALSE(engine::isRegularFile(bridge.notificationsPath()));
}

// One way the notifications file can be unusable at start-up, with the place its old contents must
// end up.
struct DamagedNotifications
{
    const char* why;
    std::string file; // relative to the writable directory
    std::string contents;
    std::string keptFile; // where the damaged contents must be found afterwards
};

void PrintTo(const DamagedNotifications& row, std::ostream* out)
{
    *out << row.why;
}

class DesktopJavaBridgeDamagedNotificationsTest : public DesktopJavaBridgeTest,
                                                  public testing::WithParamInterface<DamagedNotifications>
{
};

TEST_P(DesktopJavaBridgeDamagedNotificationsTest, AreSetAsideAndStartedAfresh)
{
    const DamagedNotifications& row = GetParam();
    // A name such as notifications.json/inside turns notifications.json into a directory, which is
    // the last row's case.
    writeFile(dir.file(row.file), row.contents);
    DesktopJavaBridge bridge(dir.path());
    // The capture starts after the bridge is built, so the message has to come from the show call
    // and not from the constructor.
    LogCapture log;
    EXPECT_TRUE(show(bridge, "Cup Final now available!", 60, 8));
    EXPECT_TRUE(log.contains("Notifications file")) << log.joined();
    // Exactly one entry: nothing is salvaged from the damaged file, and the new notification is
    // still accepted.
    ASSERT_EQ(bridge.scheduledNotifications().size(), 1u);
    EXPECT_EQ(engine::readWholeFile(dir.file(row.keptFile)).value_or("?"), row.contents);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Desktop, DesktopJavaBridgeDamagedNotificationsTest, testing::Values(
    DamagedNotifications{"truncated JSON",
                         "notifications.json",        R"({"notifications":[{"tag":7,"mess)", "notifications.json.corrupt"},
    DamagedNotifications{"hostile nesting",  // used to overflow the stack at every launch
                         "notifications.json",        "{\"notifications\":[" + std::string(140000, '[') + std::string(140000, ']') + "]}",
                                                                                          "notifications.json.corrupt"},
    DamagedNotifications{"a directory under the name",  // every save used to fail
                         "notifications.json/inside", "x",                                "notifications.json.corrupt/inside"}));
// clang-format on

} // namespace

// The current time is passed in, so the text is fully determined. Units that are zero are left
// out, as in "in 5s", and a due time already past reads "ago" instead of "in": 90 s back from
// midnight gives 23:58:30 and "1m 30s ago".
TEST(DesktopJavaBridgeList, DescribesEachNotificationWithItsUtcTimeHowFarOffItsTagAndMessage)
{
    const std::time_t now = 1'798'761'600; // 2027-01-01 00:00:00 UTC
    const std::vector<DesktopJavaBridge::Notification> scheduled{
        {7, "Cup Final now available!", now + 86400 + 3600 + 61},
        {8, "Derby Day now available!", now + 5},
        {9, "Gone now available!", now - 90},
    };
    EXPECT_EQ(DesktopJavaBridge::describe(scheduled, now),
              "2027-01-02 01:01:01 UTC  in 1d 1h 1m 1s  tag 7  Cup Final now available!\n"
              "2027-01-01 00:00:05 UTC  in 5s  tag 8  Derby Day now available!\n"
              "2026-12-31 23:58:30 UTC  1m 30s ago  tag 9  Gone now available!\n");
    EXPECT_EQ(DesktopJavaBridge::describe({}, now), "No notifications scheduled.\n");
}
