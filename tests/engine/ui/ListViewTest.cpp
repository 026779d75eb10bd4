#include "engine/ui/ListView.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "support/RecordingRenderer.h"
#include "support/WidgetFixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using engine::Vec2;
using engine::ui::Button;
using engine::ui::ListView;
using engine::ui::ScrollView;
using engine::ui::TouchEventType;
using engine::ui::Widget;

namespace
{

constexpr int kItems = 5;

// A carousel like the stage list: 300 x 100 points at (90, 100) (world x 90..390, centre 240),
// five 100 x 100 items 5 apart, each a plain container holding a button named "button".
class ListViewTest : public WidgetTest
{
protected:
    ListViewTest()
    {
        writePicture("stage.png", 100, 100, engine::Color4B(0, 128, 0, 255));
        m_scene = engine::Scene::create();
        m_list = ListView::create();
        m_list->setDirection(ScrollView::Direction::HORIZONTAL);
        m_list->setTouchEnabled(true);
        m_list->setBounceEnabled(true);
        m_list->setScrollBarEnabled(false);
        m_list->setContentSize({300, 100});
        m_list->setAnchorPoint({0, 0});
        m_list->setPosition(90, 100);
        m_list->setClippingEnabled(true);
        m_list->setMagneticType(ListView::MagneticType::CENTER);
        m_list->setMagneticAllowedOutOfBoundary(true);
        m_list->setInnerContainerSize({130, 130});
        m_list->setSwallowTouches(false);
        m_list->setInertiaScrollEnabled(false);
        m_list->setItemsMargin(5);
        m_list->setGravity(ListView::Gravity::CENTER_HORIZONTAL);
        m_list->addEventListener(
            [this](engine::Ref*, ScrollView::EventType type)
            {
                if (type == ScrollView::EventType::CONTAINER_MOVED)
                    ++m_moves;
                if (type == ScrollView::EventType::BOUNCE_LEFT || type == ScrollView::EventType::BOUNCE_RIGHT)
                    ++m_bounces;
            });
        for (int i = 0; i < kItems; ++i)
        {
            Button* button = Button::create("stage.png");
            button->ignoreContentAdaptWithSize(false);
            button->setContentSize({100, 100});
            button->setAnchorPoint({0, 0});
            button->setPosition(0, 0);
            button->setName("button");
            button->setTag(100 + i);
            button->addTouchEventListener([this, i](engine::Ref*, TouchEventType type)
                                          { m_buttonEvents.emplace_back(i, type); });
            Widget* item = Widget::create();
            item->setContentSize(button->getContentSize());
            item->addChild(button);
            m_list->pushBackCustomItem(item);
        }
        m_scene->addChild(m_list);
        m_host.runScene(m_scene);
    }

    // World x of the centre of item i.
    float itemCentreX(int i) const { return m_list->getItem(i)->getWorldBoundingBox().getMidX(); }
    int centredIndex() const { return m_list->getIndex(m_list->getCenterItemInCurrentView()); }

    engine::Scene* m_scene = nullptr;
    ListView* m_list = nullptr;
    int m_moves = 0;
    int m_bounces = 0;
    std::vector<std::pair<int, TouchEventType>> m_buttonEvents;
};

} // namespace

TEST_F(ListViewTest, LaysItemsOutInARowWithTheMarginBetweenAndGrowsTheInnerContainer)
{
    for (int i = 0; i < kItems; ++i)
        EXPECT_FLOAT_EQ(m_list->getItem(i)->getBoundingBox().getMinX(), i * 105.f) << i;
    EXPECT_EQ(m_list->getInnerContainerSize(), (engine::Size{520, 100}));
    EXPECT_EQ(m_list->getInnerContainerPosition(), (Vec2{0, 0}));
    EXPECT_EQ(m_list->getIndex(m_list->getItem(3)), 3);
    EXPECT_EQ(m_list->getItem(kItems), nullptr);
}

class ListViewJumpTest : public ListViewTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ListViewJumpTest, JumpCentresTheItemEvenPastTheEndsAndReportsTheMove)
{
    const int index = GetParam();
    m_list->jumpToItem(index, {0.5f, 0.f}, {0.5f, 0.f});
    EXPECT_NEAR(itemCentreX(index), 240.f, 0.01f);
    EXPECT_EQ(centredIndex(), index);
    EXPECT_EQ(m_moves, 1);
    // A jump is not a touch: no item counts as selected.
    EXPECT_EQ(m_list->getCurSelectedIndex(), -1);
}

INSTANTIATE_TEST_SUITE_P(Items, ListViewJumpTest, ::testing::Values(0, 1, 2, 4));

TEST_F(ListViewTest, ReleasedDragSnapsTheNearestItemToTheCentre)
{
    m_list->jumpToItem(0, {0.5f, 0.f}, {0.5f, 0.f});
    m_moves = 0;
    // 130 points to the left: item 1's centre is then 25 points right of the list's centre.
    m_host.drag({240, 150}, {110, 150}, 5);
    const int duringDrag = m_moves;
    EXPECT_GE(duringDrag, 4);
    m_host.advance(1.0);
    EXPECT_GT(m_moves, duringDrag); // the snapping glide moves the container too
    EXPECT_NEAR(itemCentreX(1), 240.f, 0.05f);
    EXPECT_EQ(centredIndex(), 1);
    const int settled = m_moves;
    m_host.advance(1.0);
    EXPECT_EQ(m_moves, settled); // at rest: no more events
}

// A list at rest asks for no frames (a still carousel lets the host sleep); a finger on it and the
// glide after it do.
TEST_F(ListViewTest, AListAtRestAsksForNoFramesAndAMovingOneForEveryFrame)
{
    engine::Director& director = *engine::Director::getInstance();
    m_host.advance(0.1);
    EXPECT_EQ(director.secondsUntilNextFrame(), std::numeric_limits<double>::infinity());
    engine::EventDispatcher& touches = *director.getEventDispatcher();
    touches.dispatchTouch(engine::TouchPhase::Began, 0, {240, 150});
    m_host.step();
    EXPECT_EQ(director.secondsUntilNextFrame(), 0.0) << "held";
    touches.dispatchTouch(engine::TouchPhase::Moved, 0, {200, 150});
    m_host.step();
    touches.dispatchTouch(engine::TouchPhase::Ended, 0, {200, 150});
    m_host.step();
    EXPECT_EQ(director.secondsUntilNextFrame(), 0.0) << "snapping";
    m_host.advance(1.0);
    EXPECT_NEAR(itemCentreX(centredIndex()), 240.f, 0.05f);
    EXPECT_EQ(director.secondsUntilNextFrame(), std::numeric_limits<double>::infinity());
}

// The wrong-answer pages once turned only after a swipe that carried a page past half its width.
TEST_F(ListViewTest, WithPagingASwipeTurnsOnePageItsWayAndAShorterOneSnapsBack)
{
    m_list->setPageTurnDistance(30);
    m_list->jumpToItem(1, {0.5f, 0.f}, {0.5f, 0.f});
    struct Swipe
    {
        float dx;
        int rests;
    };
    // clang-format off
    const Swipe swipes[] = {
        {-40, 2},  // to the left: the next page
        { 40, 1},  // back
        {-20, 1},  // too short: snaps back
        { 40, 0},
        { 40, 0},  // nothing before the first
        {-130, 1}, // a long drag still turns one page
    };
    // clang-format on
    for (const Swipe& swipe : swipes)
    {
        m_host.drag({240, 150}, {240 + swipe.dx, 150}, 4);
        m_host.advance(1.0);
        EXPECT_EQ(centredIndex(), swipe.rests) << swipe.dx;
        EXPECT_NEAR(itemCentreX(swipe.rests), 240.f, 0.05f) << swipe.dx;
    }
}

// The carousel follows the list through its three signals: every move of the container, the item
// nearest the centre at that moment, and the item the player touched.
TEST_F(ListViewTest, AFlingAcrossSeveralItemsReportsEachCentredItemInTurnAndEndsOnTheSnappedOne)
{
    m_list->jumpToItem(0, {0.5f, 0.f}, {0.5f, 0.f});
    std::vector<int> centred;
    m_list->addEventListener(
        [&](engine::Ref*, ScrollView::EventType type)
        {
            if (type != ScrollView::EventType::CONTAINER_MOVED)
                return;
            const int index = centredIndex();
            if (centred.empty() || centred.back() != index)
                centred.push_back(index);
        });
    // From item 0's centre, 300 points to the left: item 3 is then 15 points from the centre.
    m_host.drag({240, 150}, {-60, 150}, 12);
    m_host.advance(1.0);
    EXPECT_EQ(centred, (std::vector<int>{0, 1, 2, 3})); // in order, none skipped or repeated
    EXPECT_NEAR(itemCentreX(3), 240.f, 0.05f);
    EXPECT_EQ(m_list->getCurSelectedIndex(), 0); // the item the finger went down on
}

TEST_F(ListViewTest, DragThatBeginsOnAButtonScrollsAndCancelsTheButton)
{
    m_list->jumpToItem(0, {0.5f, 0.f}, {0.5f, 0.f});
    m_host.drag({240, 150}, {110, 150}, 5);
    ASSERT_FALSE(m_buttonEvents.empty());
    EXPECT_EQ(m_buttonEvents.front(), std::make_pair(0, TouchEventType::BEGAN));
    EXPECT_EQ(m_buttonEvents.back(), std::make_pair(0, TouchEventType::CANCELED));
    for (const auto& e : m_buttonEvents)
        EXPECT_NE(e.second, TouchEventType::ENDED);
    EXPECT_EQ(m_list->getCurSelectedIndex(), 0);
}

TEST_F(ListViewTest, TapOnAnItemsButtonEndsOnItAndSelectsTheItem)
{
    m_list->jumpToItem(2, {0.5f, 0.f}, {0.5f, 0.f});
    EXPECT_EQ(m_list->getCurSelectedIndex(), -1);
    m_host.tapAt({240, 150});
    EXPECT_EQ(m_buttonEvents,
              (std::vector<std::pair<int, TouchEventType>>{{2, TouchEventType::BEGAN},
                                                           {2, TouchEventType::ENDED}}));
    EXPECT_EQ(m_list->getCurSelectedIndex(), 2);
    m_host.tapAt({240 + 105, 150}); // item 3, to the right of the centre
    EXPECT_EQ(m_list->getCurSelectedIndex(), 3);
}

TEST_F(ListViewTest, PartOfAnItemOutsideTheClippedViewTakesNoTouch)
{
    // At the start item 2 spans world x 300..400 and the list ends at 390.
    m_host.tapAt({395, 150});
    EXPECT_TRUE(m_buttonEvents.empty());
    m_host.tapAt({385, 150});
    EXPECT_EQ(m_buttonEvents.size(), 2u);
}

TEST_F(ListViewTest, FarDragPastTheLastItemStillSnapsTheLastItemToTheCentre)
{
    m_host.drag({380, 150}, {-600, 150}, 10);
    m_host.advance(1.0);
    EXPECT_EQ(centredIndex(), kItems - 1);
    EXPECT_NEAR(itemCentreX(kItems - 1), 240.f, 0.05f);
}

// Found once: with the first item centred (the carousel's opening position) the container lay past
// its bound, so a drag from there moved at half the finger's speed and every return was a bounce.
TEST_F(ListViewTest, FromACentredEndItemADragFollowsTheFingerAndTheReturnIsNoBounce)
{
    m_list->jumpToItem(0, {0.5f, 0.f}, {0.5f, 0.f});
    const float start = m_list->getInnerContainerPosition().x;
    m_host.drag({240, 150}, {200, 150}, 4);
    EXPECT_FLOAT_EQ(m_list->getInnerContainerPosition().x, start - 40.f);
    m_host.advance(1.0);
    EXPECT_NEAR(itemCentreX(0), 240.f, 0.05f); // item 1 is still farther from the centre
    EXPECT_EQ(m_bounces, 0);

    // Past the centred first item the list resists and springs back, as at any end.
    m_host.drag({240, 150}, {280, 150}, 4);
    EXPECT_LT(m_list->getInnerContainerPosition().x, start + 40.f);
    EXPECT_GT(m_list->getInnerContainerPosition().x, start);
    m_host.advance(1.0);
    EXPECT_NEAR(itemCentreX(0), 240.f, 0.05f);
    EXPECT_EQ(m_bounces, 1);
}

TEST_F(ListViewTest, WithoutSnappingOrInertiaAReleasedListStaysWhereTheFingerLeftIt)
{
    m_list->setMagneticType(ListView::MagneticType::NONE);
    m_host.drag({300, 150}, {200, 150}, 2); // a quick flick
    const Vec2 released = m_list->getInnerContainerPosition();
    EXPECT_FLOAT_EQ(released.x, -100.f);
    m_host.advance(1.0);
    EXPECT_EQ(m_list->getInnerContainerPosition(), released);
}

TEST_F(ListViewTest, DragPastTheStartBouncesBackOrStopsWhenBounceIsOff)
{
    m_list->setMagneticType(ListView::MagneticType::NONE);
    m_host.drag({150, 150}, {250, 150}, 4);
    const float pulled = m_list->getInnerContainerPosition().x;
    EXPECT_GT(pulled, 0.f);
    EXPECT_LT(pulled, 100.f); // resisted
    m_host.advance(1.0);
    EXPECT_FLOAT_EQ(m_list->getInnerContainerPosition().x, 0.f);

    m_list->setBounceEnabled(false);
    m_host.drag({150, 150}, {250, 150}, 4);
    EXPECT_FLOAT_EQ(m_list->getInnerContainerPosition().x, 0.f);
}

TEST_F(ListViewTest, RemovingItemsRelaysTheRestOut)
{
    m_list->removeItem(1);
    ASSERT_EQ(m_list->getItems().size(), std::size_t(kItems - 1));
    EXPECT_FLOAT_EQ(m_list->getItem(1)->getBoundingBox().getMinX(), 105.f);
    EXPECT_EQ(m_list->getItem(1)->getChildByName("button")->getTag(), 102);
    m_list->removeAllItems();
    EXPECT_TRUE(m_list->getItems().empty());
    EXPECT_EQ(m_list->getCenterItemInCurrentView(), nullptr);
}

// A long carousel drew every item every frame; only the items the view shows may reach the renderer.
TEST_F(ListViewTest, OnlyItemsInsideTheViewAreDrawn)
{
    // Item 2 carries a badge hanging 60 points out to its left, into the view when item 0 is centred.
    auto* badge = engine::Sprite::create(writePicture("badge.png", 60, 20, engine::Color4B(200, 0, 0, 255)));
    ASSERT_NE(badge, nullptr);
    badge->setAnchorPoint({1, 0});
    badge->setPosition(0, 40);
    m_list->getItem(2)->addChild(badge);

    struct Case
    {
        int centred;
        int stagesDrawn;
        bool badgeDrawn;
    };
    const Case cases[] = {
        {0, 3, true},  // items 0 and 1 (reaching 395, past the view's edge at 390), item 2 by its badge
        {2, 3, true},  // items 1, 2 and 3
        {4, 2, false}, // items 3 and 4; item 2 and its badge lie left of the view
    };
    for (const Case& c : cases)
    {
        m_list->jumpToItem(c.centred, {0.5f, 0.f}, {0.5f, 0.f});
        test::RecordingRenderer renderer;
        m_scene->visit(renderer, engine::Mat3::identity());
        // The buttons draw stage.png, the badge its own picture; nothing else draws.
        const auto badges = std::count_if(renderer.batches.begin(),
                                          renderer.batches.end(),
                                          [&](const test::RecordingRenderer::Batch& b)
                                          { return b.texture == badge->getTexture(); });
        EXPECT_EQ(int(renderer.batches.size() - std::size_t(badges)), c.stagesDrawn)
            << "item " << c.centred << " centred";
        EXPECT_EQ(badges, c.badgeDrawn ? 1 : 0) << "item " << c.centred << " centred";
    }
}
