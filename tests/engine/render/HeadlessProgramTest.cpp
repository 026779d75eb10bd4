#include "support/TempDir.h"

#include <SDL_image.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

// The program sits in the same build tree as the assets directory the tests are given.
std::string programPath()
{
    std::string buildDir = TARNCUP_TEST_ASSETS_DIR;
    buildDir = buildDir.substr(0, buildDir.find_last_of('/'));
    return buildDir + "/platform/desktop/tarncup";
}

int runProgram(const std::string& arguments)
{
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + programPath() +
        "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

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
    EXPECT_EQ(shot->w, 1200);
    EXPECT_EQ(shot->h, 800);
    SDL_FreeSurface(shot);
}

TEST(HeadlessProgram, RejectsAMalformedWindowSize)
{
    if (!std::ifstream(programPath()).good())
        GTEST_SKIP() << "tarncup is not built at " << programPath();
    EXPECT_NE(runProgram("--headless --window 12x --after 0"), 0);
    EXPECT_NE(runProgram("--headless --window 0x600 --after 0"), 0);
}
