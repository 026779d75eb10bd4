// The automation driver as scripts meet it: the real `tarncup` program, started with --drive and
// spoken to through pipes.

#include "TestPaths.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// A fixed start for the game clock, so runs do not depend on the day they happen.
constexpr long long kNow = 1'798'761'600; // 2027-01-01 00:00:00 UTC

// One driven run of the program. Commands go to its stdin, answers come from its stdout (read with
// a generous guard so a broken driver fails the test instead of hanging it), stderr goes to a file.
class DrivenGame
{
public:
    explicit DrivenGame(const std::string& dataDir, std::vector<std::string> extraArgs = {})
        : m_stderrPath(dataDir + "stderr.log")
    {
        std::vector<std::string> args{TARNCUP_PROGRAM,
                                      "--headless",
                                      "--drive",
                                      "--data-dir",
                                      dataDir,
                                      "--window",
                                      "960x640",
                                      "--now",
                                      std::to_string(kNow),
                                      // A closed loopback port: the launch's server jobs fail fast, offline.
                                      "--server-url",
                                      "http://127.0.0.1:9/api/v1/quiz/"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::remove(m_stderrPath.c_str()); // this run's log alone (ChildProcess appends)
        (void)m_process.start(args, m_stderrPath, true);
    }

    ~DrivenGame()
    {
        if (m_process.running())
            (void)m_process.stop(SIGKILL, 5);
    }

    // Sends one line (the newline is added) and returns the answer line, "" if none came.
    std::string send(const std::string& command)
    {
        writeAll(command + "\n");
        return readLine();
    }

    // The answer parsed; a line that is not one JSON object fails the test.
    rapidjson::Document ask(const std::string& command)
    {
        const std::string line = send(command);
        rapidjson::Document answer;
        answer.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str());
        EXPECT_FALSE(answer.HasParseError()) << command << " -> " << line;
        if (answer.HasParseError() || !answer.IsObject() || !answer.HasMember("ok"))
        {
            ADD_FAILURE() << "not an answer: " << line;
            answer.Parse(R"({"ok":false,"error":"no answer"})");
        }
        return answer;
    }

    void writeAll(const std::string& bytes) { (void)m_process.write(bytes); }

    // The next line of stdout, "" when none comes within a generous guard.
    std::string readLine()
    {
        std::string line;
        return m_process.readLine(line, 60) ? line : std::string();
    }

    // Waits for the program to end; its exit code, or -1 when it did not exit normally. What it
    // printed after its last answer is kept for restOfOutput().
    int wait()
    {
        m_process.closeInput();
        m_rest = m_process.readToEnd(60);
        (void)m_process.wait(60);
        const int status = m_process.waitStatus();
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Everything the program wrote to stdout after its last answer.
    [[nodiscard]] const std::string& restOfOutput() const { return m_rest; }

    std::string log() const
    {
        std::ifstream in(m_stderrPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    [[nodiscard]] bool started() const { return m_process.running(); }

private:
    std::string m_stderrPath;
    test::ChildProcess m_process;
    std::string m_rest;
};

bool isOk(const rapidjson::Document& answer)
{
    return answer["ok"].IsBool() && answer["ok"].GetBool();
}

std::string errorOf(const rapidjson::Document& answer)
{
    return answer.HasMember("error") && answer["error"].IsString() ? answer["error"].GetString() : "";
}

bool found(DrivenGame& game, const std::string& text)
{
    const rapidjson::Document answer = game.ask("find " + text);
    return isOk(answer) && answer["found"].GetBool();
}

} // namespace

TEST(AutomationDriver, FirstLaunchPromptIsDismissedAndEveryCommandAnswersOneLine)
{
    test::TempDir data;
    DrivenGame game(data.path());
    ASSERT_TRUE(game.started());

    // The first launch shows the sign-in prompt over a hidden menu.
    const rapidjson::Document prompt = game.ask("find No thanks");
    ASSERT_TRUE(isOk(prompt));
    ASSERT_TRUE(prompt["found"].GetBool());
    EXPECT_GT(prompt["rect"]["width"].GetDouble(), 0);
    EXPECT_FALSE(found(game, "WARM UP STAGES"));

    const rapidjson::Document tap = game.ask("tap No thanks");
    ASSERT_TRUE(isOk(tap)) << errorOf(tap);
    EXPECT_NEAR(tap["x"].GetDouble(), 240, 20); // the prompt sits in the middle of the screen
    EXPECT_FALSE(found(game, "No thanks"));
    for (const char* button : {"RIDIZORO QUIZ", "WARM UP STAGES", "LEADERBOARD"})
        EXPECT_TRUE(found(game, button)) << button;
    // A JSON string names the same text.
    EXPECT_TRUE(found(game, "\"LEADERBOARD\""));

    // advance counts game time from the start of the run.
    const rapidjson::Document advanced = game.ask("advance 1.5");
    ASSERT_TRUE(isOk(advanced));
    EXPECT_DOUBLE_EQ(advanced["time"].GetDouble(), 1.5);
    EXPECT_DOUBLE_EQ(game.ask("advance 0")["time"].GetDouble(), 1.5);

    // The dump is the running scene's tree, with what a check needs on every node.
    const rapidjson::Document dump = game.ask("dump");
    ASSERT_TRUE(isOk(dump));
    const rapidjson::Value& tree = dump["tree"];
    EXPECT_STREQ(tree["type"].GetString(), "Scene");
    for (const char* member : {"name", "tag", "visible", "rect", "text", "picture", "opacity", "children"})
        EXPECT_TRUE(tree.HasMember(member)) << member;
    EXPECT_NE(game.send("dump").find("\"picture\":\"shared/tarncup.png\""), std::string::npos);

    const rapidjson::Document logo = game.ask("tap-name tarncup");
    ASSERT_TRUE(isOk(logo)) << errorOf(logo);
    EXPECT_STREQ(logo["type"].GetString(), "Sprite");
    EXPECT_TRUE(isOk(game.ask("tap-name tarncup 0")));
    EXPECT_TRUE(isOk(game.ask("tap-at 10 10")));
    EXPECT_TRUE(isOk(game.ask("drag 100 100 300 100 0.25")));
    EXPECT_DOUBLE_EQ(game.ask("advance 0")["time"].GetDouble(), 1.75);
    for (const char* key : {"escape", "left", "right", "1", "4"})
        EXPECT_TRUE(isOk(game.ask(std::string("key ") + key))) << key;

    const std::string png = data.file("menu shot.png");
    const rapidjson::Document shot = game.ask("screenshot " + png);
    ASSERT_TRUE(isOk(shot)) << errorOf(shot);
    std::ifstream picture(png, std::ios::binary);
    char signature[8] = {};
    picture.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");

    EXPECT_TRUE(isOk(game.ask("background")));
    EXPECT_TRUE(isOk(game.ask("advance 30")));
    EXPECT_TRUE(isOk(game.ask("foreground")));
    EXPECT_TRUE(found(game, "WARM UP STAGES"));

    EXPECT_TRUE(isOk(game.ask("quit")));
    EXPECT_EQ(game.wait(), 0);
    EXPECT_EQ(game.restOfOutput(), "");                       // nothing but answers on stdout
    EXPECT_NE(game.log().find("DB PATH"), std::string::npos); // the log went to stderr
}

struct Refusal
{
    std::string command;
    std::string error; // a part of the error text
};

TEST(AutomationDriver, MalformedAndImpossibleCommandsGetAnErrorAndTheDriverGoesOn)
{
    test::TempDir data;
    DrivenGame game(data.path());
    ASSERT_TRUE(game.started());
    const std::string tooLong(64 * 1024 + 1, 'x');
    // clang-format off
    const std::vector<Refusal> refusals{
        {"jump 3",                    "unknown command \"jump\""},
        {"",                          "empty command"},
        {"   ",                       "empty command"},
        {"tap Play now",              "no visible node shows \"Play now\""},
        {"tap WARM UP STAGES",        "no visible node shows"},     // on the hidden menu
        {"tap",                       "usage: tap TEXT"},
        {"tap \"No thanks",           "expected one JSON string"},  // an unterminated string
        {"tap-name nothing",          "no visible node named \"nothing\""},
        {"tap-name tarncup",          "no visible node named"},     // the logo is on the hidden menu
        {"tap-name tarncup one",      "usage: tap-name"},
        {"tap-name",                  "usage: tap-name"},
        {"tap-at 10",                 "usage: tap-at"},
        {"tap-at 10 ten",             "usage: tap-at"},
        {"drag 1 2 3 4",              "usage: drag"},
        {"drag 1 2 3 4 -1",           "usage: drag"},
        {"advance",                   "usage: advance"},
        {"advance -1",                "usage: advance"},
        {"advance nan",               "usage: advance"},
        {"advance 1e999",             "usage: advance"},
        {"advance 1 2",               "usage: advance"},
        {"advance 2s",                "usage: advance"},
        {"clock-set",                 "usage: clock-set"},
        {"clock-set -1",              "usage: clock-set"},
        {"clock-set 1.5",             "usage: clock-set"},
        {"clock-set 253402300800",    "usage: clock-set"},
        {"resize",                    "usage: resize"},
        {"resize 0x640",              "usage: resize"},
        {"resize 960",                "usage: resize"},
        {"resize 960x640 2",          "usage: resize"},
        {"key up",                    "usage: key"},
        {"key",                       "usage: key"},
        {"find",                      "usage: find"},
        {"dump now",                  "usage: dump"},
        {"screenshot",                "usage: screenshot"},
        {"screenshot /nonexistent/dir/shot.png", "cannot write the screenshot"},
        {"foreground",                "already in the foreground"},
        {tooLong,                     "longer than 65536 bytes"},
    };
    // clang-format on
    for (const Refusal& r : refusals)
    {
        const rapidjson::Document answer = game.ask(r.command);
        EXPECT_FALSE(isOk(answer)) << r.command.substr(0, 40);
        EXPECT_NE(errorOf(answer).find(r.error), std::string::npos)
            << r.command.substr(0, 40) << " -> " << errorOf(answer);
    }
    // A line of exactly the limit is still read as a command.
    EXPECT_NE(errorOf(game.ask(std::string(64 * 1024, 'y'))).find("unknown command"), std::string::npos);
    // Bytes that are not UTF-8 still give a valid JSON answer (ask checks the encoding).
    EXPECT_FALSE(isOk(game.ask("tap \xff\xfe")));

    // In the background nothing touches the game, and leaving twice is refused.
    ASSERT_TRUE(isOk(game.ask("background")));
    EXPECT_NE(errorOf(game.ask("background")).find("already in the background"), std::string::npos);
    EXPECT_NE(errorOf(game.ask("tap No thanks")).find("in the background"), std::string::npos);
    EXPECT_NE(errorOf(game.ask("key escape")).find("in the background"), std::string::npos);
    ASSERT_TRUE(isOk(game.ask("foreground")));

    // After all that the driver still plays: the prompt is there and goes away when tapped.
    EXPECT_TRUE(isOk(game.ask("tap No thanks")));
    EXPECT_TRUE(found(game, "WARM UP STAGES"));
    // The end of the input ends the run like quit.
    EXPECT_EQ(game.wait(), 0);
}

TEST(AutomationDriver, OneScriptReplaysExactly)
{
    const std::vector<std::string> script{"advance 0.5",
                                          "dump",
                                          "tap No thanks",
                                          "advance 2.25",
                                          "dump",
                                          "drag 240 160 100 160 0.5",
                                          "advance 7",
                                          "dump"};
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 2; ++run)
    {
        test::TempDir data;
        DrivenGame game(data.path());
        ASSERT_TRUE(game.started());
        std::vector<std::string> answers;
        for (const std::string& command : script)
            answers.push_back(game.send(command));
        EXPECT_EQ(game.wait(), 0);
        runs.push_back(answers);
    }
    ASSERT_EQ(runs[0].size(), script.size());
    for (std::size_t i = 0; i < script.size(); ++i)
    {
        EXPECT_NE(runs[0][i].find("\"ok\":true"), std::string::npos) << script[i] << ": " << runs[0][i];
        EXPECT_EQ(runs[0][i], runs[1][i]) << script[i];
    }
    // The glow behind the logo turns with game time, so equal dumps mean equal clocks, not a still
    // screen.
    EXPECT_NE(runs[0][1], runs[0][4]);
}

TEST(AutomationDriver, TheClockStartsAtNow)
{
    test::TempDir data;
    DrivenGame game(data.path());
    ASSERT_TRUE(game.started());
    EXPECT_TRUE(isOk(game.ask("quit")));
    EXPECT_EQ(game.wait(), 0);
    // Each release notification's delay is its due time (stored) less the start of the clock.
    std::ifstream file(data.file("notifications.json"));
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document stored;
    stored.Parse(text.str().c_str());
    ASSERT_TRUE(stored.IsObject() && stored["notifications"].IsArray() && !stored["notifications"].Empty())
        << text.str();
    const rapidjson::Value& first = stored["notifications"][0];
    const long long delay = first["due"].GetInt64() - kNow;
    EXPECT_NE(game.log().find("scheduled in " + std::to_string(delay) + " s (tag " +
                              std::to_string(first["tag"].GetInt()) + ")"),
              std::string::npos)
        << game.log();
}

TEST(AutomationDriver, DriveNeedsHeadlessAndExcludesTheScreenshotRun)
{
    test::TempDir data;
    struct Case
    {
        std::vector<std::string> args;
        std::string complaint; // a part of what the program says on stderr
    };
    // clang-format off
    const std::vector<Case> cases{
        {{"--drive"},                             "--headless"},
        {{"--headless", "--drive", "--after", "1"}, "--after"},
        {{"--now", "5"},                          "--headless"},
        {{"--headless", "--now", "-5"},           "--now"},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        std::vector<std::string> args{TARNCUP_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::ChildProcess program;
        std::remove(data.file("stderr.log").c_str()); // this case's complaint alone
        ASSERT_TRUE(program.start(args, data.file("stderr.log"), true));
        program.closeInput();
        (void)program.wait(60);
        const int status = program.waitStatus();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << args.back();
        std::ifstream log(data.file("stderr.log"));
        std::stringstream said;
        said << log.rdbuf();
        EXPECT_NE(said.str().find(c.complaint), std::string::npos) << args.back() << ": " << said.str();
    }
}

TEST(ListNotifications, PrintsWhatTheGameScheduledAndExits)
{
    test::TempDir data;
    auto list = [&]
    {
        test::ChildProcess program;
        EXPECT_TRUE(program.start({TARNCUP_PROGRAM, "--list-notifications", "--data-dir", data.path()},
                                  data.file("list.log"),
                                  true));
        program.closeInput();
        const std::string printed = program.readToEnd(60);
        (void)program.wait(60);
        const int status = program.waitStatus();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return printed;
    };
    EXPECT_EQ(list(), "No notifications scheduled.\n");

    {
        DrivenGame game(data.path()); // the launch schedules the coming shootouts
        ASSERT_TRUE(game.started());
        EXPECT_EQ(game.wait(), 0);
    }
    std::ifstream file(data.file("notifications.json"));
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document stored;
    stored.Parse(text.str().c_str());
    ASSERT_TRUE(stored.IsObject() && stored["notifications"].IsArray() && !stored["notifications"].Empty());

    const std::string printed = list();
    std::size_t lines = 0;
    for (const rapidjson::Value& n : stored["notifications"].GetArray())
    {
        const std::string tail =
            "  tag " + std::to_string(n["tag"].GetInt()) + "  " + n["message"].GetString() + "\n";
        EXPECT_NE(printed.find(tail), std::string::npos) << printed;
        ++lines;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n')), lines);
    EXPECT_NE(printed.find(" UTC  "), std::string::npos);
}

// SDL_mixer and libcurl are not linked at exec on the desktop: a launch to its first frame opens
// neither, and the launch's requests open libcurl once that frame is done. The dynamic loader says
// what it opens (LD_DEBUG=files) on stderr, with the game's log.
TEST(Launch, TheFirstFrameComesBeforeTheAudioAndHttpLibrariesLoad)
{
    test::TempDir data;
    const auto launch = [&](const std::string& after)
    {
        setenv("LD_DEBUG", "files", 1);
        std::remove(data.file("launch.log").c_str()); // this launch's log alone
        test::ChildProcess program;
        const bool started = program.start({TARNCUP_PROGRAM,
                                            "--headless",
                                            "--window",
                                            "960x640",
                                            "--after",
                                            after,
                                            "--screenshot",
                                            data.file("first.png"),
                                            "--data-dir",
                                            data.path(),
                                            "--server-url",
                                            "http://127.0.0.1:9/api/v1/quiz/"},
                                           data.file("launch.log"),
                                           true);
        unsetenv("LD_DEBUG");
        EXPECT_TRUE(started);
        program.closeInput();
        (void)program.readToEnd(60);
        (void)program.wait(60);
        const int status = program.waitStatus();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << after;
        std::ifstream log(data.file("launch.log"));
        std::stringstream said;
        said << log.rdbuf();
        return said.str();
    };
    const std::string first = launch("0");
    EXPECT_NE(first.find("First frame drawn"), std::string::npos) << first.substr(0, 2000);
    EXPECT_EQ(first.find("file=libcurl"), std::string::npos);
    EXPECT_EQ(first.find("file=libSDL2_mixer"), std::string::npos);

    const std::string later = launch("0.5");
    EXPECT_NE(later.find("file=libcurl"), std::string::npos) << "the launch's requests went out";
    EXPECT_NE(later.find("HTTP request"), std::string::npos) << "and failed at the closed port, logged";
}
