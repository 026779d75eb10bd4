#include "HeadlessHost.h"

#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Scene.h"

#include <cmath>

namespace test
{

namespace
{

// Where lookups search: the running scene, or the incoming one while a transition runs.
engine::Node* searchRoot()
{
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (auto* transition = dynamic_cast<engine::TransitionScene*>(scene))
        return transition->getInScene();
    return scene;
}

} // namespace

HeadlessHost::HeadlessHost(engine::Size framePixels)
{
    engine::Director::destroyInstance();
    engine::Clock::setCurrent(&m_clock);
    engine::Director* director = engine::Director::getInstance();
    auto view = std::make_unique<engine::View>(framePixels.width, framePixels.height);
    view->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::NO_BORDER);
    director->setView(std::move(view));
    director->setRenderer(nullptr);
}

HeadlessHost::~HeadlessHost()
{
    engine::Director::destroyInstance();
    engine::Clock::setCurrent(nullptr);
}

void HeadlessHost::runScene(engine::Scene* scene)
{
    engine::Director* director = engine::Director::getInstance();
    if (director->getSceneCount() == 0)
        director->runWithScene(scene);
    else
        director->replaceScene(scene);
    step();
}

void HeadlessHost::step(float dt)
{
    m_clock.advance(dt);
    engine::Director::getInstance()->mainLoop(dt);
}

void HeadlessHost::advance(double seconds)
{
    advanceUntil(seconds, [] { return false; });
}

bool HeadlessHost::advanceUntil(double seconds, const std::function<bool()>& predicate)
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
    if (rest > 1e-6)
    {
        if (predicate())
            return true;
        step(static_cast<float>(rest));
    }
    return predicate();
}

bool HeadlessHost::tap(const engine::Node* node)
{
    if (!node)
        return false;
    const engine::Size size = node->getContentSize();
    return tapAt(node->convertToWorldSpace({size.width / 2, size.height / 2}));
}

bool HeadlessHost::tapAt(engine::Vec2 designPoint)
{
    engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    const int id = m_nextTouchId++;
    dispatcher->dispatchTouch(engine::TouchPhase::Began, id, designPoint);
    dispatcher->dispatchTouch(engine::TouchPhase::Ended, id, designPoint);
    return true;
}

void HeadlessHost::drag(engine::Vec2 from, engine::Vec2 to, int steps)
{
    engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    const int id = m_nextTouchId++;
    dispatcher->dispatchTouch(engine::TouchPhase::Began, id, from);
    step();
    const int count = steps < 1 ? 1 : steps;
    for (int i = 1; i <= count; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        dispatcher->dispatchTouch(engine::TouchPhase::Moved, id, from + (to - from) * t);
        step();
    }
    dispatcher->dispatchTouch(engine::TouchPhase::Ended, id, to);
}

engine::Node* HeadlessHost::findByName(const std::string& name) const
{
    return engine::findNodeByName(searchRoot(), name);
}

engine::Node* HeadlessHost::findByTag(int tag) const
{
    return engine::findNodeByTag(searchRoot(), tag);
}

engine::Node* HeadlessHost::findByText(const std::string& text) const
{
    return engine::findNodeByText(searchRoot(), text);
}

std::string HeadlessHost::dumpTree() const
{
    return engine::dumpNodeTree(searchRoot());
}

} // namespace test
