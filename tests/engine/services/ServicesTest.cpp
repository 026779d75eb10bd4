/*
 * Checks the shared engine services: which backend the accessors give by default, how an installed
 * backend takes over, and how resetServices() brings the defaults back. The services outlive a
 * single test, so the fixture resets them at the end, and tests that change TARNCUP_DATA_DIR reset
 * them again before looking at the files path. The HTTP test sends real requests to a loopback
 * server and drives them through the shared pollable. The Java bridge test works on an object of
 * its own and needs no fixture.
 */
#include "engine/services.h"

#include "ServicesTestSupport.h"
#include "support/LoopbackServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using servicestest::LogCapture;
using servicestest::ScopedEnv;
using servicestest::TempDir;

class ServicesTest : public testing::Test
{
protected:
    // Without this, a backend installed by one test would still be in place when the next one
    // starts.
    void TearDown() override { engine::resetServices(); }
};

TEST_F(ServicesTest, DefaultsAreSafe)
{
    TempDir data;
    {
        ScopedEnv env("TARNCUP_DATA_DIR", data.path().c_str());
        // Must come after the variable is set, so that the path checked below is not that of a
        // files service made earlier.
        engine::resetServices();
        EXPECT_EQ(engine::files().getWritablePath(), data.path() + "/");
        EXPECT_EQ(engine::settings().getFilePath(), data.path() + "/settings.json");
    }

    // A dynamic_cast on the address gives null for another class, so this checks the concrete type
    // behind the interface.
    EXPECT_NE(dynamic_cast<engine::SilentAudio*>(&engine::audio()), nullptr);
    EXPECT_NE(dynamic_cast<engine::LogMessageBox*>(&engine::messageBox()), nullptr);

    LogCapture log;
    EXPECT_EQ(engine::javaBridge().callStaticStringMethod(engine::java::kAppActivityClass,
                                                          engine::java::kFindDeviceId,
                                                          engine::java::kFindDeviceIdSignature),
              std::nullopt);
    EXPECT_TRUE(log.contains("findDeviceID")) << "a failed lookup names the method";
    engine::messageBox().show("Try again later", "Offline");
    EXPECT_TRUE(log.contains("Offline")) << log.joined();
    EXPECT_TRUE(log.contains("Try again later"));
}

TEST_F(ServicesTest, InstalledBackendsAreWhatTheAccessorsReturnUntilReset)
{
    TempDir data;
    auto& files = engine::installFiles(std::make_unique<engine::Files>(data.path(), ""));
    EXPECT_EQ(&engine::files(), &files);
    EXPECT_EQ(engine::settings().getFilePath(), data.path() + "/settings.json")
        << "the default settings follow the installed files";
    // The cast relies on installAudio returning the very object it was given, as the address check
    // on files shows for installFiles.
    auto& audio = static_cast<engine::RecordingAudio&>(
        engine::installAudio(std::make_unique<engine::RecordingAudio>()));
    engine::audio().playEffect("sounds/general_click.mp3", false, 1.f, 1.f, 1.f);
    EXPECT_EQ(audio.effects().size(), 1u);
    auto& box = static_cast<engine::RecordingMessageBox&>(
        engine::installMessageBox(std::make_unique<engine::RecordingMessageBox>()));
    engine::messageBox().show("message", "title");
    // An ASSERT, because the lines below index the first element and must not run on an empty
    // list.
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(box.shown()[0].message, "message");
    EXPECT_EQ(box.shown()[0].title, "title");

    TempDir other;
    // A second directory is needed here: with the first one, a reset that did nothing would still
    // pass the path check.
    ScopedEnv env("TARNCUP_DATA_DIR", other.path().c_str());
    engine::resetServices();
    EXPECT_EQ(engine::files().getWritablePath(), other.path() + "/");
    EXPECT_NE(dynamic_cast<engine::SilentAudio*>(&engine::audio()), nullptr);
}

TEST_F(ServicesTest, ThePollableAlwaysDrivesTheInstalledClient)
{
    test::LoopbackServer server;
    server.reply("GET", "/ok", {200, "hello"});
    // Fetched once, before a client exists, and used in both rounds, so it has to look up the
    // current client when polled.
    engine::Pollable& pollable = engine::servicesPollable();
    pollable.poll(); // nothing installed: nothing happens, no client is made

    for (int round = 0; round < 2; ++round)
    {
        // A fresh client each round: the Director's one registration keeps working.
        engine::HttpClient& client = engine::installHttp(std::make_unique<engine::HttpClient>());
        bool done = false;
        auto* request = new engine::HttpRequest();
        // The reply is registered for /ok without a query, so success also depends on the server
        // leaving the query out of the match.
        request->setUrl(server.url("/ok?token=r"));
        request->setResponseCallback(
            [&](engine::HttpClient* from, engine::HttpResponse* response)
            {
                EXPECT_EQ(from, &client);
                done = response->isSucceed();
            });
        engine::http().send(request);
        // Gives up the test's own reference after send(), not before, since the request is still
        // needed until its callback has run.
        request->release();
        // An upper bound for a failing run, not a fixed wait: the loop ends once the callback sets
        // done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline)
        {
            pollable.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(done) << "round " << round;
    }
    engine::resetServices(); // close the client's connections before the server stops
}

TEST(RecordingJavaBridge, AnswersOnlyKnownMethodsAndRecordsEveryCall)
{
    engine::RecordingJavaBridge bridge;
    bridge.addGameMethods("device-1");
    using namespace engine::java;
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
    LogCapture log;
    EXPECT_FALSE(bridge.callStaticVoidMethod(
        kAppActivityClass, kCancelLocalNotification, kCancelLocalNotificationSignature, 7))
        << "cancel lives on the second class, not the activity";
    EXPECT_TRUE(log.contains("cancelLocalNotification"));

    // The four are the device lookup, the notification, the accepted cancel and the refused
    // cancel. A refused call is recorded too, with found false, so it sits at index 3.
    ASSERT_EQ(bridge.calls().size(), 4u);
    EXPECT_EQ(bridge.calls()[1].text, "Quiz now available!");
    EXPECT_EQ(bridge.calls()[1].ints, (std::vector<int>{60, 7}));
    EXPECT_EQ(bridge.calls()[2].ints, std::vector<int>{7});
    EXPECT_TRUE(bridge.calls()[2].found);
    EXPECT_FALSE(bridge.calls()[3].found);
}

} // namespace
