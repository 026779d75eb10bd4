/*
 * Sets up a Director on a manual clock with a View but no renderer, so scenes run without a
 * window. Frames and touches go through m_runner, which shares that clock, while lookups and the
 * tree dump start from the runner's inspection root. The Director and the current clock are
 * global, so two hosts must not be alive at once: the second would destroy the first one's
 * Director.
 */
#include "HeadlessHost.h"

#include "engine/core/Director.h"
#include "engine/core/NodeInspector.h"
#include "engine/core/Screenshot.h"
#include "engine/core/View.h"
#include "engine/scene/Scene.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace test
{

namespace
{

engine::Node* searchRoot()
{
    return engine::ManualRunner::inspectionRoot();
}

} // namespace

HeadlessHost::HeadlessHost(engine::Size framePixels)
{
    // A Director left by earlier code goes first, and the manual clock is in place before the new
    // one is created.
    engine::Director::destroyInstance();
    engine::Clock::setCurrent(&m_clock);
    engine::Director* director = engine::Director::getInstance();
    auto view = std::make_unique<engine::View>(framePixels.width, framePixels.height);
    // 1200 / 480 and 800 / 320 are both 2.5, so the default frame has exactly the design's shape.
    view->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::NO_BORDER);
    director->setView(std::move(view));
    director->setRenderer(nullptr);
}

HeadlessHost::~HeadlessHost()
{
    engine::releaseScreenshotFrame();
    engine::Director::destroyInstance();
    // m_clock dies with this object, so the global pointer to it must be cleared, after the
    // Director that may still use it is gone.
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
    m_runner.step(dt);
}

void HeadlessHost::advance(double seconds)
{
    m_runner.advance(seconds);
}

bool HeadlessHost::advanceUntil(double seconds, const std::function<bool()>& predicate)
{
    return m_runner.advanceUntil(seconds, predicate);
}

bool HeadlessHost::tap(const engine::Node* node)
{
    return m_runner.tap(node);
}

bool HeadlessHost::tapAt(engine::Vec2 designPoint)
{
    // A point cannot be missing as a node can, so the result is true whether or not anything took
    // the touch.
    m_runner.tapAt(designPoint);
    return true;
}

void HeadlessHost::drag(engine::Vec2 from, engine::Vec2 to, int steps)
{
    m_runner.drag(from, to, steps);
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

bool HeadlessHost::writePng(const std::string& path) const
{
    return engine::writeScreenshotPng(path);
}

std::string screensDir()
{
    const char* dir = std::getenv("TARNCUP_SCREENS_DIR");
    // An empty variable counts as unset. "/tmp/shots" becomes "/tmp/shots/", ready for a file name
    // to be appended.
    return dir && *dir ? std::string(dir) + "/" : std::string();
}

void expectInsideVisibleArea(const engine::Node* node, const std::string& what)
{
    // ASSERT_NE returns from this helper only; the calling test goes on after the failure.
    ASSERT_NE(node, nullptr) << what;
    const engine::Vec2 o = engine::Director::getInstance()->getVisibleOrigin();
    const engine::Size v = engine::Director::getInstance()->getVisibleSize();
    const engine::Rect box = node->getWorldBoundingBox();
    EXPECT_GE(box.getMinX(), o.x - 0.5f) << what;
    EXPECT_GE(box.getMinY(), o.y - 0.5f) << what;
    EXPECT_LE(box.getMaxX(), o.x + v.width + 0.5f) << what;
    EXPECT_LE(box.getMaxY(), o.y + v.height + 0.5f) << what;
}

} // namespace test
