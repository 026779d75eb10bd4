#pragma once

#include "engine/base/Geometry.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace test
{

// The three shapes of phone and tablet every screen is reviewed at (README: 1024x768, 960x640,
// 2340x1080), for tests run once per shape: testing::ValuesIn(test::kScreenShapes) with
// test::screenShapeName naming each instance after its shape.
struct ScreenShape
{
    const char* name;
    engine::Size pixels;
};

// clang-format off
inline constexpr std::array<ScreenShape, 3> kScreenShapes{{
    {"4x3",    {1024, 768}},  // tablets
    {"3x2",    {960, 640}},   // the design's own shape
    {"19_5x9", {2340, 1080}}, // tall phones: the height is what is scarce
}};
// clang-format on

inline std::string screenShapeName(const testing::TestParamInfo<ScreenShape>& shape)
{
    return shape.param.name;
}

} // namespace test
