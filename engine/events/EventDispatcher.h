#pragma once

#include "engine/events/Event.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"

#include <functional>
#include <string>
#include <vector>

namespace engine
{

class Node;

// Delivers touches and custom events to registered listeners.
//
// Order: listeners with a negative fixed priority (lowest first), then scene-graph listeners (the
// node drawn last, i.e. topmost on screen, first), then positive fixed priorities (lowest first);
// equal priorities in order of registration. A scene-graph listener hears nothing while its node is
// not running, or it or any ancestor is hidden.
//
// Re-entrancy: a listener may add or remove listeners (itself included) or dispatch another event
// while being called. A listener removed during a dispatch receives nothing more; one added during a
// dispatch hears from the next dispatch on.
class EventDispatcher final
{
public:
    EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    ~EventDispatcher();

    // Retains `listener` and ties it to `node` (not retained). The node's destruction unregisters it.
    // A listener can be registered once.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // `fixedPriority` must not be 0 (0 is the scene-graph band).
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Creates, registers (with fixed priority) and returns a custom-event listener.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                std::function<void(EventCustom*)> callback,
                                                int fixedPriority = 1);

    // Unregisters and releases; unknown or already removed listeners are ignored.
    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(const Node* node, bool recursive = false);
    void removeCustomEventListeners(const std::string& eventName);
    void removeAllEventListeners();

    // Entry point of the hosts, in design coordinates. Touches that began while touch dispatch was
    // off are ignored until they end.
    void dispatchTouch(TouchPhase phase, int touchId, Vec2 designPoint);
    void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);
    void dispatchEvent(EventCustom& event);

    // Off while a scene transition runs. Turning it off cancels the claimed touches (their
    // listeners get onTouchCancelled).
    void setTouchDispatchEnabled(bool enabled);
    [[nodiscard]] bool isTouchDispatchEnabled() const { return m_touchEnabled; }

    [[nodiscard]] std::size_t getListenerCount() const;
    [[nodiscard]] bool hasListener(const EventListener* listener) const;

private:
    struct ActiveTouch
    {
        Touch touch;
        EventListenerTouchOneByOne* claimer = nullptr; // retained while the touch lasts
    };

    void addListener(EventListener* listener);
    void unregister(std::size_t index);
    void compact();
    void collectTouchListeners(std::vector<EventListener*>& out);
    void collectCustomListeners(const std::string& eventName, std::vector<EventListener*>& out);
    [[nodiscard]] bool isNodeReachable(const Node* node) const;
    [[nodiscard]] ActiveTouch* findTouch(int touchId);
    void endTouch(int touchId);
    std::vector<EventListener*>& scratch();

    std::vector<EventListener*> m_listeners; // retained; removed entries are null until compacted
    std::vector<ActiveTouch> m_touches;
    std::vector<std::vector<EventListener*>> m_scratch; // one per dispatch depth, reused
    std::vector<const Node*> m_drawOrder;
    int m_dispatchDepth = 0;
    unsigned m_nextOrder = 0;
    bool m_touchEnabled = true;
};

} // namespace engine
