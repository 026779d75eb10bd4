#include "engine/core/Director.h"

#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/Pollable.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Transition.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/FrameFingerprint.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace engine
{

namespace
{

Director* s_director = nullptr;

} // namespace

Director* Director::getInstance()
{
    if (!s_director)
        s_director = new Director();
    return s_director;
}

Director* Director::peekInstance()
{
    return s_director;
}

void Director::destroyInstance()
{
    // The instance stays reachable while the scenes are torn down: their nodes unregister from it.
    delete s_director;
    s_director = nullptr;
}

Director::Director()
    : m_scheduler(std::make_unique<Scheduler>())
    , m_actionManager(std::make_unique<ActionManager>())
    , m_eventDispatcher(std::make_unique<EventDispatcher>())
    , m_view(std::make_unique<View>(480.f, 320.f))
{
}

Director::~Director()
{
    teardownScenes();
    // Nodes created but never attached, and anything else waiting for the end of the frame.
    AutoreleasePool::current().clear();
    m_eventDispatcher->removeAllEventListeners();
    m_actionManager->removeAllActions();
    m_scheduler->unscheduleAll();
    AutoreleasePool::current().clear();
}

// ---- Scene stack ---------------------------------------------------------------------------------

void Director::runWithScene(Scene* scene)
{
    assert(m_sceneStack.empty() && "runWithScene with scenes already running");
    if (!m_sceneStack.empty())
        return;
    pushScene(scene);
}

void Director::pushScene(Scene* scene)
{
    if (!scene)
    {
        log("pushScene: no scene (its creation failed)");
        return;
    }
    m_ending = false;
    m_sendCleanupToScene = false;
    m_sceneStack.emplace_back(scene);
    m_nextScene.reset(scene);
}

void Director::replaceScene(Scene* scene)
{
    if (!scene)
    {
        log("replaceScene: no scene (its creation failed)");
        return;
    }
    if (m_sceneStack.empty())
    {
        runWithScene(scene);
        return;
    }
    m_ending = false;
    m_sendCleanupToScene = true;
    m_sceneStack.back().reset(scene);
    m_nextScene.reset(scene);
}

void Director::popScene()
{
    if (m_sceneStack.empty())
        return;
    m_sceneStack.pop_back();
    if (m_sceneStack.empty())
    {
        end();
        return;
    }
    m_sendCleanupToScene = true;
    m_nextScene = m_sceneStack.back();
}

bool Director::popSceneForBack()
{
    if (m_sceneStack.size() <= 1)
    {
        log("Back with no scene below this one: nothing to go back to");
        return false;
    }
    popScene();
    return true;
}

void Director::popToRootScene()
{
    if (m_sceneStack.size() <= 1)
        return;
    // The scenes between the root and the top are suspended, not running: they only need cleaning.
    // The top one exits and is cleaned up as the root comes back.
    while (m_sceneStack.size() > 2)
    {
        RefPtr<Scene> scene = m_sceneStack[m_sceneStack.size() - 2];
        m_sceneStack.erase(m_sceneStack.end() - 2);
        if (scene.get() != m_runningScene.get())
            scene->cleanup();
    }
    popScene();
}

void Director::end()
{
    m_ending = true;
    m_nextScene.reset();
}

bool Director::isInTransition() const
{
    return dynamic_cast<const TransitionScene*>(m_runningScene.get()) != nullptr;
}

void Director::setNextScene()
{
    RefPtr<Scene> next = m_nextScene;
    m_nextScene.reset();
    RefPtr<Scene> previous = m_runningScene;

    auto* runningTransition = dynamic_cast<TransitionScene*>(m_runningScene.get());
    const bool nextIsTransition = dynamic_cast<TransitionScene*>(next.get()) != nullptr;
    // The incoming scene of a finished transition has entered already.
    const bool nextEntered = runningTransition && runningTransition->getInScene() == next.get();

    if (m_runningScene && !nextIsTransition)
    {
        if (!runningTransition && m_runningScene->isRunning())
        {
            m_runningScene->onExitTransitionDidStart();
            m_runningScene->onExit();
        }
        else if (runningTransition)
        {
            m_runningScene->onExit(); // exits the outgoing scene and finishes the incoming one
        }
        if (m_sendCleanupToScene)
            m_runningScene->cleanup();
    }
    // A transition takes the running scene as its outgoing one and exits it when it is done.

    m_runningScene = next;
    m_sceneChanged = m_sceneChanged || !nextIsTransition;
    if (m_runningScene && !nextEntered)
    {
        m_runningScene->onEnter();
        m_runningScene->onEnterTransitionDidFinish();
    }
    // `previous` goes here: the outgoing scene is released after the incoming one has entered.
}

void Director::teardownScenes()
{
    m_nextScene.reset();
    if (m_runningScene && m_runningScene->isRunning())
    {
        m_runningScene->onExitTransitionDidStart();
        m_runningScene->onExit();
    }
    if (m_runningScene)
        m_runningScene->cleanup();
    for (RefPtr<Scene>& scene : m_sceneStack)
        if (scene.get() != m_runningScene.get())
            scene->cleanup();
    {
        // No running scene while the stack goes, but the one that ran is released last.
        const RefPtr<Scene> last = std::move(m_runningScene);
        m_sceneStack.clear();
    }
    m_ending = false;
}

// ---- Main loop -----------------------------------------------------------------------------------

void Director::mainLoop(float dt)
{
    if (!m_animating)
        return;
    tick(dt);
    drawScene();
    endFrame();
}

void Director::tick(float dt)
{
    if (!m_animating)
        return;
    // Polled by index: a poll may register or remove pollables.
    for (std::size_t i = 0; i < m_pollables.size(); ++i)
        if (m_pollables[i])
            m_pollables[i]->poll();
    m_pollables.erase(std::remove(m_pollables.begin(), m_pollables.end(), nullptr), m_pollables.end());

    m_scheduler->update(dt);
    m_actionManager->update(dt);

    if (m_ending)
        teardownScenes();
    else if (m_nextScene)
        setNextScene();
}

void Director::endFrame()
{
    if (!m_animating)
        return;
    AutoreleasePool::current().clear();
    if (m_sceneChanged)
    {
        // The scene that went, and whatever only it showed, is gone with the pool: its pictures
        // (and their uploads) go too rather than stay decoded for a screen that may never return.
        // Those of the scenes still on the stack stay, held by their sprites.
        m_sceneChanged = false;
        textureCache().removeUnusedTextures();
    }
    ++m_totalFrames;
}

bool Director::frameChanged()
{
    m_changedArea.reset();
    m_unchangedEntries = 0;
    m_unchangedTrailing = 0;
    if (!m_renderer)
        return false;
    FrameFingerprint fingerprint(m_renderer->pixelsPerPoint());
    if (m_runningScene)
        m_runningScene->visit(fingerprint, Mat3::identity());
    m_takenFingerprint = fingerprint.takeEntries();
    m_takenValid = true;
    if (!m_drawnKnown)
        return true;
    const FrameFingerprint::Difference difference =
        FrameFingerprint::compare(m_drawnFingerprint, m_takenFingerprint);
    m_changedArea = difference.area;
    if (m_changedArea)
    {
        m_unchangedEntries = difference.leading;
        m_unchangedTrailing = difference.trailing;
    }
    return !difference.same;
}

UnchangedLayers Director::unchangedLayers() const
{
    // Asked between frameChanged() and drawScene(), or after drawScene() for the frame it drew.
    return FrameFingerprint::layers(
        m_takenValid ? m_takenFingerprint : m_drawnFingerprint, m_unchangedEntries, m_unchangedTrailing);
}

double Director::secondsUntilNextFrame() const
{
    if (!m_animating)
        return std::numeric_limits<double>::infinity();
    if (m_nextScene || m_ending)
        return 0.0;
    for (const Pollable* pollable : m_pollables)
        if (pollable && !pollable->isIdle())
            return 0.0;
    return std::min(m_scheduler->secondsUntilNextCall(), m_actionManager->secondsUntilNextStep());
}

void Director::drawScene()
{
    // Only a draw into the renderer frameChanged() compared against, straight after it, is known
    // to show what it fingerprinted; any other (a screenshot's renderer, a draw without a look
    // first) leaves the next comparison to say "changed".
    m_drawnKnown = m_takenValid && m_renderer;
    m_drawnFingerprint.swap(m_takenFingerprint);
    m_takenValid = false;
    if (m_renderer && m_runningScene)
        m_runningScene->visit(*m_renderer, Mat3::identity());
}

void Director::startAnimation()
{
    m_animating = true;
}

void Director::stopAnimation()
{
    m_animating = false;
}

void Director::setAnimationInterval(double seconds)
{
    if (seconds > 0.0)
        m_animationInterval = seconds;
}

void Director::addPollable(Pollable* pollable)
{
    if (pollable && std::find(m_pollables.begin(), m_pollables.end(), pollable) == m_pollables.end())
        m_pollables.push_back(pollable);
}

void Director::removePollable(Pollable* pollable)
{
    // Nulled rather than erased: the main loop may be walking the list.
    std::replace(m_pollables.begin(), m_pollables.end(), pollable, static_cast<Pollable*>(nullptr));
}

// ---- Screen --------------------------------------------------------------------------------------

void Director::setView(std::unique_ptr<View> view)
{
    if (view)
        m_view = std::move(view);
}

Size Director::getWinSize() const
{
    return m_view->getDesignResolutionSize();
}

Size Director::getVisibleSize() const
{
    return m_view->getVisibleSize();
}

Vec2 Director::getVisibleOrigin() const
{
    return m_view->getVisibleOrigin();
}

void Director::setContentScaleFactor(float factor)
{
    if (factor > 0.f)
        m_contentScaleFactor = factor;
}

} // namespace engine
