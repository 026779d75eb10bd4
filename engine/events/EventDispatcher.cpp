/*
 * Keeps a list of retained listeners and delivers touches and custom events to those that match,
 * in sorted order. A dispatch raises the depth counter, collects the matching listeners into a
 * list for that depth, then tests each again just before calling it, because callbacks may change
 * registrations. Removal empties the listener's slot and queues it; flush() releases the queue and
 * compacts the list once the depth is zero. A claimed touch is stored in m_touches, and its later
 * phases skip the collecting and go straight to its claimers.
 */
#include "engine/events/EventDispatcher.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cassert>

namespace engine
{

namespace
{

// Counts the dispatches in progress; removed listeners are released when the last one returns.
class DepthGuard
{
public:
    explicit DepthGuard(int& depth)
        : m_depth(depth)
    {
        // Must happen before scratch() is called, which picks its list by depth minus one.
        ++m_depth;
    }
    // A copy would lower the counter twice for one increment, and flush() could then run inside a
    // dispatch.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --m_depth; }

private:
    int& m_depth;
};

} // namespace

EventDispatcher::~EventDispatcher()
{
    assert(m_dispatchDepth == 0);
    // Claimers hold a reference of their own besides the one taken in addListener(), so a
    // registered listener with one claimed touch is released twice here: once in this loop, once
    // by removeAllEventListeners().
    for (ActiveTouch& active : m_touches)
        for (EventListenerTouchOneByOne* claimer : active.claimers)
            claimer->release();
    m_touches.clear();
    removeAllEventListeners();
}

// ---- Registration --------------------------------------------------------------------------------

void EventDispatcher::addListener(EventListener* listener)
{
    listener->retain();
    listener->m_registered = true;
    // Settles ties of band and rank. A listener removed and added again gets a new number and goes
    // behind its equals.
    listener->m_order = m_nextOrder++;
    m_listeners.push_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (!listener || !node)
    {
        log("addEventListener: no listener or no node (a creation failed)");
        return;
    }
    assert(!listener->m_registered && "a listener can be registered once");
    // With asserts compiled out a second registration is ignored, which keeps one list entry, one
    // reference and one count on the node per listener.
    if (listener->m_registered)
        return;
    listener->m_node = node;
    listener->m_fixedPriority = 0;
    // buildDrawOrder() leaves out nodes whose count is zero; unregister() takes this one back.
    node->adjustEventListenerCount(+1);
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (!listener)
    {
        log("addEventListener: no listener (its creation failed)");
        return;
    }
    assert(fixedPriority != 0 && "fixed priority 0 is reserved for scene-graph listeners");
    assert(!listener->m_registered && "a listener can be registered once");
    if (fixedPriority == 0 || listener->m_registered)
        return;
    listener->m_node = nullptr;
    listener->m_fixedPriority = fixedPriority;
    addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             std::function<void(EventCustom*)> callback,
                                                             int fixedPriority)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, std::move(callback));
    // Zero would be refused by the call, so it becomes 1; other values pass unchanged, so -5 is
    // still heard before the scene graph.
    addEventListenerWithFixedPriority(listener, fixedPriority == 0 ? 1 : fixedPriority);
    return listener;
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             std::function<void(EventCustom*)> callback,
                                                             Node* node)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, std::move(callback));
    // With a null node this logs and registers nothing, yet the listener is still returned;
    // isRegistered() tells the two cases apart.
    addEventListenerWithSceneGraphPriority(listener, node);
    return listener;
}

// Empties the slot instead of erasing it, so the callers' index loops stay valid. The reference
// taken in addListener() passes to m_pendingRelease, and the callers run flush() when their loop
// is done.
void EventDispatcher::unregister(std::size_t index)
{
    EventListener* listener = m_listeners[index];
    if (!listener)
        return;
    // Dispatch loops hold plain pointers and test this flag before each call, which is how a
    // removed listener falls silent at once.
    listener->m_registered = false;
    if (listener->m_node)
    {
        listener->m_node->adjustEventListenerCount(-1);
        listener->m_node = nullptr;
    }
    m_listeners[index] = nullptr;
    m_pendingRelease.push_back(listener);
}

// Does nothing inside a dispatch, whose candidate lists may still point at queued listeners.
void EventDispatcher::flush()
{
    if (m_dispatchDepth > 0 || m_pendingRelease.empty())
        return;
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
    // Releasing can destroy nodes that unregister more listeners: work on a private list.
    std::vector<EventListener*> released;
    released.swap(m_pendingRelease);
    for (EventListener* listener : released)
        listener->release();
    // The destructors run above may have queued more; the recursion ends when a pass finds the
    // queue empty.
    flush();
}

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener)
        return;
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        unregister(static_cast<std::size_t>(it - m_listeners.begin()));
    flush();
}

void EventDispatcher::removeEventListenersForTarget(const Node* node, bool recursive)
{
    if (!node)
        return;
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i] && m_listeners[i]->m_node == node)
            unregister(i);
    if (recursive)
        for (const Node* child : node->getChildren())
            removeEventListenersForTarget(child, true);
    flush();
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName)
{
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
    {
        EventListener* listener = m_listeners[i];
        // The type test must come first, as the cast is valid for custom listeners only.
        if (listener && listener->getType() == EventListener::Type::Custom &&
            static_cast<EventListenerCustom*>(listener)->getEventName() == eventName)
            unregister(i);
    }
    flush();
}

void EventDispatcher::removeAllEventListeners()
{
    for (std::size_t i = 0; i < m_listeners.size(); ++i)
        unregister(i);
    flush();
}

std::size_t EventDispatcher::getListenerCount() const
{
    // During a dispatch the list can hold empty slots, so its size would include listeners already
    // removed.
    return static_cast<std::size_t>(std::count_if(
        m_listeners.begin(), m_listeners.end(), [](const EventListener* l) { return l != nullptr; }));
}

bool EventDispatcher::hasListener(const EventListener* listener) const
{
    // Without the null test, a null argument would match an empty slot.
    return listener && std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

// ---- Ordering ------------------------------------------------------------------------------------

std::vector<EventDispatcher::Candidate>& EventDispatcher::scratch()
{
    // Needs a DepthGuard already in place. The outermost dispatch has depth 1 and uses list 0; one
    // started from a callback has depth 2 and uses list 1, so the list the outer loop is walking
    // is not overwritten.
    const auto depth = static_cast<std::size_t>(m_dispatchDepth);
    if (m_scratch.size() < depth)
        m_scratch.resize(depth);
    std::vector<Candidate>& list = m_scratch[depth - 1];
    list.clear();
    return list;
}

// With no director or no running scene the list stays empty, and collect() then ranks the
// scene-graph listeners as not drawn.
void EventDispatcher::buildDrawOrder()
{
    m_drawOrder.clear();
    Director* director = Director::peekInstance();
    if (Scene* scene = director ? director->getRunningScene() : nullptr)
        forEachShownInDrawOrder(*scene,
                                [this](Node& node)
                                {
                                    if (node.getEventListenerCount() > 0)
                                        m_drawOrder.push_back(&node);
                                });
}

// Filters by type, and by name when `eventName` is given, then sorts by band, rank and order.
// Disabled listeners and hidden nodes stay in, since the callers test for them right before each
// call.
void EventDispatcher::collect(EventListener::Type type,
                              const std::string* eventName,
                              std::vector<Candidate>& out)
{
    bool drawOrderBuilt = false;
    for (EventListener* listener : m_listeners)
    {
        if (!listener || listener->getType() != type)
            continue;
        if (eventName && static_cast<EventListenerCustom*>(listener)->getEventName() != *eventName)
            continue;
        Candidate candidate;
        candidate.listener = listener;
        candidate.order = listener->m_order;
        if (listener->m_node)
        {
            // The scene is walked once per call, and only if a node-bound listener matches. Nested
            // dispatches can share m_drawOrder because no listener is called while it is in use.
            if (!drawOrderBuilt)
            {
                buildDrawOrder();
                drawOrderBuilt = true;
            }
            // The index is negated so that an ascending sort puts the topmost node first: three
            // drawn nodes get ranks 0, -1 and -2 and are heard in the order -2, -1, 0, followed by
            // undrawn ones at 1.
            auto it = std::find(m_drawOrder.begin(), m_drawOrder.end(), listener->m_node);
            candidate.band = 1;
            // Not drawn (hidden or outside the running scene): after every drawn node.
            candidate.rank = it == m_drawOrder.end() ? 1 : -static_cast<long long>(it - m_drawOrder.begin());
        }
        else
        {
            // Priority -2 gives band 0 and priority 3 gives band 2, on either side of the nodes'
            // band 1.
            candidate.band = listener->m_fixedPriority < 0 ? 0 : 2;
            candidate.rank = listener->m_fixedPriority;
        }
        out.push_back(candidate);
    }
    std::sort(out.begin(),
              out.end(),
              [](const Candidate& a, const Candidate& b)
              {
                  if (a.band != b.band)
                      return a.band < b.band;
                  if (a.rank != b.rank)
                      return a.rank < b.rank;
                  return a.order < b.order;
              });
}

// `node` must not be null. The last parent reached has to be the running scene itself, so a node
// in another tree is refused even if it is running and visible.
bool EventDispatcher::isNodeShown(const Node* node) const
{
    if (!node->isRunning())
        return false;
    const Node* root = node;
    for (const Node* n = node; n; n = n->getParent())
    {
        if (!n->isVisible())
            return false;
        root = n;
    }
    const Director* director = Director::peekInstance();
    return director && root == director->getRunningScene();
}

// ---- Touches -------------------------------------------------------------------------------------

int EventDispatcher::findTouch(int touchId) const
{
    for (std::size_t i = 0; i < m_touches.size(); ++i)
        if (m_touches[i].touch.getId() == touchId)
            return static_cast<int>(i);
    return -1;
}

void EventDispatcher::dispatchTouch(TouchPhase phase, int touchId, Vec2 designPoint)
{
    if (phase == TouchPhase::Began)
        beginTouch(touchId, designPoint);
    else
        continueTouch(phase, touchId, designPoint);
    // Both paths have dropped their depth guard by now, so an outermost call releases here what
    // the callbacks removed.
    flush();
}

void EventDispatcher::beginTouch(int touchId, Vec2 designPoint)
{
    // A touch refused here is not stored, so continueTouch() drops its later phases even if
    // dispatch is turned on in between.
    if (!m_touchEnabled)
        return;
    // A host that lost the end of a touch: close the old one before reusing its id.
    if (findTouch(touchId) >= 0)
        continueTouch(TouchPhase::Cancelled, touchId, designPoint);

    DepthGuard guard(m_dispatchDepth);
    std::vector<Candidate>& candidates = scratch();
    collect(EventListener::Type::TouchOneByOne, nullptr, candidates);

    ActiveTouch active{Touch(touchId, designPoint), {}};
    // Listeners get a pointer to this copy, so what they write to it does not reach the stored
    // touch.
    Touch touch = active.touch;
    EventTouch event(TouchPhase::Began);
    for (const Candidate& candidate : candidates)
    {
        auto* listener = static_cast<EventListenerTouchOneByOne*>(candidate.listener);
        if (!listener->m_registered || !listener->isEnabled() || !listener->onTouchBegan)
            continue;
        // Checked again for each listener: an earlier one may have hidden or removed this node.
        if (listener->m_node && !isNodeShown(listener->m_node))
            continue;
        event.setCurrentTarget(listener->m_node);
        const bool claimed = listener->onTouchBegan(&touch, &event);
        // A listener that removed itself in its own callback is not recorded as a claimer.
        if (claimed && listener->m_registered)
        {
            listener->retain();
            active.claimers.push_back(listener);
        }
        // A claim without swallowing lets the loop go on, so one touch can have several claimers;
        // swallowing without a claim stops nothing.
        if ((claimed && listener->isSwallowTouches()) || event.isStopped())
            break;
    }
    if (!active.claimers.empty())
        m_touches.push_back(std::move(active));
}

// Calls the claimers in the order they claimed. Unlike beginTouch() it does not ask whether a node
// is shown, so a claimer hidden mid-touch still hears the rest while its node is running.
void EventDispatcher::continueTouch(TouchPhase phase, int touchId, Vec2 designPoint)
{
    const int index = findTouch(touchId);
    if (index < 0)
        return; // never claimed, or began while touches were off
    m_touches[static_cast<std::size_t>(index)].touch.moveTo(designPoint);
    // Copied because callbacks can add or erase entries of m_touches, which would invalidate a
    // reference into it.
    Touch touch = m_touches[static_cast<std::size_t>(index)].touch;

    DepthGuard guard(m_dispatchDepth);
    // The claimers stay retained by this list while they are called, whatever the callbacks do: a
    // move keeps the touch (one more reference each), an end or cancel hands the touch's over.
    std::vector<Candidate>& claimers = scratch();
    for (EventListenerTouchOneByOne* claimer : m_touches[static_cast<std::size_t>(index)].claimers)
    {
        if (phase == TouchPhase::Moved)
            claimer->retain();
        Candidate entry;
        entry.listener = claimer;
        claimers.push_back(entry);
    }
    // Erased before the callbacks, so one that begins a touch with the same id finds no old entry.
    if (phase != TouchPhase::Moved)
        m_touches.erase(m_touches.begin() + index);

    EventTouch event(phase);
    for (const Candidate& entry : claimers)
    {
        auto* claimer = static_cast<EventListenerTouchOneByOne*>(entry.listener);
        if (!claimer->m_registered || !claimer->isEnabled())
            continue;
        // A claimer whose node left the stage mid-touch (its scene was popped, it was removed)
        // must not act on the end of a touch it can no longer be under.
        if (claimer->m_node && !claimer->m_node->isRunning())
            continue;
        event.setCurrentTarget(claimer->m_node);
        const auto& callback = phase == TouchPhase::Moved   ? claimer->onTouchMoved
                               : phase == TouchPhase::Ended ? claimer->onTouchEnded
                                                            : claimer->onTouchCancelled;
        if (callback)
            callback(&touch, &event);
        if (event.isStopped())
            break;
    }
    // Covers skipped entries and those cut off by a stop too, or their references would leak.
    for (const Candidate& entry : claimers)
        entry.listener->release();
}

void EventDispatcher::cancelAllTouches()
{
    // Looks at the list afresh each time, since callbacks can change it. Cancelling erases the
    // entry, and reusing its last location makes the touch's delta zero.
    while (!m_touches.empty())
    {
        const ActiveTouch& last = m_touches.back();
        continueTouch(TouchPhase::Cancelled, last.touch.getId(), last.touch.getLocation());
    }
}

void EventDispatcher::setTouchDispatchEnabled(bool enabled)
{
    if (m_touchEnabled == enabled)
        return;
    // Set before cancelling, so beginTouch() refuses a touch started from an onTouchCancelled
    // callback.
    m_touchEnabled = enabled;
    if (!enabled)
        cancelAllTouches();
    flush();
}

// ---- Custom events -------------------------------------------------------------------------------

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* userData)
{
    // The event lives on the stack, so listeners must not keep its pointer after the dispatch.
    EventCustom event(eventName, userData);
    dispatchEvent(event);
}

void EventDispatcher::dispatchEvent(EventCustom& event)
{
    {
        // The inner block ends this guard before flush(), which would otherwise see a depth above
        // zero and release nothing.
        DepthGuard guard(m_dispatchDepth);
        std::vector<Candidate>& candidates = scratch();
        collect(EventListener::Type::Custom, &event.getEventName(), candidates);
        for (const Candidate& candidate : candidates)
        {
            auto* listener = static_cast<EventListenerCustom*>(candidate.listener);
            if (!listener->m_registered || !listener->isEnabled() || !listener->onEvent)
                continue;
            // Checked for each listener: an earlier one may have hidden or removed this node.
            if (listener->m_node && !isNodeShown(listener->m_node))
                continue;
            event.setCurrentTarget(listener->m_node);
            listener->onEvent(&event);
            if (event.isStopped())
                break;
        }
    }
    flush();
}

} // namespace engine
