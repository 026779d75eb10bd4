/*
 * Lines widgets up in a row or column inside a scroll view and can settle the scrolling on one of
 * them. m_items holds raw pointers in display order beside the scroll view's own children, so the
 * two must change together, followed by doLayout(), which sizes the inner container and places the
 * items. For snapping, nearestItemIndex() finds an item from a point and positionShowing() turns
 * an item into a container position. handlePress() records where a drag began, and
 * restingPosition() compares against that on release.
 */
#include "engine/ui/ListView.h"

#include "engine/events/Touch.h"

#include <algorithm>
#include <cmath>

namespace engine::ui
{

ListView::ListView() = default;

ListView* ListView::create()
{
    auto* list = new ListView();
    if (!list->init())
    {
        list->release();
        return nullptr;
    }
    list->autorelease();
    return list;
}

bool ListView::init()
{
    if (!ScrollView::init())
        return false;
    setDirection(Direction::VERTICAL);
    return true;
}

void ListView::pushBackCustomItem(Widget* item)
{
    insertCustomItem(item, int(m_items.size()));
}

void ListView::insertCustomItem(Widget* item, int index)
{
    if (!item)
        return;
    // Out-of-range indices are pulled in: with 4 items, -3 inserts at the front and 99 appends.
    index = std::clamp(index, 0, int(m_items.size()));
    // The base version is named on purpose: this class's addChild(Node*) sends widgets back here
    // and would recurse without end.
    ScrollView::addChild(item);
    m_items.insert(m_items.begin() + index, item);
    doLayout();
}

void ListView::removeItem(int index)
{
    // removeChild() also drops the item from m_items and lays out again; an index out of range
    // gives null and does nothing.
    if (Widget* item = getItem(index))
        removeChild(item, true);
}

// Goes through the override that empties the whole list, so children that are not items are
// removed too.
void ListView::removeAllItems()
{
    removeAllChildrenWithCleanup(true);
}

Widget* ListView::getItem(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        return nullptr;
    return m_items[std::size_t(index)];
}

// Null gives -1, because null is never put in m_items; removeChild() and itemIndexFor() rely on
// this when their cast fails.
int ListView::getIndex(const Widget* item) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

void ListView::setItemsMargin(float margin)
{
    m_itemsMargin = margin;
    doLayout();
}

void ListView::setGravity(Gravity gravity)
{
    m_gravity = gravity;
    doLayout();
}

void ListView::setContentSize(Size size)
{
    ScrollView::setContentSize(size);
    doLayout();
}

// Works in two passes: the first measures the items to size the inner container, the second places
// them, since positions depend on the final container size.
void ListView::doLayout()
{
    // A setter may run before the inner container exists; its value is kept for the next layout.
    if (!m_inner)
        return;
    const Size view = getContentSize();
    const bool horizontal = getDirection() == Direction::HORIZONTAL;
    // The room an item takes, with its scale applied. The absolute value gives an item mirrored
    // with scale -1 a positive extent.
    auto extent = [](const Widget* item)
    {
        const Size s = item->getContentSize();
        return Size{s.width * std::fabs(item->getScaleX()), s.height * std::fabs(item->getScaleY())};
    };
    // `across` starts at the view's size, so the container is requested at least that large across
    // the list and grows for a larger item.
    float total = 0.f, across = horizontal ? view.height : view.width;
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        const Size e = extent(m_items[i]);
        // The margin is added before each item but the first: three items of 100 with margin 10
        // make 320.
        total += (horizontal ? e.width : e.height) + (i ? m_itemsMargin : 0.f);
        across = std::max(across, horizontal ? e.height : e.width);
    }
    setInnerContainerSize(horizontal ? Size{total, across} : Size{across, total});
    // Read back instead of reusing the request, so the items follow the size the scroll view
    // actually holds.
    const Size inner = getInnerContainerSize();

    float along = 0.f;
    for (Widget* item : m_items)
    {
        const Size e = extent(item);
        const Vec2 a = item->getAnchorPoint();
        float left = 0.f, bottom = 0.f;
        if (horizontal)
        {
            left = along;
            along += e.width + m_itemsMargin;
            // A gravity meant for the other axis, such as LEFT in a horizontal list, falls through
            // to centring.
            if (m_gravity == Gravity::TOP)
                bottom = inner.height - e.height;
            else if (m_gravity == Gravity::BOTTOM)
                bottom = 0.f;
            else
                bottom = (inner.height - e.height) / 2;
        }
        else
        {
            // y grows upwards, so the first item goes to the top: in a container 320 high, three
            // items of 100 with margin 10 get bottoms 220, 110 and 0.
            bottom = inner.height - along - e.height;
            along += e.height + m_itemsMargin;
            if (m_gravity == Gravity::LEFT)
                left = 0.f;
            else if (m_gravity == Gravity::RIGHT)
                left = inner.width - e.width;
            else
                left = (inner.width - e.width) / 2;
        }
        // A position refers to the anchor point: an item 100 wide with its left edge at 50 and
        // anchor 0.5 is set to x = 100.
        item->setPosition(left + a.x * e.width, bottom + a.y * e.height);
    }
}

Rect ListView::itemRect(const Widget* item) const
{
    return item->getBoundingBox();
}

// The point in view coordinates; subtracting a container position turns it into container
// coordinates. The default case also serves NONE, for which handlePress() still asks.
Vec2 ListView::magneticPoint() const
{
    const Size view = getContentSize();
    switch (m_magneticType)
    {
    case MagneticType::LEFT:
        return {0.f, view.height / 2};
    case MagneticType::RIGHT:
        return {view.width, view.height / 2};
    case MagneticType::TOP:
        return {view.width / 2, view.height};
    case MagneticType::BOTTOM:
        return {view.width / 2, 0.f};
    default:
        return {view.width / 2, view.height / 2};
    }
}

// The magnetic point as a fraction of the view, the form positionShowing() takes. A view without
// extent gives 0.5 instead of dividing by zero.
Vec2 ListView::magneticRatio() const
{
    const Vec2 magnet = magneticPoint();
    const Size view = getContentSize();
    return {view.width > 0.f ? magnet.x / view.width : 0.5f,
            view.height > 0.f ? magnet.y / view.height : 0.5f};
}

// `point` is in container coordinates, and only the distance along the list counts. On a tie the
// lower index wins, and an empty list gives -1.
int ListView::nearestItemIndex(Vec2 point) const
{
    const bool horizontal = getDirection() == Direction::HORIZONTAL;
    int best = -1;
    float bestDistance = 0.f;
    for (int i = 0; i < int(m_items.size()); ++i)
    {
        const Rect r = itemRect(m_items[std::size_t(i)]);
        const float d = horizontal ? std::fabs(r.getMidX() - point.x) : std::fabs(r.getMidY() - point.y);
        if (best < 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

Widget* ListView::getCenterItemInCurrentView() const
{
    const Size view = getContentSize();
    const Vec2 pos = getInnerContainerPosition();
    // With the container at x = -150 in a view 200 wide, the view's centre is at 100 + 150 = 250
    // in the container.
    return getItem(nearestItemIndex({view.width / 2 - pos.x, view.height / 2 - pos.y}));
}

// Finds the container position that puts the item's anchor on the chosen point of the view. For a
// view 200 high and an item 100 high with its bottom at 110, ratios of 0.5 give y = 100 - 160 =
// -60. An invalid index returns the current position, so nothing moves.
Vec2 ListView::positionShowing(int itemIndex, Vec2 positionRatioInView, Vec2 itemAnchorPoint) const
{
    const Widget* item = getItem(itemIndex);
    const Vec2 current = getInnerContainerPosition();
    if (!item)
        return current;
    const Rect r = itemRect(item);
    const Size view = getContentSize();
    const Vec2 itemPoint{r.getMinX() + r.size.width * itemAnchorPoint.x,
                         r.getMinY() + r.size.height * itemAnchorPoint.y};
    const Vec2 viewPoint{view.width * positionRatioInView.x, view.height * positionRatioInView.y};
    Vec2 target = viewPoint - itemPoint;
    // An axis that does not scroll keeps its current value.
    if (!scrollsHorizontally())
        target.x = current.x;
    if (!scrollsVertically())
        target.y = current.y;
    // With m_magneticOutOfBoundary set, an end item may reach the target point although blank
    // space shows beside it. This holds for jumps and scrolls as well as for snapping.
    return m_magneticOutOfBoundary ? target : clampToBounds(target);
}

void ListView::jumpToItem(int itemIndex, Vec2 positionRatioInView, Vec2 itemAnchorPoint)
{
    // A running scroll would otherwise go on and carry the container away from the jump target.
    stopAutoScroll();
    setInnerContainerPosition(positionShowing(itemIndex, positionRatioInView, itemAnchorPoint));
}

void ListView::scrollToItem(int itemIndex, Vec2 positionRatioInView, Vec2 itemAnchorPoint, float seconds)
{
    startAutoScroll(positionShowing(itemIndex, positionRatioInView, itemAnchorPoint), seconds);
}

Vec2 ListView::restingPosition(Vec2 from) const
{
    if (m_magneticType == MagneticType::NONE || m_items.empty())
        return ScrollView::restingPosition(from);
    // The item nearest the magnetic point with the container at `from`.
    int best = nearestItemIndex(magneticPoint() - from);
    // A swipe too short to bring another item nearest can still turn the page. If the drag already
    // made a different item the nearest, that one is kept and no extra step is added.
    if (m_releasing && m_pageTurnDistance > 0.f && best == m_pressItem && m_pressItem >= 0)
    {
        // In a horizontal list with page distance 30, a drag from x = -100 to -140 gives -40 and
        // selects the next index; on the last item the clamp keeps the index.
        const float moved = getDirection() == Direction::HORIZONTAL ? from.x - m_pressContainer.x
                                                                    : from.y - m_pressContainer.y;
        // The container moves against the items: a drag towards the start shows the next item.
        if (std::fabs(moved) >= m_pageTurnDistance)
            best = std::clamp(best + (moved < 0.f ? 1 : -1), 0, int(m_items.size()) - 1);
    }
    Vec2 target = positionShowing(best, magneticRatio(), Vec2{0.5f, 0.5f});
    // Across the list there is no snapping. That axis is taken from `from`, clamped, and replaces
    // the value positionShowing() derived from the current position.
    if (getDirection() == Direction::HORIZONTAL)
        target.y = clampToBounds(from).y;
    else
        target.x = clampToBounds(from).x;
    return target;
}

// Widens the base limits to include the resting positions of the first and last items, so a finger
// can drag as far as snapping may settle. The items between them rest between those two; with a
// single item both passes use index 0.
ScrollView::Limits ListView::dragLimits() const
{
    Limits limits = ScrollView::dragLimits();
    if (m_magneticType == MagneticType::NONE || !m_magneticOutOfBoundary || m_items.empty())
        return limits;
    const Vec2 ratio = magneticRatio();
    for (const int index : {0, int(m_items.size()) - 1})
    {
        const Vec2 resting = positionShowing(index, ratio, Vec2{0.5f, 0.5f});
        if (scrollsHorizontally())
        {
            limits.low.x = std::min(limits.low.x, resting.x);
            limits.high.x = std::max(limits.high.x, resting.x);
        }
        if (scrollsVertically())
        {
            limits.low.y = std::min(limits.low.y, resting.y);
            limits.high.y = std::max(limits.high.y, resting.y);
        }
    }
    return limits;
}

// The touched widget may be nested inside an item, so this climbs to the direct child of the
// container. A node outside the container, or a direct child that is not an item, gives -1.
int ListView::itemIndexFor(const Node* node) const
{
    for (; node && node->getParent() != m_inner; node = node->getParent())
    {
    }
    return node ? getIndex(dynamic_cast<const Widget*>(node)) : -1;
}

// Where items overlap, the lowest index wins.
int ListView::itemIndexAt(Vec2 worldPoint) const
{
    for (int i = 0; i < int(m_items.size()); ++i)
        if (m_items[std::size_t(i)]->hitTest(worldPoint))
            return i;
    return -1;
}

void ListView::sendListEvent(EventType type)
{
    if (!m_listCallback)
        return;
    // The callback may drop the last reference to this list or install another callback, so both
    // are held until it returns.
    RefPtr<ListView> keep(this);
    ccListViewCallback callback = m_listCallback;
    callback(this, type);
}

void ListView::handlePress(Touch* touch, Widget* sender)
{
    ScrollView::handlePress(touch, sender);
    // Read after the base handler, so a change it makes to the container is included.
    m_pressContainer = getInnerContainerPosition();
    // The item nearest the magnetic point, used for page turning; it can differ from the item
    // under the finger, which becomes the selection below.
    m_pressItem = m_items.empty() ? -1 : nearestItemIndex(magneticPoint() - m_pressContainer);
    const int index = sender ? itemIndexFor(sender) : itemIndexAt(touch->getLocation());
    if (index >= 0)
    {
        m_selectedIndex = index;
        sendListEvent(EventType::ON_SELECTED_ITEM_START);
    }
}

void ListView::handleRelease(Touch* touch, Widget* sender)
{
    // Taken before the base handler runs, so the end event is still sent if the item is removed,
    // and the selection cleared, in the meantime.
    const bool hadSelection = m_selectedIndex >= 0;
    // Set only around the base call, so restingPosition() uses the recorded press for a release
    // and ignores it at other times.
    m_releasing = true;
    ScrollView::handleRelease(touch, sender);
    m_releasing = false;
    if (hadSelection)
        sendListEvent(EventType::ON_SELECTED_ITEM_END);
}

// Widgets become items at the end of the list; other nodes become plain children that the layout
// leaves alone.
void ListView::addChild(Node* child)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
        pushBackCustomItem(widget);
    else
        ScrollView::addChild(child);
}

// Runs after the base class has added the child. The item goes to the end of the list whatever its
// z-order, which affects drawing and not placement.
void ListView::appendIfItem(Node* child)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        m_items.push_back(widget);
        doLayout();
    }
}

void ListView::addChild(Node* child, int localZOrder)
{
    ScrollView::addChild(child, localZOrder);
    appendIfItem(child);
}

void ListView::addChild(Node* child, int localZOrder, int tag)
{
    ScrollView::addChild(child, localZOrder, tag);
    appendIfItem(child);
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    ScrollView::addChild(child, localZOrder, name);
    appendIfItem(child);
}

void ListView::removeChild(Node* child, bool cleanup)
{
    const int index = getIndex(dynamic_cast<Widget*>(child));
    if (index >= 0)
    {
        // Taken out before the base call, which may destroy the child and would leave a dangling
        // pointer here.
        m_items.erase(m_items.begin() + index);
        // Keeps the selection on the same widget: with 3 selected, removing 1 makes it 2, and
        // removing 3 itself clears it.
        if (m_selectedIndex == index)
            m_selectedIndex = -1;
        else if (m_selectedIndex > index)
            --m_selectedIndex;
    }
    ScrollView::removeChild(child, cleanup);
    doLayout();
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    // Emptied first for the same reason as in removeChild(); the layout afterwards shrinks the
    // container to an empty list.
    m_items.clear();
    m_selectedIndex = -1;
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    doLayout();
}

} // namespace engine::ui
