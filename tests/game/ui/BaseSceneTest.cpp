#include "game/ui/BaseScene.h"

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "support/ScreenShapes.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>
#include <locale>

namespace
{
// The smallest full-screen scene: the base alone.
class PlainScene final : public BaseScene
{
public:
    static PlainScene* create()
    {
        auto* scene = new PlainScene();
        if (!scene->init())
        {
            delete scene;
            return nullptr;
        }
        scene->autorelease();
        return scene;
    }
    engine::Label* title() const { return titleLabel; }
};

struct Number
{
    int value;
    const char* plain;
    const char* padded;
};

class NumberTextTest : public testing::TestWithParam<Number>
{
};

TEST_P(NumberTextTest, PlainAndZeroPaddedText)
{
    EXPECT_EQ(BaseScene::toStr(GetParam().value), GetParam().plain);
    EXPECT_EQ(BaseScene::zeroPadNumber(GetParam().value), GetParam().padded);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(BaseScene, NumberTextTest, testing::Values(
    Number{0,         "0",         "00000000"},
    Number{12345,     "12345",     "00012345"},
    Number{12345678,  "12345678",  "12345678"},
    Number{123456789, "123456789", "123456789"},  // longer than the field: written in full
    Number{-5,        "-5",        "000000-5"},   // the fill goes in front of the sign
    Number{-42,       "-42",       "00000-42"}));
// clang-format on

struct GroupingPunct final : std::numpunct<char>
{
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The score panel and the leaderboard pad with the same helper, at 8 and 7 digits; a host that
// installs a global locale with digit grouping must not put separators into a score.
TEST(ZeroPadNumber, PadsToTheGivenWidthInTheClassicLocaleWhateverTheGlobalOne)
{
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
    const std::string eight = BaseScene::zeroPadNumber(1234567);
    const std::string seven = BaseScene::zeroPadNumber(1234, 7);
    const std::string longer = BaseScene::zeroPadNumber(-1234567, 7);
    std::locale::global(previous);

    EXPECT_EQ(eight, "01234567");
    EXPECT_EQ(seven, "0001234");
    EXPECT_EQ(longer, "-1234567");
}

struct Cover
{
    engine::Size picture;
    float scale;
};

class CoverScaleTest : public testing::TestWithParam<Cover>
{
};

TEST_P(CoverScaleTest, TheBackgroundCoversTheVisibleAreaByTheLargerRatio)
{
    EXPECT_FLOAT_EQ(BaseScene::coverScale({480, 270}, GetParam().picture), GetParam().scale);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(BaseScene, CoverScaleTest, testing::Values(
    Cover{{960, 270}, 1.f},   // wider than the screen: the height ratio, overflowing left and right
    Cover{{240, 540}, 2.f},   // taller: the width ratio, overflowing top and bottom
    Cover{{240, 135}, 2.f},   // the same shape: both agree
    Cover{{0, 0},     1.f})); // a missing picture is left alone
// clang-format on

TEST(BaseSceneLayout, ANewSceneHasItsBackgroundAndAHiddenTitleAtTheTop)
{
    test::ScriptedGame::Options options;
    options.framePixels = test::kTallPhone.pixels;
    test::ScriptedGame game(options);
    game.launch();
    auto* scene = engine::Scene::create();
    PlainScene* base = PlainScene::create();
    ASSERT_NE(base, nullptr);
    scene->addChild(base);
    game.host().runScene(scene);

    ASSERT_NE(base->title(), nullptr);
    EXPECT_FALSE(base->title()->isVisible());
    EXPECT_EQ(base->title()->getLocalZOrder(), 100);
    const engine::Vec2 origin = engine::Director::getInstance()->getVisibleOrigin();
    const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    EXPECT_FLOAT_EQ(base->getSceneTitlePosition().x, origin.x + visible.width / 2);
    EXPECT_FLOAT_EQ(base->getSceneTitlePosition().y, origin.y + visible.height - 20);
    base->setSceneTitle("STAGE 3");
    base->setSceneTitleVisible(true);
    EXPECT_EQ(game.host().findByText("STAGE 3"), base->title());

    engine::Node* background = nullptr;
    for (engine::Node* child : base->getChildren())
        if (child->getPictureName() == "shared/background.png")
            background = child;
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->getLocalZOrder(), -2);
    const engine::Rect box = background->getWorldBoundingBox();
    EXPECT_LE(box.getMinX(), origin.x + 0.01f);
    EXPECT_LE(box.getMinY(), origin.y + 0.01f);
    EXPECT_GE(box.getMaxX(), origin.x + visible.width - 0.01f);
    EXPECT_GE(box.getMaxY(), origin.y + visible.height - 0.01f);
}
} // namespace
