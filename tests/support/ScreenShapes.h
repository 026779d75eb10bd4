#pragma once

#include "engine/base/Geometry.h"

#include <array>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace test
{

// The three shapes of phone and tablet every screen is reviewed at (README: 1024x768, 960x640,
// 2340x1080), for tests run once per shape: testing::ValuesIn(test::kScreenShapes) with
// test::screenShapeName naming each instance after its shape. A table that keeps per-shape
// expectations pairs them with these (a row of {ScreenShape, expected}), and one that checks more
// sizes (the small sd screen, 16:9) adds its own rows beside them, never a second list of these.
struct ScreenShape
{
    const char* name;
    engine::Size pixels;
};

// clang-format off
inline constexpr ScreenShape kTablet{"4x3",       {1024, 768}};  // tablets: the width is cropped
inline constexpr ScreenShape kDesignShape{"3x2",  {960, 640}};   // the design's own shape
inline constexpr ScreenShape kTallPhone{"19_5x9", {2340, 1080}}; // tall phones: the height is what is scarce
inline constexpr std::array<ScreenShape, 3> kScreenShapes{{kTablet, kDesignShape, kTallPhone}};
// clang-format on

inline std::string screenShapeName(const testing::TestParamInfo<ScreenShape>& shape)
{
    return shape.param.name;
}

// "1024x768": the name of an instance run at a frame of pixels.
inline std::string framePixelsName(const testing::TestParamInfo<engine::Size>& frame)
{
    return std::to_string(int(frame.param.width)) + "x" + std::to_string(int(frame.param.height));
}

inline void PrintTo(const ScreenShape& shape, std::ostream* os)
{
    *os << shape.name;
}

} // namespace test
