#pragma once

#include "engine/ui/ScrollView.h"

#include <functional>
#include <vector>

namespace engine::ui
{

// A scroll view whose children are a row (or column) of items, `itemsMargin` points apart, laid
// out from the start of the inner container, which grows to hold them.
//
// Magnetic snapping: with a magnetic type other than NONE, every release (and every fling or
// spring-back) ends with a glide that brings the item nearest to the magnetic point (the view's
// centre for CENTER) onto that point. When snapping may go out of the boundary, the first and the
// last item can be centred too, leaving empty space at that end; the drag limits widen to those
// two resting places, so a drag from there moves with the finger and a return there is no bounce.
//
// Paging: with a page-turn distance above 0, a release without a fling that has moved the list at
// least that far from where the press found it rests on the next item in the direction of the
// drag, although the item it left may still be nearer the magnetic point; a shorter drag snaps as
// usual. So a swipe turns one page, without the finger having to carry the page past half its width.
//
// Selection: the list remembers the item the player last touched (a press that began on it or on
// a widget inside it); -1 until the first touch.
class ListView : public ScrollView
{
public:
    enum class Gravity
    {
        LEFT,
        RIGHT,
        CENTER_HORIZONTAL,
        TOP,
        BOTTOM,
        CENTER_VERTICAL,
    };
    enum class MagneticType
    {
        NONE,
        CENTER,
        BOTH_END,
        LEFT,
        RIGHT,
        TOP,
        BOTTOM,
    };
    enum class EventType
    {
        ON_SELECTED_ITEM_START,
        ON_SELECTED_ITEM_END,
    };
    using ccListViewCallback = std::function<void(Ref* sender, EventType type)>;

    static ListView* create();
    bool init() override;

    // Appends `item` (retained by the list). Null is ignored.
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, int index);
    void removeItem(int index);
    void removeAllItems();
    [[nodiscard]] Widget* getItem(int index) const;
    [[nodiscard]] const std::vector<Widget*>& getItems() const { return m_items; }
    // -1 when `item` is not in the list.
    [[nodiscard]] int getIndex(const Widget* item) const;

    void setItemsMargin(float margin);
    [[nodiscard]] float getItemsMargin() const { return m_itemsMargin; }
    void setGravity(Gravity gravity);
    [[nodiscard]] Gravity getGravity() const { return m_gravity; }
    void setMagneticType(MagneticType type) { m_magneticType = type; }
    [[nodiscard]] MagneticType getMagneticType() const { return m_magneticType; }
    void setMagneticAllowedOutOfBoundary(bool allowed) { m_magneticOutOfBoundary = allowed; }
    [[nodiscard]] bool getMagneticAllowedOutOfBoundary() const { return m_magneticOutOfBoundary; }
    // Points along the scroll direction; 0 (the default) turns paging off.
    void setPageTurnDistance(float points) { m_pageTurnDistance = points; }

    // The item whose centre is nearest the centre of what the view shows; null when empty.
    [[nodiscard]] Widget* getCenterItemInCurrentView() const;
    // Moves the container at once so that `item`'s point `itemAnchorPoint` (fractions of the item)
    // lands on the view's point `positionRatioInView` (fractions of the view). Out of the boundary
    // only when magnetic snapping may go there. Sends CONTAINER_MOVED.
    void jumpToItem(int itemIndex, Vec2 positionRatioInView, Vec2 itemAnchorPoint);
    // The same as a glide over `seconds`.
    void scrollToItem(int itemIndex, Vec2 positionRatioInView, Vec2 itemAnchorPoint, float seconds);

    // The item the player last touched, -1 before the first touch.
    [[nodiscard]] int getCurSelectedIndex() const { return m_selectedIndex; }
    void addItemEventListener(ccListViewCallback callback) { m_listCallback = std::move(callback); }

    // Lays the items out now (it also happens on every change of items, margin or size).
    void doLayout();

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void setContentSize(Size size) override;

    [[nodiscard]] const char* getTypeName() const override { return "ListView"; }

protected:
    ListView();

    [[nodiscard]] Vec2 restingPosition(Vec2 from) const override;
    [[nodiscard]] Limits dragLimits() const override;
    void handlePress(Touch* touch, Widget* sender) override;
    void handleRelease(Touch* touch, Widget* sender) override;

private:
    [[nodiscard]] Vec2 positionShowing(int itemIndex, Vec2 positionRatioInView, Vec2 itemAnchorPoint) const;
    [[nodiscard]] int itemIndexFor(const Node* node) const;
    [[nodiscard]] int itemIndexAt(Vec2 worldPoint) const;
    [[nodiscard]] Rect itemRect(const Widget* item) const; // in the inner container
    [[nodiscard]] Vec2 magneticPoint() const;              // in the view
    [[nodiscard]] Vec2 magneticRatio() const;              // the same in fractions of the view
    // The item whose centre is nearest `point` (in the inner container) along the scroll direction;
    // the first of equals, -1 when empty.
    [[nodiscard]] int nearestItemIndex(Vec2 point) const;
    void sendListEvent(EventType type);
    // A widget just added to the inner container with an explicit order becomes the last item.
    void appendIfItem(Node* child);

    std::vector<Widget*> m_items; // non-owning: children of the inner container
    float m_itemsMargin = 0.f;
    Gravity m_gravity = Gravity::CENTER_VERTICAL;
    MagneticType m_magneticType = MagneticType::NONE;
    bool m_magneticOutOfBoundary = false;
    float m_pageTurnDistance = 0.f;
    // While a release settles: where the press found the container, and the item resting then.
    bool m_releasing = false;
    Vec2 m_pressContainer;
    int m_pressItem = -1;
    int m_selectedIndex = -1;
    ccListViewCallback m_listCallback;
};

} // namespace engine::ui
