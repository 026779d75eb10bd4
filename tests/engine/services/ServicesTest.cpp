/*
 * Checks which objects the global service accessors hand out by default, after an install and
 * after a reset, and that one pollable serves whichever HTTP client is installed. The services
 * outlive a single test, so the fixture sets the file roots before the test body and clears
 * services and roots after it. Where a test redirects the data directory, it sets the environment
 * variable first and resets afterwards, so that the default files are resolved with the new value.
 */
#include "engine/services.h"

#include "ServicesTestSupport.h"
#include "support/LoopbackServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using servicestest::kAppRoots;
using servicestest::LogCapture;
using servicestest::ScopedEnv;
using servicestest::TempDir;

class ServicesTest : public testing::Test
{
protected:
    void SetUp() override { engine::setDefaultFileRoots(kAppRoots); }
    void TearDown() override
    {
        // Drops whatever the test installed, so that the next test starts from the defaults.
        engine::resetServices();
        engine::setDefaultFileRoots({});
    }
};

TEST_F(ServicesTest, DefaultsAreSafe)
{
    TempDir data;
    {
        // The value has no trailing slash, so the "/" expected below must come from the engine.
        // The variable is restored at the end of this block, while the directory itself lasts for
        // the whole test.
        ScopedEnv env("EXAMPLE_DATA_DIR", data.path().c_str());
        engine::resetServices();
        EXPECT_EQ(engine::files().getWritablePath(), data.path() + "/");
        EXPECT_EQ(engine::settings().getFilePath(), data.path() + "/settings.json");
    }

    // A pointer cast gives null on a type mismatch, so a wrong default is reported as a failed
    // expectation instead of an exception.
    EXPECT_NE(dynamic_cast<engine::SilentAudio*>(&engine::audio()), nullptr);
    EXPECT_NE(dynamic_cast<engine::LogMessageBox*>(&engine::messageBox()), nullptr);

    LogCapture log;
    EXPECT_EQ(engine::javaBridge().callStaticStringMethod(
                  "org/example/app/MainActivity", "findDeviceID", "()Ljava/lang/String;"),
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
    // The install call returns the base type; the cast holds because the object passed in is a
    // RecordingAudio. The effect is then played through the accessor and counted through this
    // reference, which shows that both reach the same object.
    auto& audio = static_cast<engine::RecordingAudio&>(
        engine::installAudio(std::make_unique<engine::RecordingAudio>()));
    engine::audio().playEffect("sounds/general_click.mp3", false, 1.f, 1.f, 1.f);
    EXPECT_EQ(audio.effects().size(), 1u);
    auto& box = static_cast<engine::RecordingMessageBox&>(
        engine::installMessageBox(std::make_unique<engine::RecordingMessageBox>()));
    engine::messageBox().show("message", "title");
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(box.shown()[0].message, "message");
    EXPECT_EQ(box.shown()[0].title, "title");

    TempDir other;
    ScopedEnv env("EXAMPLE_DATA_DIR", other.path().c_str());
    engine::resetServices();
    EXPECT_EQ(engine::files().getWritablePath(), other.path() + "/");
    EXPECT_NE(dynamic_cast<engine::SilentAudio*>(&engine::audio()), nullptr);
}

TEST_F(ServicesTest, ThePollableAlwaysDrivesTheInstalledClient)
{
    test::LoopbackServer server;
    server.reply("GET", "/ok", {200, "hello"});
    // Taken once, before any client exists, and used unchanged for both rounds.
    engine::Pollable& pollable = engine::servicesPollable();
    pollable.poll(); // nothing installed: nothing happens, no client is made

    for (int round = 0; round < 2; ++round)
    {
        // A fresh client each round: the Director's one registration keeps working.
        engine::HttpClient& client = engine::installHttp(std::make_unique<engine::HttpClient>());
        bool done = false;
        auto* request = new engine::HttpRequest();
        request->setUrl(server.url("/ok?token=r"));
        request->setResponseCallback(
            [&](engine::HttpClient* from, engine::HttpResponse* response)
            {
                EXPECT_EQ(from, &client);
                done = response->isSucceed();
            });
        engine::http().send(request);
        // Gives up the test's own reference straight after sending; the request must still live
        // until its callback has run.
        request->release();
        // Bounds the wait, so a response that never arrives fails the expectation below instead of
        // hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline)
        {
            pollable.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(done) << "round " << round;
    }
    // TearDown resets too, but it runs after the test body, when the local server is already gone.
    engine::resetServices(); // close the client's connections before the server stops
}

} // namespace
