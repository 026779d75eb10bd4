#pragma once

#include "engine/scene/Node.h"

#include <functional>

namespace engine
{
class Event;
class EventListenerTouchOneByOne;
class Touch;
} // namespace engine

namespace engine::ui
{

enum class TouchEventType
{
    BEGAN,
    MOVED,
    ENDED,
    CANCELED,
};

// The base of the touchable widgets and their containers.
//
// Touch: with touch enabled the widget registers a one-by-one listener at its scene-graph priority
// (swallowing by default). A touch that begins on the widget (inside its content rectangle, and
// inside every clipping container above it) while it is enabled and shown is claimed: the
// listener hears BEGAN, MOVED for every move, and at the release ENDED when the finger is lifted
// inside the widget, CANCELED otherwise. While held inside, the widget is highlighted.
//
// Containers: every touch event of a widget is also offered to the widget containers above it
// (interceptTouchEvent), so a list can scroll when a drag starts on one of its buttons; a list that
// takes the touch over for scrolling un-highlights the button, whose release then reports CANCELED.
//
// Look: `setBright(false)` dims the widget (it still works); `setEnabled(false)` shows the disabled
// look and refuses touches. Size: widgets that show pictures follow their picture's size until
// `ignoreContentAdaptWithSize(false)`; after that `setContentSize` fixes the size and the pictures
// stretch over it.
class Widget : public Node
{
public:
    using TouchEventType = ui::TouchEventType;
    enum class TextureResType
    {
        LOCAL, // a picture file
        PLIST, // a frame of the SpriteFrameCache
    };
    using ccWidgetTouchCallback = std::function<void(Ref* sender, TouchEventType type)>;
    using ccWidgetClickCallback = std::function<void(Ref* sender)>;

    static Widget* create();
    ~Widget() override;
    bool init() override;

    virtual void setTouchEnabled(bool enabled);
    [[nodiscard]] bool isTouchEnabled() const { return m_touchEnabled; }
    virtual void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    virtual void setBright(bool bright);
    [[nodiscard]] bool isBright() const { return m_bright; }
    virtual void setHighlighted(bool highlighted);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setSwallowTouches(bool swallow);
    [[nodiscard]] bool isSwallowTouches() const { return m_swallowTouches; }
    // Whether this widget's touch events are offered to the containers above it (on by default).
    void setPropagateTouchEvents(bool propagate) { m_propagateTouchEvents = propagate; }
    [[nodiscard]] bool isPropagateTouchEvents() const { return m_propagateTouchEvents; }

    // Replaces the listener. Runs on the main thread during touch dispatch.
    void addTouchEventListener(ccWidgetTouchCallback callback) { m_touchCallback = std::move(callback); }
    // Called on ENDED, after the touch listener.
    void addClickEventListener(ccWidgetClickCallback callback) { m_clickCallback = std::move(callback); }

    virtual void ignoreContentAdaptWithSize(bool ignore);
    [[nodiscard]] bool isIgnoreContentAdaptWithSize() const { return m_ignoreSize; }
    void setContentSize(Size size) override;

    [[nodiscard]] Vec2 getTouchBeganPosition() const { return m_touchBeganPosition; }
    [[nodiscard]] Vec2 getTouchMovePosition() const { return m_touchMovePosition; }
    [[nodiscard]] Vec2 getTouchEndPosition() const { return m_touchEndPosition; }

    // The nearest ancestor that is a widget, or null.
    [[nodiscard]] Widget* getWidgetParent() const;
    // A touch event of the descendant `sender` (see the class comment). The default passes it up.
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    // Whether this container cuts its children off outside its rectangle (scroll views).
    [[nodiscard]] virtual bool isClippingContent() const { return false; }

    // The listener's handlers; public so containers and tests can drive them.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    // A container taking over the current touch: no ENDED for it, and no highlight until the next.
    void cancelCurrentTouch();

    [[nodiscard]] const char* getTypeName() const override { return "Widget"; }

protected:
    Widget();

    // The size the widget's pictures give it; applied while content adapts to them.
    void setNaturalSize(Size size);
    [[nodiscard]] Size getNaturalSize() const { return m_naturalSize; }
    virtual void onSizeChanged() {}
    // The modulation for the current look: grey when dimmed or disabled without a picture for it.
    [[nodiscard]] Color4B lookColor(bool hasDisabledPicture) const;
    // Whether `worldPoint` is inside every clipping container above this widget.
    [[nodiscard]] bool isInsideClippingParents(Vec2 worldPoint) const;

private:
    void sendEvent(TouchEventType type);
    void propagate(TouchEventType type, Touch* touch);

    EventListenerTouchOneByOne* m_listener = nullptr; // the dispatcher retains it while registered
    ccWidgetTouchCallback m_touchCallback;
    ccWidgetClickCallback m_clickCallback;
    bool m_touchEnabled = false;
    bool m_enabled = true;
    bool m_bright = true;
    bool m_highlighted = false;
    bool m_swallowTouches = true;
    bool m_propagateTouchEvents = true;
    bool m_touchTakenOver = false;
    bool m_ignoreSize = true;
    Size m_naturalSize;
    Vec2 m_touchBeganPosition;
    Vec2 m_touchMovePosition;
    Vec2 m_touchEndPosition;
};

} // namespace engine::ui
