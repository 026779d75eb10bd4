/*
 * Scrolls content by moving one inner container behind a fixed view. Touches on the view itself
 * and touches forwarded by child widgets both end in handlePress, handleMove and handleRelease; a
 * release starts either a fling or settle(), and both glide through startAutoScroll() and
 * update(). Every move of the container passes through setInnerContainerPosition(), which notifies
 * the subclass hook and then the callback. Children added to the view go into the container, and
 * while clipping is on the container skips those that are out of sight.
 */
#include "engine/ui/ScrollView.h"

#include "engine/events/Touch.h"
#include "engine/render/Renderer.h"
#include "engine/scene/ClippingRectangleNode.h"

#include <algorithm>
#include <cmath>

namespace engine::ui
{
namespace
{

// A drag past an end moves the container by this share of the finger's movement.
constexpr float kBounceResistance = 0.5f;
// Inertia: below this speed (points per second) a release does not fling; a fling carries on for
// this many seconds' worth of its speed.
constexpr float kFlingMinimumSpeed = 60.f;
constexpr float kFlingSeconds = 0.25f;
// easeOutCubic starts with slope 3, so an unclamped fling sets off at 3 * 0.25 / 0.6 = 1.25 times
// the release speed and then slows down.
constexpr float kFlingGlideTime = 0.6f;

// Maps 0..1 to 0..1, fast first: at t = 0.5 the result is 1 - 0.125 = 0.875.
float easeOutCubic(float t)
{
    const float u = 1.f - t;
    return 1.f - u * u * u;
}

// The world bounds of everything with a size in `node`'s shown subtree; false when nothing in it
// has a size.
bool shownSubtreeBounds(const Node& node, const Mat3& parentToWorld, Rect& bounds)
{
    // A hidden node hides its descendants too, so none of them may widen the bounds.
    if (!node.isVisible())
        return false;
    const Mat3 nodeToWorld = parentToWorld * node.getNodeToParentTransform();
    bool any = false;
    const Size size = node.getContentSize();
    if (size.width > 0.f && size.height > 0.f)
    {
        bounds = nodeToWorld.apply(Rect(0, 0, size.width, size.height));
        any = true;
    }
    // Children count even when the node itself has no size, and they may reach beyond it, so the
    // result is the union of all their rectangles.
    for (const Node* child : node.getChildren())
    {
        Rect childBounds;
        if (!shownSubtreeBounds(*child, nodeToWorld, childBounds))
            continue;
        if (any)
        {
            const float minX = std::min(bounds.getMinX(), childBounds.getMinX());
            const float minY = std::min(bounds.getMinY(), childBounds.getMinY());
            const float maxX = std::max(bounds.getMaxX(), childBounds.getMaxX());
            const float maxY = std::max(bounds.getMaxY(), childBounds.getMaxY());
            bounds = Rect(minX, minY, maxX - minX, maxY - minY);
        }
        else
            bounds = childBounds;
        any = true;
    }
    return any;
}

// The comparisons are strict: rectangles that only share an edge, such as 0..100 and 100..200, do
// not overlap.
bool overlaps(const Rect& a, const Rect& b)
{
    return a.getMaxX() > b.getMinX() && a.getMinX() < b.getMaxX() && a.getMaxY() > b.getMinY() &&
           a.getMinY() < b.getMaxY();
}

// The scrolled content. While its view clips, an item whose whole shown subtree lies outside the
// view is not visited at all, so a long list costs the draws of the items in sight only.
class InnerContainer final : public Widget
{
public:
    static InnerContainer* create()
    {
        auto* inner = new InnerContainer();
        if (!inner->init())
        {
            inner->release();
            return nullptr;
        }
        inner->autorelease();
        return inner;
    }

    // World rectangle the view shows, or null to draw every item.
    void setVisibleWorldRect(const Rect* rect)
    {
        // The rectangle is copied, so the caller's need not outlive the call.
        m_culling = rect != nullptr;
        if (rect)
            m_visible = *rect;
    }

    void visit(Renderer& renderer, const Mat3& parentToWorld) override
    {
        if (!m_culling)
        {
            Widget::visit(renderer, parentToWorld);
            return;
        }
        if (!isVisible())
            return;
        const Mat3 nodeToWorld = parentToWorld * getNodeToParentTransform();
        const auto visitItem = [&](Node* child)
        {
            Rect bounds;
            // A subtree without any size gives no bounds to judge by, so it is visited rather than
            // skipped.
            if (shownSubtreeBounds(*child, nodeToWorld, bounds) && !overlaps(bounds, m_visible))
                return;
            child->visit(renderer, nodeToWorld);
        };
        const std::vector<Node*>& children = getChildren();
        std::size_t i = 0;
        // Children with a negative order are drawn behind the container's own drawing, the rest in
        // front. The single index relies on the negative ones coming first in the list.
        for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
            visitItem(children[i]);
        draw(renderer, nodeToWorld);
        for (; i < children.size(); ++i)
            visitItem(children[i]);
    }

private:
    InnerContainer() = default;

    bool m_culling = false;
    Rect m_visible;
};

} // namespace

ScrollView::ScrollView()
{
    setAnchorPoint({0.f, 0.f});
}

ScrollView* ScrollView::create()
{
    auto* view = new ScrollView();
    if (!view->init())
    {
        view->release();
        return nullptr;
    }
    view->autorelease();
    return view;
}

bool ScrollView::init()
{
    if (!Widget::init())
        return false;
    m_inner = InnerContainer::create();
    m_inner->setAnchorPoint({0.f, 0.f});
    m_inner->setCascadeOpacityEnabled(true);
    // The qualified call is needed: this class's addChild() forwards to m_inner and would add the
    // container to itself.
    Node::addChild(m_inner, 0);
    setTouchEnabled(true);
    // The per-frame update runs only while a finger is down or the view glides (handlePress,
    // startAutoScroll): a still list asks for no frames, so a still screen can sleep.
    return true;
}

void ScrollView::setDirection(Direction direction)
{
    m_direction = direction;
}

void ScrollView::setContentSize(Size size)
{
    // The container does not exist until init() creates it, so a size set earlier reaches only
    // Widget. Afterwards the container's size is applied again, which grows it to at least the new
    // view size and clamps its position to the new bounds.
    const Size inner = m_inner ? m_inner->getContentSize() : Size{};
    Widget::setContentSize(size);
    if (m_inner)
        setInnerContainerSize(inner);
}

void ScrollView::setInnerContainerSize(Size size)
{
    if (!m_inner)
        return;
    const Size view = getContentSize();
    // The container is never smaller than the view, so there is no free play between the bounds.
    size.width = std::max(size.width, view.width);
    size.height = std::max(size.height, view.height);
    const Size old = m_inner->getContentSize();
    const Vec2 pos = m_inner->getPosition();
    m_inner->setContentSize(size);
    // Keep the container's top edge where it was, so a vertical list keeps showing its first rows.
    const float top = old.height > 0.f ? pos.y + old.height : view.height;
    // With a view 300 high and a container 500 high at y = -200, the top is at 300; growing to 800
    // gives y = -500, and the top stays at 300. The clamp matters when shrinking: from 800 at y =
    // 0 to 400, the unclamped y would be 400, and it becomes 0.
    setInnerContainerPosition(clampToBounds(Vec2{pos.x, top - size.height}));
}

Size ScrollView::getInnerContainerSize() const
{
    return m_inner ? m_inner->getContentSize() : Size{};
}

Vec2 ScrollView::getInnerContainerPosition() const
{
    return m_inner ? m_inner->getPosition() : Vec2{};
}

// Does not clamp, because a bouncing drag has to go past the ends; callers clamp where they need
// to. An unchanged position sends no event, and the subclass hook runs before the callback.
void ScrollView::setInnerContainerPosition(Vec2 position)
{
    if (!m_inner || position == m_inner->getPosition())
        return;
    m_inner->setPosition(position);
    onInnerContainerMoved();
    sendScrollEvent(EventType::CONTAINER_MOVED);
}

// The position at which the container's right and top edges meet the view's: a view 300 high over
// a container 800 high gives y = -500. Capping at 0 keeps the low bound from exceeding the high
// one, which std::clamp requires.
Vec2 ScrollView::minPosition() const
{
    const Size view = getContentSize(), inner = getInnerContainerSize();
    return {std::min(0.f, view.width - inner.width), std::min(0.f, view.height - inner.height)};
}

Vec2 ScrollView::maxPosition() const
{
    return {0.f, 0.f};
}

Vec2 ScrollView::clampToBounds(Vec2 p) const
{
    const Vec2 lo = minPosition(), hi = maxPosition();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// Where settle() brings the container to rest. ListView overrides this to choose a snap position
// instead.
Vec2 ScrollView::restingPosition(Vec2 from) const
{
    return clampToBounds(from);
}

void ScrollView::sendScrollEvent(EventType type)
{
    if (!m_scrollCallback)
        return;
    // The callback may drop the last reference to this view or replace m_scrollCallback while it
    // runs, so both the view and a copy of the function are held until it returns.
    RefPtr<ScrollView> keep(this);
    ccScrollViewCallback callback = m_scrollCallback;
    callback(this, type);
}

// The container moves opposite to what is shown: the left end appears at the largest x, and the
// top, with y pointing up, at the smallest y.
void ScrollView::jumpToLeft()
{
    setInnerContainerPosition({maxPosition().x, getInnerContainerPosition().y});
}

void ScrollView::jumpToRight()
{
    setInnerContainerPosition({minPosition().x, getInnerContainerPosition().y});
}

void ScrollView::jumpToTop()
{
    setInnerContainerPosition({getInnerContainerPosition().x, minPosition().y});
}

void ScrollView::jumpToBottom()
{
    setInnerContainerPosition({getInnerContainerPosition().x, maxPosition().y});
}

void ScrollView::scrollToPosition(Vec2 position, float seconds)
{
    startAutoScroll(clampToBounds(position), seconds);
}

void ScrollView::startAutoScroll(Vec2 target, float seconds)
{
    // Cleared for every new glide; handleRelease sets it again after this call for a fling, the
    // one glide that update() follows with settle().
    m_autoIsSettle = false;
    // A zero duration would make update() divide by zero, so the move happens at once, still
    // followed by the end event.
    if (seconds <= 0.f)
    {
        m_autoScrolling = false;
        setInnerContainerPosition(target);
        sendScrollEvent(EventType::AUTOSCROLL_ENDED);
        return;
    }
    m_autoScrolling = true;
    scheduleUpdate();
    // A glide already running is replaced from wherever the container is now, without an end event
    // of its own.
    m_autoFrom = getInnerContainerPosition();
    m_autoTo = target;
    m_autoDuration = seconds;
    m_autoElapsed = 0.f;
}

void ScrollView::stopAutoScroll()
{
    m_autoScrolling = false;
}

void ScrollView::update(float dt)
{
    // This clock advances only while updates are scheduled. It serves to measure the finger's
    // speed, which is why updates keep running during a press even when nothing glides.
    m_time += dt;
    if (!m_autoScrolling)
    {
        if (!m_pressed)
            unscheduleUpdate();
        return;
    }
    m_autoElapsed += dt;
    // Capped at 1 so that a long last frame cannot carry the container past its target.
    const float t = std::min(1.f, m_autoElapsed / m_autoDuration);
    const float e = easeOutCubic(t);
    setInnerContainerPosition(m_autoFrom + (m_autoTo - m_autoFrom) * e);
    if (t >= 1.f)
    {
        m_autoScrolling = false;
        // Read before the event, since a callback that starts another glide clears the flag.
        const bool wasSettle = m_autoIsSettle;
        sendScrollEvent(EventType::AUTOSCROLL_ENDED);
        // A fling may end out of place (past an end, between two snap points): settle from there.
        if (wasSettle)
            settle();
    }
}

void ScrollView::moveBy(Vec2 delta)
{
    if (!scrollsHorizontally())
        delta.x = 0.f;
    if (!scrollsVertically())
        delta.y = 0.f;
    const Vec2 pos = getInnerContainerPosition();
    const Limits limits = dragLimits();
    const Vec2 lo = limits.low, hi = limits.high;
    Vec2 next = pos + delta;
    // Works on one axis. Inside the limits the container follows the finger; a step that ends
    // outside is halved as a whole. With high = 0, a step of 20 from 0 leads to 10, and a step of
    // 15 from -5 leads to 2.5 rather than 10.
    auto limit = [&](float current, float wanted, float d, float low, float high)
    {
        if (wanted >= low && wanted <= high)
            return wanted;
        // Widening the range to the current position avoids a jump when the container is already
        // outside: with high = 0 and current = 10, a wish for 15 stays at 10, while 6 is accepted.
        if (!m_bounceEnabled)
            return std::clamp(wanted, std::min(low, current), std::max(high, current));
        return current + d * kBounceResistance;
    };
    next.x = limit(pos.x, next.x, delta.x, lo.x, hi.x);
    next.y = limit(pos.y, next.y, delta.y, lo.y, hi.y);
    setInnerContainerPosition(next);
}

void ScrollView::settle()
{
    const Vec2 pos = getInnerContainerPosition();
    const Vec2 target = restingPosition(pos);
    // Already at rest: no glide and no events.
    if (distance(target, pos) < 0.01f)
        return;
    const Limits limits = dragLimits();
    const Vec2 lo = limits.low, hi = limits.high;
    // A container too far right uncovers the view's left side, hence BOUNCE_LEFT; too far up
    // uncovers the bottom. Comparing with the drag limits, not with the target, means that a snap
    // within them reports no bounce.
    if (pos.x > hi.x)
        sendScrollEvent(EventType::BOUNCE_LEFT);
    else if (pos.x < lo.x)
        sendScrollEvent(EventType::BOUNCE_RIGHT);
    if (pos.y > hi.y)
        sendScrollEvent(EventType::BOUNCE_BOTTOM);
    else if (pos.y < lo.y)
        sendScrollEvent(EventType::BOUNCE_TOP);
    startAutoScroll(target, kAutoScrollTime);
}

void ScrollView::handlePress(Touch* touch, Widget*)
{
    m_pressed = true;
    scheduleUpdate();
    m_dragging = false;
    // A press catches a gliding container where it is; the release settles it again.
    stopAutoScroll();
    m_pressPoint = m_lastPoint = touch->getLocation();
    m_velocity = Vec2{};
    m_lastMoveTime = m_time;
}

void ScrollView::handleMove(Touch* touch, Widget* sender)
{
    if (!m_pressed)
        return;
    const Vec2 p = touch->getLocation();
    if (!m_dragging)
    {
        // Both points are converted to the view's own space, so a scaled view measures in its own
        // points: at scale 2, a finger movement of 20 counts as 10.
        const Vec2 total = convertToNodeSpace(p) - convertToNodeSpace(m_pressPoint);
        const float along = m_direction == Direction::HORIZONTAL ? std::fabs(total.x)
                            : m_direction == Direction::VERTICAL ? std::fabs(total.y)
                                                                 : length(total);
        // m_lastPoint still holds the press point here, so the first step after the threshold
        // covers the whole way from the press and the content catches up with the finger.
        if (m_direction == Direction::NONE || along <= kDragThreshold)
            return;
        m_dragging = true;
        sendScrollEvent(EventType::SCROLLING_BEGAN);
    }
    // The gesture now belongs to the scroll, so the widget that forwarded the touch is told to
    // cancel it. It is null when the view itself was touched.
    if (sender)
        sender->cancelCurrentTouch();
    const Vec2 delta = convertToNodeSpace(p) - convertToNodeSpace(m_lastPoint);
    m_lastPoint = p;
    const double dt = m_time - m_lastMoveTime;
    // The clock stands still between updates, so a second move in the same frame has dt = 0; it
    // keeps the earlier velocity instead of dividing by zero.
    if (dt > 1e-6)
        m_velocity = delta / float(dt);
    m_lastMoveTime = m_time;
    moveBy(delta);
    sendScrollEvent(EventType::SCROLLING);
}

void ScrollView::handleRelease(Touch*, Widget*)
{
    // A release without a press, or a second one for the same press, does nothing.
    if (!m_pressed)
        return;
    m_pressed = false;
    const bool wasDragging = m_dragging;
    m_dragging = false;
    if (wasDragging)
        sendScrollEvent(EventType::SCROLLING_ENDED);
    // A finger that stopped before lifting does not fling.
    const bool recent = m_time - m_lastMoveTime < 0.1;
    if (wasDragging && m_inertiaEnabled && recent && length(m_velocity) > kFlingMinimumSpeed)
    {
        // At 800 points per second the fling aims 200 points ahead, on the axes that scroll, and
        // is cut off at the drag limits below.
        Vec2 fling = m_velocity * kFlingSeconds;
        if (!scrollsHorizontally())
            fling.x = 0.f;
        if (!scrollsVertically())
            fling.y = 0.f;
        const Limits limits = dragLimits();
        const Vec2 to = getInnerContainerPosition() + fling;
        startAutoScroll(
            {std::clamp(to.x, limits.low.x, limits.high.x), std::clamp(to.y, limits.low.y, limits.high.y)},
            kFlingGlideTime);
        // Must follow startAutoScroll(), which clears the flag.
        m_autoIsSettle = true;
        return;
    }
    // Also reached after a plain tap, because the press may have stopped a glide between resting
    // places.
    settle();
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    if (!Widget::onTouchBegan(touch, event))
        return false;
    // Touches on the view itself have no sender, so a drag has no widget to cancel.
    handlePress(touch, nullptr);
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    Widget::onTouchMoved(touch, event);
    handleMove(touch, nullptr);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    Widget::onTouchEnded(touch, event);
    handleRelease(touch, nullptr);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    Widget::onTouchCancelled(touch, event);
    // A cancelled touch is handled like a lifted finger, so the container is not left past an end.
    handleRelease(touch, nullptr);
}

void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (!isTouchEnabled())
        return;
    switch (event)
    {
    // The same three handlers serve touches that began on a child widget, so a drag can start on
    // an item.
    case TouchEventType::BEGAN:
        handlePress(touch, sender);
        break;
    case TouchEventType::MOVED:
        handleMove(touch, sender);
        break;
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        handleRelease(touch, sender);
        break;
    }
}

void ScrollView::addChild(Node* child)
{
    // Content goes into the container so that it moves and is culled with it. This needs init() to
    // have run, as do the other overloads and the removals.
    m_inner->addChild(child);
}
void ScrollView::addChild(Node* child, int localZOrder)
{
    m_inner->addChild(child, localZOrder);
}
void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    m_inner->addChild(child, localZOrder, tag);
}
void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    m_inner->addChild(child, localZOrder, name);
}
void ScrollView::removeChild(Node* child, bool cleanup)
{
    // The container itself cannot be removed this way; the rest of the class relies on m_inner
    // staying in place.
    if (child == m_inner)
        return;
    m_inner->removeChild(child, cleanup);
}
void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    m_inner->removeAllChildrenWithCleanup(cleanup);
}

void ScrollView::visit(Renderer& renderer, const Mat3& parentToWorld)
{
    if (!isVisible())
        return;
    if (!m_clippingEnabled)
    {
        Widget::visit(renderer, parentToWorld);
        return;
    }
    const Mat3 nodeToWorld = parentToWorld * getNodeToParentTransform();
    const Size s = getContentSize();
    const Rect shown = nodeToWorld.apply(Rect(0, 0, s.width, s.height));
    // The cast holds because init() sets m_inner from InnerContainer::create().
    auto* inner = static_cast<InnerContainer*>(m_inner);
    inner->setVisibleWorldRect(&shown);
    renderer.pushClip(shown);
    Widget::visit(renderer, parentToWorld);
    renderer.popClip();
    // Culling lasts for this visit only; a later visit with clipping off must draw every item.
    inner->setVisibleWorldRect(nullptr);
}

} // namespace engine::ui
