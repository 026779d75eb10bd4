/*
 * Checks how a View turns a frame size in pixels and a design resolution in points into a scale, a
 * visible rectangle and a viewport. The parameterised tests run NO_BORDER over several frame
 * shapes, setting up the view from a table row and comparing getters and coordinate conversions
 * with it. The plain tests switch policy or frame size on a live view and look for recomputed
 * results.
 */
#include "engine/core/View.h"

#include "support/ScreenShapes.h"

#include <gtest/gtest.h>

using namespace engine;

namespace
{

constexpr float kTolerance = 1e-3f;

// One row of expected values under NO_BORDER, where the larger axis ratio wins. For 1024 x 768 the
// ratios are 1024 / 480 = 2.13 and 768 / 320 = 2.4, so the scale is 2.4, the visible width 1024 /
// 2.4 = 426.67, and the origin x (480 - 426.67) / 2 = 26.67.
struct Frame
{
    // Becomes the suffix of the test's name, so it must be unique and hold just letters, digits
    // and underscores.
    const char* name;
    engine::Size pixels;
    float visibleWidth, visibleHeight; // design points
    float originX, originY;
    float scale; // pixels per point on both axes
};

class NoBorderTest : public testing::TestWithParam<Frame>
{
protected:
    void SetUp() override
    {
        view.setFrameSize(GetParam().pixels.width, GetParam().pixels.height);
        view.setDesignResolutionSize(480, 320, ResolutionPolicy::NO_BORDER);
    }
    View view;
};

TEST_P(NoBorderTest, CoversTheFrameAndCropsOneAxisSymmetrically)
{
    const Frame& f = GetParam();
    EXPECT_NEAR(view.getScaleX(), f.scale, kTolerance);
    EXPECT_NEAR(view.getScaleY(), f.scale, kTolerance);
    EXPECT_NEAR(view.getVisibleSize().width, f.visibleWidth, kTolerance);
    EXPECT_NEAR(view.getVisibleSize().height, f.visibleHeight, kTolerance);
    EXPECT_NEAR(view.getVisibleOrigin().x, f.originX, kTolerance);
    EXPECT_NEAR(view.getVisibleOrigin().y, f.originY, kTolerance);
    // The visible rectangle is centred in the design rectangle.
    EXPECT_NEAR(view.getVisibleOrigin().x * 2 + view.getVisibleSize().width, 480, kTolerance);
    EXPECT_NEAR(view.getVisibleOrigin().y * 2 + view.getVisibleSize().height, 320, kTolerance);
    EXPECT_EQ(view.getDesignResolutionSize(), (Size{480, 320}));
}

TEST_P(NoBorderTest, ScreenCornersMapToTheVisibleRectangleCorners)
{
    const Frame& f = GetParam();
    // Screen y grows downwards: the top-left pixel is the visible rectangle's top-left point.
    const Vec2 topLeft = view.convertScreenToDesign({0, 0});
    EXPECT_NEAR(topLeft.x, f.originX, kTolerance);
    EXPECT_NEAR(topLeft.y, f.originY + f.visibleHeight, kTolerance);
    // The frame's full width and height name the outer edge, one past the last pixel, which is why
    // the visible rectangle's exact corner is expected.
    const Vec2 bottomRight = view.convertScreenToDesign({f.pixels.width, f.pixels.height});
    EXPECT_NEAR(bottomRight.x, f.originX + f.visibleWidth, kTolerance);
    EXPECT_NEAR(bottomRight.y, f.originY, kTolerance);
    const Vec2 centre = view.convertScreenToDesign({f.pixels.width / 2, f.pixels.height / 2});
    EXPECT_NEAR(centre.x, 240, kTolerance);
    EXPECT_NEAR(centre.y, 160, kTolerance);

    // In the 240 x 180 frame y = 230 lies below the screen, so the round trip also shows that
    // neither conversion clamps.
    const Vec2 back = view.convertDesignToScreen(view.convertScreenToDesign({17, 230}));
    EXPECT_NEAR(back.x, 17, kTolerance);
    EXPECT_NEAR(back.y, 230, kTolerance);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Frames, NoBorderTest, testing::Values(
    //     name          pixels                      visible              origin              scale
    Frame{"FourByThree",  test::kTablet.pixels,      1024 / 2.4f, 320,    (480 - 1024 / 2.4f) / 2, 0,   2.4f},   // sides cropped
    Frame{"ThreeByTwo",   test::kDesignShape.pixels, 480, 320,            0, 0,                    2.f},    // exact fit
    Frame{"Tall19_5By9",  test::kTallPhone.pixels,   480, 1080 / 4.875f,  0, (320 - 1080 / 4.875f) / 2, 4.875f}, // top and bottom cropped
    Frame{"SmallerThanDesign", {240, 180},           240 / 0.5625f, 320, (480 - 240 / 0.5625f) / 2, 0, 0.5625f}),
    [](const testing::TestParamInfo<Frame>& row) { return std::string(row.param.name); });
// clang-format on

TEST(ViewPolicies, ShowAllFitsInsideAndExactFitStretches)
{
    View view(1024, 768);
    view.setDesignResolutionSize(480, 320, ResolutionPolicy::SHOW_ALL);
    EXPECT_NEAR(view.getScaleX(), 1024 / 480.f, kTolerance);
    EXPECT_EQ(view.getVisibleSize(), (Size{480, 320}));
    // Letterboxed: the bars are outside the design rectangle.
    EXPECT_NEAR(view.getViewportRect().origin.y, (768 - 320 * 1024 / 480.f) / 2, kTolerance);

    // Applied to the same view, so nothing of SHOW_ALL may linger: y now has its own scale, 768 /
    // 320 = 2.4.
    view.setDesignResolutionSize(480, 320, ResolutionPolicy::EXACT_FIT);
    EXPECT_NEAR(view.getScaleX(), 1024 / 480.f, kTolerance);
    EXPECT_NEAR(view.getScaleY(), 2.4f, kTolerance);
}

TEST(ViewPolicies, FrameResizeRecomputesTheVisibleRectangle)
{
    View view(960, 640);
    view.setDesignResolutionSize(480, 320, ResolutionPolicy::NO_BORDER);
    // At 960 x 640 the scale was 2 and the whole 480 points showed. The new shape crops the width
    // without the policy being set again.
    view.setFrameSize(1024, 768);
    EXPECT_NEAR(view.getVisibleSize().width, 1024 / 2.4f, kTolerance);
    view.setDesignResolutionSize(0, 320, ResolutionPolicy::NO_BORDER); // ignored
    EXPECT_EQ(view.getDesignResolutionSize(), (Size{480, 320}));
}

} // namespace
