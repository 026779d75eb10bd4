#pragma once

#include "engine/base/Ref.h"

#include <functional>
#include <string>

namespace engine
{

class Event;
class EventCustom;
class Node;
class Touch;

// A registration with the EventDispatcher. Listeners are reference counted: the dispatcher retains
// each registered listener, so removing one during a dispatch (even its own) is safe.
class EventListener : public Ref
{
public:
    enum class Type
    {
        TouchOneByOne,
        Custom,
    };

    [[nodiscard]] Type getType() const { return m_type; }

    // A disabled listener stays registered but receives nothing.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    [[nodiscard]] bool isEnabled() const { return m_enabled; }

    // Set by the dispatcher.
    [[nodiscard]] bool isRegistered() const { return m_registered; }
    [[nodiscard]] Node* getAssociatedNode() const { return m_node; }
    [[nodiscard]] int getFixedPriority() const { return m_fixedPriority; }

    [[nodiscard]] virtual EventListener* clone() const = 0;

protected:
    explicit EventListener(Type type)
        : m_type(type)
    {
    }

private:
    friend class EventDispatcher;

    Type m_type;
    bool m_enabled = true;
    bool m_registered = false;
    Node* m_node = nullptr; // non-owning; the node unregisters its listeners when destroyed
    int m_fixedPriority = 0;
    unsigned m_order = 0; // registration order, to keep equal priorities first come, first served
};

// Touches delivered one at a time. `onTouchBegan` returning true claims the touch: its moves, end
// and cancel then go to this listener only. With swallowing on, a claimed touch is not offered to
// the listeners below.
class EventListenerTouchOneByOne final : public EventListener
{
public:
    static EventListenerTouchOneByOne* create();

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { m_swallowTouches = swallow; }
    [[nodiscard]] bool isSwallowTouches() const { return m_swallowTouches; }

    [[nodiscard]] EventListenerTouchOneByOne* clone() const override;

private:
    EventListenerTouchOneByOne()
        : EventListener(Type::TouchOneByOne)
    {
    }

    bool m_swallowTouches = false;
};

class EventListenerCustom final : public EventListener
{
public:
    static EventListenerCustom* create(const std::string& eventName,
                                       std::function<void(EventCustom*)> callback);

    [[nodiscard]] const std::string& getEventName() const { return m_eventName; }
    [[nodiscard]] EventListenerCustom* clone() const override;

    std::function<void(EventCustom*)> onEvent;

private:
    EventListenerCustom()
        : EventListener(Type::Custom)
    {
    }

    std::string m_eventName;
};

} // namespace engine
