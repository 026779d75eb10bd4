/*
 * Builds both kinds of listener, and their clones, as autoreleased objects, so a caller that wants
 * to keep one must retain or register it.
 */
#include "engine/events/EventListener.h"

namespace engine
{

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new EventListenerTouchOneByOne();
    listener->autorelease();
    return listener;
}

// The node, priority and registration are left at their defaults, so the copy can be registered on
// its own.
EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() const
{
    EventListenerTouchOneByOne* copy = create();
    copy->onTouchBegan = onTouchBegan;
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    copy->m_swallowTouches = m_swallowTouches;
    copy->setEnabled(isEnabled());
    return copy;
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 std::function<void(EventCustom*)> callback)
{
    auto* listener = new EventListenerCustom();
    listener->m_eventName = eventName;
    listener->onEvent = std::move(callback);
    listener->autorelease();
    return listener;
}

EventListenerCustom* EventListenerCustom::clone() const
{
    // The callback is copied, so reassigning onEvent in one listener leaves the other alone.
    EventListenerCustom* copy = create(m_eventName, onEvent);
    copy->setEnabled(isEnabled());
    return copy;
}

} // namespace engine
