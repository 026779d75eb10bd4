#include "game/app/ResolutionPolicy.h"

#include <gtest/gtest.h>

namespace
{
struct Frame
{
    int width;
    int height;
    float contentScale;
    std::vector<std::string> searchPaths;
};

class ResolutionChoiceTest : public testing::TestWithParam<Frame>
{
};

TEST_P(ResolutionChoiceTest, HeightAloneChoosesScaleAndFolders)
{
    const Frame& f = GetParam();
    const resolution::ResourceChoice choice = resolution::chooseResources(f.height);
    EXPECT_FLOAT_EQ(choice.contentScaleFactor, f.contentScale) << f.width << "x" << f.height;
    EXPECT_EQ(choice.searchPaths, f.searchPaths) << f.width << "x" << f.height;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ScaleTable, ResolutionChoiceTest, testing::Values(
    Frame{2340, 1080, 2048.f / 480.f, {"hd"}},
    Frame{1024, 769,  2048.f / 480.f, {"hd"}},       // just above the medium bound
    Frame{1024, 768,  1024.f / 480.f, {"md", "hd"}}, // exactly the medium bound
    Frame{4000, 768,  1024.f / 480.f, {"md", "hd"}}, // width never matters
    Frame{960,  640,  1024.f / 480.f, {"md", "hd"}},
    Frame{480,  321,  1024.f / 480.f, {"md", "hd"}}, // just above the small bound
    Frame{480,  320,  1.f,            {"sd", "hd"}}, // exactly the small bound: sd first
    Frame{3000, 320,  1.f,            {"sd", "hd"}},
    Frame{240,  160,  1.f,            {"sd", "hd"}}));
// clang-format on
} // namespace
