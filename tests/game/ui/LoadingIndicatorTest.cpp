/*
 * Puts one loading indicator on a running scene of a launched game and checks it through the
 * sprite it contains. The tests start and stop the indicator, move game time with the host's
 * advance, and read the picture by comparing the spinner's frame with the cached ones. The launch
 * must come before the indicator is created.
 */
#include "game/ui/LoadingIndicator.h"

#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "support/ScriptedGame.h"

#include <gtest/gtest.h>

namespace
{
// An indicator on a scene of its own in a launched game, with the game's real sprite sheet.
class LoadingIndicatorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        game.launch(); // the launch chooses the picture folders for the screen
        auto* scene = engine::Scene::create();
        indicator = LoadingIndicator::create();
        ASSERT_NE(indicator, nullptr);
        indicator->setPosition(100, 100);
        scene->addChild(indicator);
        game.host().runScene(scene);
        for (engine::Node* child : indicator->getChildren())
            if (auto* sprite = dynamic_cast<engine::Sprite*>(child))
                spinner = sprite;
        ASSERT_NE(spinner, nullptr);
    }
    // Which of "loading_1.gif" ... "loading_8.gif" the spinner shows; 0 for none of them.
    int frameShown() const
    {
        // Frames are compared by pointer, so a match means the spinner holds the very object the
        // cache returns for that name.
        auto* cache = engine::SpriteFrameCache::getInstance();
        if (!spinner->getSpriteFrame())
            return 0;
        for (int i = 1; i <= 8; ++i)
            if (spinner->getSpriteFrame() ==
                cache->getSpriteFrameByName("loading_" + std::to_string(i) + ".gif"))
                return i;
        return 0;
    }

    test::ScriptedGame game;
    LoadingIndicator* indicator = nullptr;
    engine::Sprite* spinner = nullptr;
};

TEST_F(LoadingIndicatorTest, IsATwentyPointSquarePlacedByItsCentreThatShowsNothingUntilStarted)
{
    EXPECT_FLOAT_EQ(indicator->getContentSize().width, 20.f);
    EXPECT_FLOAT_EQ(indicator->getContentSize().height, 20.f);
    const engine::Rect box = indicator->getWorldBoundingBox();
    EXPECT_FLOAT_EQ(box.getMidX(), 100.f);
    EXPECT_FLOAT_EQ(box.getMidY(), 100.f);
    EXPECT_FALSE(spinner->isVisible());
    game.host().advance(1);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(frameShown(), 1) << "it waits on the first frame";
}

TEST_F(LoadingIndicatorTest, TurnsThroughTheEightFramesEveryEightTenthsOfASecondUntilStopped)
{
    indicator->startAnimating();
    EXPECT_TRUE(spinner->isVisible());
    // Looked at in the middle of each tenth of a second, away from the frame changes.
    game.host().advance(0.05);
    std::vector<int> frames;
    for (int tenth = 0; tenth < 10; ++tenth)
    {
        // Samples fall at 0.05 s, 0.15 s and so on; the ninth, at 0.85 s, is past the 0.8 s turn
        // and shows frame 1 again.
        frames.push_back(frameShown());
        game.host().advance(0.1);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2}));

    indicator->stopAnimating();
    // It stops 1.05 s after the start, on frame 3, so a rewind to frame 1 would show. The next
    // second is not a whole number of turns, so an animation still running would show too.
    const int frozen = frameShown();
    game.host().advance(1);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(frameShown(), frozen) << "stopped means frozen, not rewound";
}

TEST_F(LoadingIndicatorTest, OneStopEndsEveryStartAndItCanRunAgain)
{
    indicator->startAnimating();
    indicator->startAnimating();
    EXPECT_EQ(spinner->getNumberOfRunningActions(), 2u);
    indicator->stopAnimating();
    EXPECT_EQ(spinner->getNumberOfRunningActions(), 0u);

    indicator->startAnimating();
    EXPECT_TRUE(spinner->isVisible());
    const int before = frameShown();
    // 0.35 s covers three frame changes, less than a full turn, so the frame cannot have come
    // round to the same one.
    game.host().advance(0.35);
    EXPECT_NE(frameShown(), before);
}
} // namespace
