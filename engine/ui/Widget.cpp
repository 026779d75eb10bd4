/*
 * Turns raw touches into widget events and keeps the state behind a widget's look and size. The
 * listener's handlers offer each touch event to the parent widgets first, then update the
 * highlight, then call the widget's own callbacks. That order lets a container call
 * cancelCurrentTouch in time to affect the same event. Size comes either from the natural size or
 * from setContentSize, depending on m_ignoreSize.
 */
#include "engine/ui/Widget.h"

#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"

namespace engine::ui
{
namespace
{

// The dimmed look of `setBright(false)` and of a disabled widget without a disabled picture.
constexpr std::uint8_t kDimmedGrey = 128;

} // namespace

Widget::Widget()
{
    setAnchorPoint({0.5f, 0.5f});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

Widget::~Widget()
{
    if (m_listener)
    {
        // The listener's lambdas hold a bare pointer to this widget, so it must leave the
        // dispatcher before the widget is gone. Without a director there is no dispatcher to
        // leave, but the widget's own reference is still released.
        if (Director* director = Director::peekInstance())
            director->getEventDispatcher()->removeEventListener(m_listener);
        m_listener->release();
    }
}

Widget* Widget::create()
{
    auto* widget = new Widget();
    if (!widget->init())
    {
        widget->release();
        return nullptr;
    }
    widget->autorelease();
    return widget;
}

bool Widget::init()
{
    return Node::init();
}

void Widget::setTouchEnabled(bool enabled)
{
    // Prevents a second enable from registering another listener and losing the pointer to the
    // first.
    if (enabled == m_touchEnabled)
        return;
    m_touchEnabled = enabled;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (!enabled)
    {
        if (m_listener)
        {
            dispatcher->removeEventListener(m_listener);
            m_listener->release();
            m_listener = nullptr;
        }
        m_highlighted = false;
        return;
    }
    m_listener = EventListenerTouchOneByOne::create();
    // This reference is the widget's own, given back on disabling or in the destructor.
    m_listener->retain();
    m_listener->setSwallowTouches(m_swallowTouches);
    // The lambdas call virtual handlers, so overrides in derived widgets receive the touches.
    m_listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    m_listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    m_listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    m_listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    dispatcher->addEventListenerWithSceneGraphPriority(m_listener, this);
}

void Widget::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_highlighted = false;
}

void Widget::setBright(bool bright)
{
    m_bright = bright;
}

void Widget::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
}

void Widget::setSwallowTouches(bool swallow)
{
    // Kept even without a listener, as setTouchEnabled applies it to the one it creates.
    m_swallowTouches = swallow;
    if (m_listener)
        m_listener->setSwallowTouches(swallow);
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    m_ignoreSize = ignore;
    // Turning adaptation on restores the natural size at once; turning it off leaves the current
    // size alone.
    if (ignore)
        setContentSize(m_naturalSize);
}

void Widget::setContentSize(Size size)
{
    Node::setContentSize(size);
    onSizeChanged();
}

void Widget::setNaturalSize(Size size)
{
    m_naturalSize = size;
    // While content adapts, this overwrites a size set earlier through setContentSize.
    if (m_ignoreSize)
        setContentSize(size);
}

Color4B Widget::lookColor(bool hasDisabledPicture) const
{
    const Color3B c = getDisplayedColor();
    // A disabled widget with its own picture is dimmed only if it is also not bright.
    const bool dim = !m_bright || (!m_enabled && !hasDisabledPicture);
    if (!dim)
        return Color4B(c, getDisplayedOpacity());
    // The product is computed as int, so it cannot overflow a byte: 200 becomes 200 * 128 / 255 =
    // 100. Opacity is not dimmed.
    return Color4B(std::uint8_t(c.r * kDimmedGrey / 255),
                   std::uint8_t(c.g * kDimmedGrey / 255),
                   std::uint8_t(c.b * kDimmedGrey / 255),
                   getDisplayedOpacity());
}

Widget* Widget::getWidgetParent() const
{
    for (Node* p = getParent(); p; p = p->getParent())
        if (auto* w = dynamic_cast<Widget*>(p))
            return w;
    return nullptr;
}

bool Widget::isInsideClippingParents(Vec2 worldPoint) const
{
    // Each clipping ancestor is checked, not just the nearest, because an outer one may cut off
    // part of an inner one.
    for (Widget* p = getWidgetParent(); p; p = p->getWidgetParent())
        if (p->isClippingContent() && !p->hitTest(worldPoint))
            return false;
    return true;
}

void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // The original sender is passed on unchanged, and the climb ends at the topmost widget.
    if (Widget* parent = getWidgetParent())
        parent->interceptTouchEvent(event, sender, touch);
}

void Widget::propagate(TouchEventType type, Touch* touch)
{
    if (!m_propagateTouchEvents)
        return;
    if (Widget* parent = getWidgetParent())
        parent->interceptTouchEvent(type, this, touch);
}

void Widget::sendEvent(TouchEventType type)
{
    // The listener may remove this widget; it lives at least until the frame ends, and this keeps
    // it alive until both callbacks are done.
    RefPtr<Widget> keep(this);
    if (m_touchCallback)
    {
        // Called through a copy, since the callback may replace the stored listener while it is
        // running.
        ccWidgetTouchCallback callback = m_touchCallback;
        callback(this, type);
    }
    if (type == TouchEventType::ENDED && m_clickCallback)
    {
        ccWidgetClickCallback callback = m_clickCallback;
        callback(this);
    }
}

void Widget::cancelCurrentTouch()
{
    // Moves and the release still arrive after this; the flag keeps onTouchMoved from highlighting
    // again and makes onTouchEnded report CANCELED.
    m_touchTakenOver = true;
    m_highlighted = false;
}

bool Widget::onTouchBegan(Touch* touch, Event*)
{
    const Vec2 p = touch->getLocation();
    if (!m_touchEnabled || !m_enabled || !isShownOnScreen(this) || !hitTest(p) || !isInsideClippingParents(p))
        return false;
    // Cleared before the parents hear BEGAN, so a takeover made during that call is kept.
    m_touchTakenOver = false;
    m_touchBeganPosition = p;
    m_highlighted = true;
    propagate(TouchEventType::BEGAN, touch);
    sendEvent(TouchEventType::BEGAN);
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*)
{
    m_touchMovePosition = touch->getLocation();
    propagate(TouchEventType::MOVED, touch);
    // Checked after propagate, so a container that takes over on this very move keeps the
    // highlight off.
    if (!m_touchTakenOver)
        m_highlighted =
            m_enabled && hitTest(m_touchMovePosition) && isInsideClippingParents(m_touchMovePosition);
    sendEvent(TouchEventType::MOVED);
}

void Widget::onTouchEnded(Touch* touch, Event*)
{
    m_touchEndPosition = touch->getLocation();
    propagate(TouchEventType::ENDED, touch);
    // Must be read after propagate and before the flag is cleared below. A widget disabled during
    // the touch also ends in CANCELED, although its parents were offered ENDED.
    const bool inside = !m_touchTakenOver && m_enabled && hitTest(m_touchEndPosition) &&
                        isInsideClippingParents(m_touchEndPosition);
    m_highlighted = false;
    m_touchTakenOver = false;
    sendEvent(inside ? TouchEventType::ENDED : TouchEventType::CANCELED);
}

void Widget::onTouchCancelled(Touch* touch, Event*)
{
    propagate(TouchEventType::CANCELED, touch);
    m_highlighted = false;
    m_touchTakenOver = false;
    sendEvent(TouchEventType::CANCELED);
}

} // namespace engine::ui
