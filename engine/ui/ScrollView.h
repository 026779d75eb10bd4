#pragma once

#include "engine/ui/Widget.h"

#include <functional>

namespace engine::ui
{

// A window onto an inner container that the player drags.
//
// Children added to the scroll view go into the inner container, which is at least as large as the
// view and may be larger along the scroll direction. Dragging moves the container by the finger's
// movement; past an end it moves at half speed when bounce is on (and stops when it is off), and
// springs back on release. With inertia on, a fling keeps it going for a moment. Programmatic
// scrolls jump or glide (`scrollTo...` over a time, eased out).
//
// Events, to the one listener: CONTAINER_MOVED every time the inner container's position changes,
// whatever moved it (a drag, a bounce, a glide, a jump); SCROLLING while the finger drags;
// SCROLLING_BEGAN / SCROLLING_ENDED around a drag; BOUNCE_* when a spring-back starts at that end;
// AUTOSCROLL_ENDED when a glide or spring-back arrives.
//
// Touches that begin on a child widget (a button in a list) reach the scroll view through
// interceptTouchEvent: once the finger has moved more than kDragThreshold points along the scroll
// direction, the scroll view takes the touch over and the child's release reports CANCELED.
class ScrollView : public Widget
{
public:
    enum class Direction
    {
        NONE,
        VERTICAL,
        HORIZONTAL,
        BOTH,
    };
    enum class EventType
    {
        SCROLL_TO_TOP,
        SCROLL_TO_BOTTOM,
        SCROLL_TO_LEFT,
        SCROLL_TO_RIGHT,
        SCROLLING,
        BOUNCE_TOP,
        BOUNCE_BOTTOM,
        BOUNCE_LEFT,
        BOUNCE_RIGHT,
        CONTAINER_MOVED,
        SCROLLING_BEGAN,
        SCROLLING_ENDED,
        AUTOSCROLL_ENDED,
    };
    using ccScrollViewCallback = std::function<void(Ref* sender, EventType type)>;

    // Points the finger must travel before a press on a child becomes a drag.
    static constexpr float kDragThreshold = 4.f;
    // Seconds a spring-back or a snap takes.
    static constexpr float kAutoScrollTime = 0.3f;

    static ScrollView* create();
    bool init() override;

    void setDirection(Direction direction);
    [[nodiscard]] Direction getDirection() const { return m_direction; }
    void setBounceEnabled(bool enabled) { m_bounceEnabled = enabled; }
    [[nodiscard]] bool isBounceEnabled() const { return m_bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { m_inertiaEnabled = enabled; }
    [[nodiscard]] bool isInertiaScrollEnabled() const { return m_inertiaEnabled; }
    // There is no scroll bar; the setting is kept for the callers that switch it off.
    void setScrollBarEnabled(bool enabled) { m_scrollBarEnabled = enabled; }
    [[nodiscard]] bool isScrollBarEnabled() const { return m_scrollBarEnabled; }
    void setClippingEnabled(bool enabled) { m_clippingEnabled = enabled; }
    [[nodiscard]] bool isClippingEnabled() const { return m_clippingEnabled; }
    [[nodiscard]] bool isClippingContent() const override { return m_clippingEnabled; }

    // Never smaller than the view.
    void setInnerContainerSize(Size size);
    [[nodiscard]] Size getInnerContainerSize() const;
    [[nodiscard]] Widget* getInnerContainer() const { return m_inner; }
    // Bottom-left corner of the inner container in the view's coordinates (0, 0 = at the view's
    // bottom-left; a horizontal list scrolled right has x < 0). Setting it sends CONTAINER_MOVED.
    void setInnerContainerPosition(Vec2 position);
    [[nodiscard]] Vec2 getInnerContainerPosition() const;

    void addEventListener(ccScrollViewCallback callback) { m_scrollCallback = std::move(callback); }

    void jumpToLeft();
    void jumpToRight();
    void jumpToTop();
    void jumpToBottom();
    // Glides the container to `position` (clamped to the ends) in `seconds`.
    void scrollToPosition(Vec2 position, float seconds);
    void stopAutoScroll();
    [[nodiscard]] bool isAutoScrolling() const { return m_autoScrolling; }
    [[nodiscard]] bool isDragging() const { return m_dragging; }

    // Children go into the inner container.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void setContentSize(Size size) override;
    void update(float dt) override;
    void visit(Renderer& renderer, const Mat3& parentToWorld) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    [[nodiscard]] const char* getTypeName() const override { return "ScrollView"; }

protected:
    ScrollView();

    // The lowest and highest allowed inner container positions.
    [[nodiscard]] Vec2 minPosition() const;
    [[nodiscard]] Vec2 maxPosition() const;
    [[nodiscard]] Vec2 clampToBounds(Vec2 position) const;
    // How far a drag or a fling may take the container before it resists, and past which a
    // release bounces. The container's bounds, widened by lists whose snapping may rest beyond them.
    struct Limits
    {
        Vec2 low;
        Vec2 high;
    };
    [[nodiscard]] virtual Limits dragLimits() const { return {minPosition(), maxPosition()}; }
    // Where a released drag should come to rest; the base class springs back into bounds.
    [[nodiscard]] virtual Vec2 restingPosition(Vec2 from) const;
    virtual void onInnerContainerMoved() {}
    // A press begins (on the view or on a child widget, `sender`; null for the view itself).
    virtual void handlePress(Touch* touch, Widget* sender);
    virtual void handleMove(Touch* touch, Widget* sender);
    virtual void handleRelease(Touch* touch, Widget* sender);
    void sendScrollEvent(EventType type);
    void startAutoScroll(Vec2 target, float seconds);
    [[nodiscard]] bool scrollsHorizontally() const
    {
        return m_direction == Direction::HORIZONTAL || m_direction == Direction::BOTH;
    }
    [[nodiscard]] bool scrollsVertically() const
    {
        return m_direction == Direction::VERTICAL || m_direction == Direction::BOTH;
    }

    Widget* m_inner = nullptr; // non-owning: a child

private:
    void moveBy(Vec2 delta);
    void settle();

    Direction m_direction = Direction::VERTICAL;
    bool m_bounceEnabled = false;
    bool m_inertiaEnabled = true;
    bool m_scrollBarEnabled = true;
    bool m_clippingEnabled = false;
    ccScrollViewCallback m_scrollCallback;

    bool m_pressed = false;
    bool m_dragging = false;
    Vec2 m_pressPoint;
    Vec2 m_lastPoint;
    Vec2 m_velocity; // points per second along the drag, for inertia
    double m_lastMoveTime = 0.0;
    double m_time = 0.0;

    bool m_autoScrolling = false;
    Vec2 m_autoFrom;
    Vec2 m_autoTo;
    float m_autoDuration = 0.f;
    float m_autoElapsed = 0.f;
    bool m_autoIsSettle = false;
};

} // namespace engine::ui
