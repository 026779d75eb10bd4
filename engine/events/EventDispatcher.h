#pragma once

#include "engine/events/Event.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace engine
{

class Node;

// Delivers touches and custom events to registered listeners.
//
// A touch claimed in `began` sends its moves, end or cancel to the claimers only, and only while
// a claimer's node is still running.
//
// Order: listeners with a negative fixed priority (lowest first), then scene-graph listeners (the
// node drawn last, i.e. topmost on screen, first), then positive fixed priorities (lowest first);
// equal priorities in order of registration. A scene-graph listener, touch or custom, hears only
// while its node is on the screen the player sees: running, in the running scene (so not while a
// transition runs, nor under a scene pushed over it) and with no hidden ancestor. That is what a
// scene's keys want: the back key of a page still sliding in, or of the page under a pushed one,
// must do nothing.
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
    // The same tied to `node` (scene-graph priority): heard only while the node is on screen, and
    // gone with the node, so a scene's key handlers need neither a check nor a removal.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                std::function<void(EventCustom*)> callback,
                                                Node* node);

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
        std::vector<EventListenerTouchOneByOne*> claimers; // retained while the touch lasts
    };
    struct Candidate
    {
        int band = 0;       // 0: negative fixed priority, 1: scene graph, 2: positive fixed priority
        long long rank = 0; // fixed priority, or minus the drawing index
        unsigned order = 0; // registration order
        EventListener* listener = nullptr;
    };

    void addListener(EventListener* listener);
    void unregister(std::size_t index);
    // Releases what was removed once no dispatch is running.
    void flush();
    void collect(EventListener::Type type, const std::string* eventName, std::vector<Candidate>& out);
    void buildDrawOrder();
    [[nodiscard]] bool isNodeShown(const Node* node) const;
    [[nodiscard]] int findTouch(int touchId) const;
    void beginTouch(int touchId, Vec2 designPoint);
    void continueTouch(TouchPhase phase, int touchId, Vec2 designPoint);
    void cancelAllTouches();
    std::vector<Candidate>& scratch();

    std::vector<EventListener*> m_listeners; // retained; removed entries are null until compacted
    std::vector<EventListener*> m_pendingRelease;
    std::vector<ActiveTouch> m_touches;
    std::deque<std::vector<Candidate>> m_scratch; // one per dispatch depth, reused; deque keeps them put
    std::vector<const Node*> m_drawOrder;         // nodes with listeners, in drawing order
    int m_dispatchDepth = 0;
    unsigned m_nextOrder = 0;
    bool m_touchEnabled = true;
};

} // namespace engine
