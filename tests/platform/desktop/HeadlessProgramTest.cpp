#include "TestPaths.h"
#include "support/TempDir.h"

#include <SDL_image.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// The program of this build tree, which the test program depends on: a missing one is a failure.
std::string programPath()
{
    return TARNCUP_PROGRAM;
}

// Runs the program with no display; its standard output and error go to `output` when given.
// `videoDriver` "" leaves SDL to find one itself. `shellPrefix` runs in the same shell first (a
// ulimit, for one).
int runProgram(const std::string& arguments,
               const std::string& output = "/dev/null",
               const std::string& videoDriver = "dummy",
               const std::string& shellPrefix = "")
{
    const std::string driver = videoDriver.empty() ? "-u SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=" + videoDriver;
    const std::string command = shellPrefix + "env -u DISPLAY -u WAYLAND_DISPLAY " + driver +
                                " SDL_AUDIODRIVER=dummy '" + programPath() + "' " + arguments + " >'" +
                                output + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Invocation
{
    const char* arguments;
    bool succeeds;
    const char* printed; // a text the output must contain
};

class ProgramOptionsTest : public ::testing::TestWithParam<Invocation>
{
};

} // namespace

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLine, ProgramOptionsTest, ::testing::Values(
    Invocation{"--help",                                true,  "--window WxH"},    // lists the host's flags...
    Invocation{"--help",                                true,  "--server-url"},    // ...and the game's
    Invocation{"--version",                             true,  "tarncup "},
    Invocation{"--headless --window 12x --after 0",     false, "WIDTHxHEIGHT"},    // half a size
    Invocation{"--headless --window 0x600 --after 0",   false, "WIDTHxHEIGHT"},    // an empty side
    Invocation{"--headless --window 1e3x600 --after 0", false, "WIDTHxHEIGHT"},    // not digits
    Invocation{"--headless --after -1",                 false, "--after"},
    Invocation{"--headless --no-such-flag",             false, "--no-such-flag"}));
// clang-format on

TEST_P(ProgramOptionsTest, AnswersOrRefusesWithAClearLine)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const Invocation& run = GetParam();
    const std::string output = dir.file("output.txt");
    const int code =
        runProgram(std::string(run.arguments) + " --data-dir '" + dir.file("data") + "'", output);
    EXPECT_EQ(code == 0, run.succeeds) << "exit code " << code;
    EXPECT_NE(readAll(output).find(run.printed), std::string::npos) << readAll(output);
}

TEST(HeadlessProgram, WritesAScreenshotAfterOneSecondWithNoDisplay)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string png = dir.file("out.png");
    ASSERT_EQ(
        runProgram("--headless --screenshot '" + png + "' --after 1 --data-dir '" + dir.file("data") + "'"),
        0);
    SDL_Surface* shot = IMG_Load(png.c_str());
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 1200);
    EXPECT_EQ(shot->h, 800);
    SDL_FreeSurface(shot);
}

TEST(HeadlessProgram, ScreenshotTakesTheWindowSize)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string png = dir.file("out.png");
    ASSERT_EQ(runProgram("--headless --window 960x640 --screenshot '" + png + "' --after 0 --data-dir '" +
                         dir.file("data") + "'"),
              0);
    SDL_Surface* shot = IMG_Load(png.c_str());
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 960);
    EXPECT_EQ(shot->h, 640);
    SDL_FreeSurface(shot);
}

// SDL falls back to an offscreen driver when there is no display; the window would run unseen.
TEST(HeadlessProgram, WindowWithNoDisplayRefusesAndPointsToHeadless)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string output = dir.file("output.txt");
    EXPECT_NE(runProgram("--after 0 --data-dir '" + dir.file("data") + "'", output, ""), 0);
    EXPECT_NE(readAll(output).find("No display found"), std::string::npos) << readAll(output);
    EXPECT_NE(readAll(output).find("--headless"), std::string::npos);
}

// An empty name once fell back to the home directory's default without a word.
TEST(HeadlessProgram, AnEmptyDataDirectoryIsRefused)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string output = dir.file("output.txt");
    EXPECT_NE(runProgram("--headless --after 0 --data-dir ''", output), 0);
    EXPECT_NE(readAll(output).find("--data-dir"), std::string::npos) << readAll(output);
    EXPECT_EQ(readAll(output).find("DB PATH"), std::string::npos) << "nothing starts: " << readAll(output);
}

// Three copies started at once on one directory once split the player into several rows.
TEST(HeadlessProgram, ASecondCopyOnTheSameDataDirectorySaysSoAndStops)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string data = dir.file("data");
    ASSERT_TRUE(std::filesystem::create_directories(data));
    // The first copy, as far as the second can tell: it holds the directory's lock.
    const int held = ::open((data + "/tarncup.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string output = dir.file("output.txt");
    EXPECT_NE(runProgram("--headless --after 0 --data-dir '" + data + "'", output), 0);
    EXPECT_NE(readAll(output).find("already running"), std::string::npos) << readAll(output);
    EXPECT_EQ(readAll(output).find("DB PATH"), std::string::npos)
        << "nothing is touched: " << readAll(output);
    EXPECT_FALSE(std::filesystem::exists(data + "/tarncupdb.db"));
    ::close(held);

    EXPECT_EQ(runProgram("--headless --after 0 --data-dir '" + data + "'", output), 0) << readAll(output);
    EXPECT_NE(readAll(output).find("DB PATH"), std::string::npos) << "the lock goes with its holder";
}

// Under a file-size limit the game once died of SIGXFSZ with nothing logged.
TEST(HeadlessProgram, AFileSizeLimitIsAFailedWriteNotADeath)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string output = dir.file("output.txt");
    const int code = runProgram(
        "--headless --after 0 --data-dir '" + dir.file("data") + "'", output, "dummy", "ulimit -f 1; ");
    EXPECT_EQ(code, 0) << readAll(output);
    EXPECT_NE(readAll(output).find("Cannot write tarncupdb.db: File too large"), std::string::npos)
        << readAll(output);
}

// ESC and newlines in a first name once drove the terminal and forged log lines.
TEST(HeadlessProgram, ControlCharactersFromTheCommandLineAreWrittenOutInTheLog)
{
    ASSERT_TRUE(std::ifstream(programPath()).good()) << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string output = dir.file("output.txt");
    ASSERT_EQ(runProgram("--headless --after 0 --data-dir '" + dir.file("data") +
                             "' --fb-first-name \"$(printf 'Al\\033[2J\\nfake line')\"",
                         output),
              0)
        << readAll(output);
    const std::string log = readAll(output);
    EXPECT_NE(log.find("Development Facebook as Al\\x1b[2J\\nfake line (dev-1001)"), std::string::npos)
        << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find("\nfake line"), std::string::npos) << log;
}
