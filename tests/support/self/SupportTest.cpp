/*
 * Tests the helpers other tests lean on: the headless host with its manual clock, the log capture,
 * the temporary directory, the child process and the secret scan. Each is driven through its
 * public calls on small real objects, such as a scene with one caption or a short shell command.
 * Several tests open an inner scope, because what they check is the effect of a helper's
 * destructor.
 */
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "support/ChildProcess.h"
#include "support/HeadlessHost.h"
#include "support/LogCapture.h"
#include "support/SecretScan.h"
#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace engine;

namespace
{

// A node that shows text, as labels and buttons do.
class Caption final : public Node
{
public:
    // The new node is autoreleased, so a caller that wants to keep it adds it to a parent and does
    // not delete it.
    static Caption* create(std::string text)
    {
        auto* caption = new Caption();
        caption->m_text = std::move(text);
        caption->autorelease();
        return caption;
    }
    [[nodiscard]] std::string getDescriptionText() const override { return m_text; }
    [[nodiscard]] const char* getTypeName() const override { return "Caption"; }

private:
    std::string m_text;
};

TEST(HeadlessHostTest, FindsNodesByVisibleTextDeepInTheRunningScene)
{
    test::HeadlessHost host;
    auto* scene = Scene::create();
    auto* panel = Node::create();
    auto* play = Caption::create("PLAY");
    panel->addChild(play);
    scene->addChild(panel);
    host.runScene(scene);
    EXPECT_EQ(host.findByText("PLAY"), play);
    // The match is case-sensitive, so "play" does not find the node that shows "PLAY".
    EXPECT_EQ(host.findByText("play"), nullptr);
    EXPECT_NE(host.dumpTree().find("\"text\":\"PLAY\""), std::string::npos);
}

TEST(HeadlessHostTest, ManualClockMovesWithTheFrames)
{
    test::HeadlessHost host;
    const std::time_t start = Clock::current().now();
    // No real time passes: the host's own clock moves by exactly the 30 seconds asked for, and the
    // engine reads that same clock.
    host.advance(30.0);
    EXPECT_EQ(Clock::current().now() - start, 30);
    EXPECT_EQ(&Clock::current(), &host.clock());
}

TEST(HeadlessHostTest, AdvanceUntilStopsWhenThePredicateHolds)
{
    test::HeadlessHost host;
    host.runScene(Scene::create());
    int frames = 0;
    auto* node = Node::create();
    node->schedule([&](float) { ++frames; }, 0.f, "count");
    Director::getInstance()->getRunningScene()->addChild(node);
    // The predicate tests for equality, so it must be asked after every frame; if several frames
    // ran between two checks, the count could step over 10 and the call would run out its 5
    // seconds.
    EXPECT_TRUE(host.advanceUntil(5.0, [&] { return frames == 10; }));
    EXPECT_EQ(frames, 10);
    // When the time runs out first, the result is false.
    EXPECT_FALSE(host.advanceUntil(0.1, [] { return false; }));
}

TEST(LogCaptureTest, CollectsLinesAndRestoresThePreviousSink)
{
    std::vector<std::string> outer;
    // This sink writes to a local vector, so the previous one must be put back before the test
    // returns.
    LogSink previous = setLogSink([&](const std::string& line) { outer.push_back(line); });
    {
        test::LogCapture capture;
        log("Failed to open database: %s", "disk full");
        log("ERROR");
        EXPECT_TRUE(capture.contains("Failed to open database: disk full"));
        EXPECT_EQ(capture.count("ERROR"), 1u);
        // The needle must lie whole inside a line: "ERROR" was logged, which does not contain
        // "ERRORS".
        EXPECT_FALSE(capture.contains("ERRORS"));
    }
    log("after");
    // Only "after" arrives here: the capture kept the two earlier lines to itself and gave the
    // sink back when its scope closed.
    EXPECT_EQ(outer, (std::vector<std::string>{"after"}));
    setLogSink(previous);
}

TEST(TempDirTest, IsFreshAndRemovedWithItsContents)
{
    std::string path;
    {
        test::TempDir first;
        test::TempDir second;
        // Copied, because the path is still needed after its directory object is gone.
        path = first.path();
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(path.back(), '/');
        EXPECT_TRUE(std::filesystem::is_empty(path));
        // A file inside a subfolder means that removal has to be recursive to pass.
        std::filesystem::create_directory(first.file("sub"));
        std::ofstream(first.file("sub/data.txt")) << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The server harness once reaped a server that exited while starting and later sent SIGTERM to its
// pid, which by then could be another process's: a reaped child keeps its exit code and no pid.
TEST(ChildProcessTest, AChildReapedWhileWatchedIsNeverSignalledAgain)
{
    test::TempDir dir;
    test::ChildProcess child;
    ASSERT_TRUE(child.start({"sh", "-c", "echo gone; exit 3"}, dir.file("log"), false));
    const pid_t pid = child.pid();
    EXPECT_GT(pid, 0);
    // It is this polling that reaps the child, so the calls below meet a process that has already
    // been collected.
    while (!child.exited())
        std::this_thread::yield();
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.pid(), -1);
    EXPECT_EQ(child.stop(SIGTERM, 1), 3) << "the code it ended with, not a signal's";
    EXPECT_TRUE(WIFEXITED(child.waitStatus()));
    // The exit code can be asked for again and again: stop() and wait() both give 3.
    EXPECT_EQ(child.wait(1), 3);
    std::ifstream log(dir.file("log"));
    std::string line;
    EXPECT_TRUE(std::getline(log, line) && line == "gone");
}

TEST(ChildProcessTest, PipesCarryLinesBothWaysAndStopEndsTheChild)
{
    test::TempDir dir;
    test::ChildProcess child;
    ASSERT_TRUE(child.start({"cat"}, dir.file("log"), true));
    // Both lines go out in one write, so readLine() must hand them back one at a time and without
    // the newline.
    ASSERT_TRUE(child.write("one\ntwo\n"));
    std::string line;
    ASSERT_TRUE(child.readLine(line, 10));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(child.readLine(line, 10));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(child.exited());
    // A child ended by a signal reports 128 plus its number, as a shell does: 143 for SIGTERM,
    // which is 15.
    EXPECT_EQ(child.stop(SIGTERM, 10), 128 + SIGTERM);
    // The same object can be started again after a stop, and a program that does not exist makes
    // start() itself return false.
    EXPECT_FALSE(child.start({"/no/such/program"}, dir.file("log"), false));
}

} // namespace

// The scan that keeps Facebook tokens out of every test's log must itself catch one.
TEST(SecretScan, ATokenInACapturedLineFailsTheTest)
{
    // Registered by value, since nothing in this token's shape gives it away; the next token is
    // not registered and must be caught by its shape alone.
    test::registerSecret("EAAsecret-for-the-scan");
    EXPECT_NONFATAL_FAILURE(
        {
            test::LogCapture log;
            engine::log("Response message: {\"token\":\"%s\"}", "EAAsecret-for-the-scan");
        },
        "a Facebook token reached the log");
    EXPECT_NONFATAL_FAILURE(
        {
            test::LogCapture log;
            engine::log("query device_token=d&fb_access_token=dev.dev-1001.0123456789abcdef0123456789abcdef");
        },
        "dev.dev-1001.0123456789abcdef0123456789abcdef");
    // Near misses: a user id without the 32 hex digits, and the parameter's name without a value.
    EXPECT_EQ(test::secretIn("dev.dev-1001 logged in; fb_access_token not stored"), "");
}
