/*
 * Drives the Director frame by frame and feeds it touches. Waiting and dragging run their frames
 * through step(), while a tap only dispatches, so a scene change it requests waits for the next
 * step. The Director is looked up on each call, so a runner keeps no pointer to an instance that
 * has been destroyed.
 */
#include "engine/core/ManualRunner.h"

#include "engine/base/Clock.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Node.h"

#include <cmath>

namespace engine
{

ManualRunner::ManualRunner(ManualClock& clock)
    : m_clock(clock)
{
}

void ManualRunner::step(float dt)
{
    m_clock.advance(dt);
    Director::getInstance()->mainLoop(dt);
}

void ManualRunner::advance(double seconds)
{
    advanceUntil(seconds, [] { return false; });
}

bool ManualRunner::advanceUntil(double seconds, const std::function<bool()>& predicate)
{
    // Whole frames counted as integers, so sixty of them make exactly one second.
    const auto frames = static_cast<long>(std::floor(seconds / kFrameSeconds + 1e-6));
    for (long i = 0; i < frames; ++i)
    {
        if (predicate())
            return true;
        step(kFrameSeconds);
    }
    const double rest = seconds - static_cast<double>(frames) * kFrameSeconds;
    // advance(0.025) runs one full frame and then one of about 0.0083 s. A rest of a microsecond
    // or less is rounding noise and gets no frame.
    if (rest > 1e-6)
    {
        if (predicate())
            return true;
        step(static_cast<float>(rest));
    }
    return predicate();
}

void ManualRunner::tapAt(Vec2 designPoint)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    const int id = m_nextTouchId++;
    dispatcher->dispatchTouch(TouchPhase::Began, id, designPoint);
    dispatcher->dispatchTouch(TouchPhase::Ended, id, designPoint);
}

bool ManualRunner::tap(const Node* node)
{
    if (!node)
        return false;
    tapAt(worldCentre(*node));
    return true;
}

void ManualRunner::drag(Vec2 from, Vec2 to, int steps)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    const int id = m_nextTouchId++;
    dispatcher->dispatchTouch(TouchPhase::Began, id, from);
    step();
    // Zero or negative steps become one move straight to `to`, which also keeps the division below
    // from dividing by zero.
    const int count = steps < 1 ? 1 : steps;
    for (int i = 1; i <= count; ++i)
    {
        // Four steps from x = 0 to x = 100 move to 25, 50, 75 and 100.
        const float t = static_cast<float>(i) / static_cast<float>(count);
        dispatcher->dispatchTouch(TouchPhase::Moved, id, from + (to - from) * t);
        step();
    }
    dispatcher->dispatchTouch(TouchPhase::Ended, id, to);
}

Node* ManualRunner::inspectionRoot()
{
    // Peeking keeps a mere lookup from creating a Director.
    Director* director = Director::peekInstance();
    Scene* scene = director ? director->getRunningScene() : nullptr;
    if (auto* transition = dynamic_cast<TransitionScene*>(scene))
        return transition->getInScene();
    return scene;
}

Vec2 ManualRunner::worldCentre(const Node& node)
{
    const Size size = node.getContentSize();
    return node.convertToWorldSpace({size.width / 2, size.height / 2});
}

} // namespace engine
