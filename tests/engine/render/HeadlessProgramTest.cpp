/*
 * Runs the built desktop program as a child process without a display and judges it from outside,
 * by exit code, printed text and screenshot size. The tests build a command line, hand it to
 * runProgram, then read back the captured output or load the PNG. Files go into a temporary
 * directory, and a test is skipped when the program has not been built.
 */
#include "support/TempDir.h"

#include <SDL_image.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace
{

// The program sits in the same build tree as the assets directory the tests are given.
std::string programPath()
{
    // Cuts the last path component off, so the directory must come without a trailing slash:
    // "/b/assets" becomes "/b", and the program is looked for at "/b/platform/desktop/tarncup".
    std::string buildDir = TARNCUP_TEST_ASSETS_DIR;
    buildDir = buildDir.substr(0, buildDir.find_last_of('/'));
    return buildDir + "/platform/desktop/tarncup";
}

// Runs the program with no display; its standard output and error go to `output` when given.
// `videoDriver` "" leaves SDL to find one itself.
int runProgram(const std::string& arguments,
               const std::string& output = "/dev/null",
               const std::string& videoDriver = "dummy")
{
    // Unsetting the variable, rather than giving it an empty value, keeps a driver set in the
    // tests' own environment from reaching the program.
    const std::string driver = videoDriver.empty() ? "-u SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=" + videoDriver;
    // The arguments are pasted in unquoted so that the shell splits them into flags; callers put
    // their own quotes around paths. Error output is sent after standard output, so both land in
    // the same file.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + driver + " SDL_AUDIODRIVER=dummy '" +
                                programPath() + "' " + arguments + " >'" + output + "' 2>&1";
    // std::system returns a wait status, not an exit code. A process that did not exit normally
    // gives -1, which cannot be mistaken for success.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path)
{
    // A file that can't be opened reads as an empty string, so a search for expected text then
    // fails.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Invocation
{
    const char* arguments;
    // Compared with "exit code is zero"; the particular non-zero code does not matter.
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
    // Opening the file is the test for its existence, so a build without the desktop program skips
    // instead of failing.
    if (!std::ifstream(programPath()).good())
        GTEST_SKIP() << "tarncup is not built at " << programPath();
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
    if (!std::ifstream(programPath()).good())
        GTEST_SKIP() << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string png = dir.file("out.png");
    ASSERT_EQ(
        runProgram("--headless --screenshot '" + png + "' --after 1 --data-dir '" + dir.file("data") + "'"),
        0);
    SDL_Surface* shot = IMG_Load(png.c_str());
    ASSERT_NE(shot, nullptr);
    // No window size was passed, so 1200 x 800 is the program's default; changing that default
    // means changing this test.
    EXPECT_EQ(shot->w, 1200);
    EXPECT_EQ(shot->h, 800);
    SDL_FreeSurface(shot);
}

TEST(HeadlessProgram, ScreenshotTakesTheWindowSize)
{
    if (!std::ifstream(programPath()).good())
        GTEST_SKIP() << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string png = dir.file("out.png");
    ASSERT_EQ(runProgram("--headless --window 960x640 --screenshot '" + png + "' --after 0 --data-dir '" +
                         dir.file("data") + "'"),
              0);
    SDL_Surface* shot = IMG_Load(png.c_str());
    ASSERT_NE(shot, nullptr);
    // Differs from the default size on both sides, which shows that the option reaches the
    // picture.
    EXPECT_EQ(shot->w, 960);
    EXPECT_EQ(shot->h, 640);
    SDL_FreeSurface(shot);
}

// SDL falls back to an offscreen driver when there is no display; the window would run unseen.
TEST(HeadlessProgram, WindowWithNoDisplayRefusesAndPointsToHeadless)
{
    if (!std::ifstream(programPath()).good())
        GTEST_SKIP() << "tarncup is not built at " << programPath();
    test::TempDir dir;
    const std::string output = dir.file("output.txt");
    // The empty driver lets SDL choose, and --headless is left out on purpose. A crash would also
    // give a non-zero result, so the two text checks below are what show a deliberate refusal.
    EXPECT_NE(runProgram("--after 0 --data-dir '" + dir.file("data") + "'", output, ""), 0);
    EXPECT_NE(readAll(output).find("No display found"), std::string::npos) << readAll(output);
    EXPECT_NE(readAll(output).find("--headless"), std::string::npos);
}
