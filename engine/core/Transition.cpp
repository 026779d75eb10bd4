/*
 * Runs a scene change as a scene of its own, which holds both the outgoing and the incoming scene
 * and forwards enter, exit and cleanup to them. onEnter() schedules tick(), which turns elapsed
 * time into a progress from 0 to 1 and hands it to updateTransition(); visit() then draws the
 * scene chosen there with the overlay on top. At the end finish() asks the Director for the
 * incoming scene, and onExit() and cleanup() use m_finished to tell arrival from interruption. The
 * two fades supply their own mapping from progress to picture.
 */
#include "engine/core/Transition.h"

#include "engine/actions/Action.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine
{

namespace
{

const std::string kTickKey = "engine.transition.tick";

void drawSolidRect(Renderer& renderer, const Rect& rect, Color4B color)
{
    const Vertex vertices[4] = {
        {{rect.getMinX(), rect.getMinY()}, color, {0, 0}},
        {{rect.getMaxX(), rect.getMinY()}, color, {1, 0}},
        {{rect.getMaxX(), rect.getMaxY()}, color, {1, 1}},
        {{rect.getMinX(), rect.getMaxY()}, color, {0, 1}},
    };
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    renderer.drawTriangles(nullptr, vertices, 4, kIndices, 6);
}

// Everything a transition covers: the design rectangle and whatever of the frame lies outside it.
Rect screenRect()
{
    const Director* director = Director::getInstance();
    const Size win = director->getWinSize();
    const Rect visible(director->getVisibleOrigin(), director->getVisibleSize());
    const float x0 = std::min(0.f, visible.getMinX()), y0 = std::min(0.f, visible.getMinY());
    const float x1 = std::max(win.width, visible.getMaxX()), y1 = std::max(win.height, visible.getMaxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

// ---- TransitionScene -----------------------------------------------------------------------------

TransitionScene::~TransitionScene() = default;

bool TransitionScene::initWithDuration(float duration, Scene* scene)
{
    if (!scene || !Scene::init())
        return false;
    Director* director = Director::getInstance();
    m_inScene.reset(scene);
    // With no running scene, or when `scene` itself is running, there is no outgoing scene and
    // visit() draws the overlay alone until the incoming one shows.
    if (director->getRunningScene() != scene)
        m_outScene.reset(director->getRunningScene());
    m_duration = std::max(0.f, duration);
    return true;
}

float TransitionScene::getProgress() const
{
    // A zero duration has no ratio to compute, so it reads 0 until finish() and 1 afterwards.
    if (m_finished || m_duration <= 0.f)
        return m_finished ? 1.f : 0.f;
    return static_cast<float>(std::min(1.0, m_elapsed / m_duration));
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    Director* director = Director::getInstance();
    director->getEventDispatcher()->setTouchDispatchEnabled(false);
    m_cleanupOutScene = director->isSendCleanupToScene();
    m_finished = false;
    m_elapsed = 0.0;
    if (m_outScene)
        m_outScene->onExitTransitionDidStart();
    m_inScene->onEnter();
    // Sets the picture for progress 0 before the first tick, so that a draw in between does not
    // use stale state.
    updateTransition(0.f);
    schedule([this](float dt) { tick(dt); }, 0.f, kTickKey);
}

void TransitionScene::tick(float dt)
{
    if (m_finished)
        return;
    m_elapsed += dt;
    // With a zero duration and a dt of 0 or more this holds on the first tick, so the division
    // below is not reached with 0.
    const bool done = m_elapsed + kActionTimeEpsilon >= m_duration;
    updateTransition(done ? 1.f : static_cast<float>(m_elapsed / m_duration));
    if (done)
        finish();
}

void TransitionScene::finish()
{
    // Set before replaceScene(), because onExit() and cleanup() read it to decide whether the
    // incoming scene lives on.
    m_finished = true;
    unschedule(kTickKey);
    m_showingIn = true;
    Director::getInstance()->replaceScene(m_inScene.get());
}

void TransitionScene::onExit()
{
    Scene::onExit();
    Director::getInstance()->getEventDispatcher()->setTouchDispatchEnabled(true);
    if (m_outScene && m_outScene->isRunning())
        m_outScene->onExit();
    // The arrived scene was already entered by onEnter() and stays running, so it gets the finish
    // notice instead of an exit.
    if (m_finished)
    {
        m_inScene->onEnterTransitionDidFinish();
    }
    else if (m_inScene->isRunning())
    {
        // Interrupted by another scene change: the incoming scene never arrives.
        m_inScene->onExitTransitionDidStart();
        m_inScene->onExit();
    }
}

void TransitionScene::cleanup()
{
    Scene::cleanup();
    if (m_outScene && m_cleanupOutScene)
        m_outScene->cleanup();
    // After a normal finish the incoming scene is the Director's next scene and must keep its
    // state.
    if (!m_finished)
        m_inScene->cleanup();
}

void TransitionScene::visit(Renderer& renderer, const Mat3& parentToWorld)
{
    Scene* shown = m_showingIn ? m_inScene.get() : m_outScene.get();
    if (shown)
        shown->visit(renderer, parentToWorld);
    drawOverlay(renderer);
}

void TransitionScene::updateTransition(float progress)
{
    m_showingIn = progress >= 1.f;
}

void TransitionScene::drawOverlay(Renderer& /*renderer*/)
{
}

// ---- TransitionFade ------------------------------------------------------------------------------

TransitionFade* TransitionFade::create(float duration, Scene* scene, Color3B color)
{
    auto* transition = new TransitionFade();
    if (!transition->initWithDuration(duration, scene))
    {
        delete transition;
        return nullptr;
    }
    transition->m_color = color;
    transition->autorelease();
    return transition;
}

void TransitionFade::updateTransition(float progress)
{
    // First half: the colour rises over the outgoing scene; second half: it falls off the incoming.
    const bool secondHalf = progress >= 0.5f;
    // The scenes swap at full cover, which hides the cut. Progress 0.25 and 0.75 both give cover
    // 0.5 and opacity 128; 0.5 gives 255 and 1 gives 0.
    setShowingInScene(secondHalf);
    const float cover = secondHalf ? (1.f - progress) * 2.f : progress * 2.f;
    m_overlayOpacity = static_cast<std::uint8_t>(std::clamp(std::lround(cover * 255.f), 0L, 255L));
}

void TransitionFade::drawOverlay(Renderer& renderer)
{
    if (m_overlayOpacity > 0)
        drawSolidRect(renderer, screenRect(), Color4B(m_color, m_overlayOpacity));
}

// ---- TransitionFadeBL ----------------------------------------------------------------------------

namespace
{

// Each tile grows (or shrinks) over this share of a half; the diagonals start one after the other
// in the rest, so the last tile finishes exactly at the midpoint (or the end).
constexpr float kTileWindow = 0.4f;

// Tiles on one diagonal share a start. With 12 columns and 8 rows the divisor is 18: tile (0, 0)
// grows over 0 to 0.4 of the half, tile (9, 0) over 0.3 to 0.7, and tile (11, 7) over 0.6 to 1.
float tileFraction(float halfProgress, int column, int row)
{
    const float diagonal = static_cast<float>(column + row) /
                           static_cast<float>(TransitionFadeBL::kColumns + TransitionFadeBL::kRows - 2);
    const float start = diagonal * (1.f - kTileWindow);
    return std::clamp((halfProgress - start) / kTileWindow, 0.f, 1.f);
}

} // namespace

TransitionFadeBL* TransitionFadeBL::create(float duration, Scene* scene)
{
    auto* transition = new TransitionFadeBL();
    if (!transition->initWithDuration(duration, scene))
    {
        delete transition;
        return nullptr;
    }
    transition->autorelease();
    return transition;
}

void TransitionFadeBL::updateTransition(float progress)
{
    m_progress = progress;
    setShowingInScene(progress >= 0.5f);
}

float TransitionFadeBL::getTileCoverage(int column, int row) const
{
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows)
        return 0.f;
    // Answered directly so that rounding in tileFraction() cannot leave a sliver of the last tile
    // at the end.
    if (m_progress >= 1.f)
        return 0.f;
    // Progress 0.25 is halfway through the first half, so tile (9, 0) is half covered; at 0.75 it
    // is half uncovered.
    if (m_progress < 0.5f)
        return tileFraction(m_progress * 2.f, column, row);
    return 1.f - tileFraction((m_progress - 0.5f) * 2.f, column, row);
}

void TransitionFadeBL::drawOverlay(Renderer& renderer)
{
    const Rect area = screenRect();
    const float cellWidth = area.size.width / kColumns;
    const float cellHeight = area.size.height / kRows;
    const Color4B black(0, 0, 0, 255);

    // clear() keeps the capacity, and all tiles go out in one drawTriangles() call: at most 96
    // tiles, with 384 vertices and 576 indices.
    m_vertices.clear();
    m_indices.clear();
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            const float coverage = getTileCoverage(column, row);
            if (coverage <= 0.f)
                continue;
            // A square that grows from the cell's centre; slightly oversized when full so that
            // neighbouring tiles leave no seams.
            const float grow = coverage >= 1.f ? 0.5f : 0.f;
            const float w = cellWidth * coverage + grow, h = cellHeight * coverage + grow;
            const float cx = area.getMinX() + (column + 0.5f) * cellWidth;
            const float cy = area.getMinY() + (row + 0.5f) * cellHeight;
            // Index of this tile's first vertex in the shared array: the second tile emitted has
            // base 4 and indices 4, 5, 6, 4, 6, 7.
            const int base = static_cast<int>(m_vertices.size());
            m_vertices.push_back({{cx - w / 2, cy - h / 2}, black, {0, 0}});
            m_vertices.push_back({{cx + w / 2, cy - h / 2}, black, {1, 0}});
            m_vertices.push_back({{cx + w / 2, cy + h / 2}, black, {1, 1}});
            m_vertices.push_back({{cx - w / 2, cy + h / 2}, black, {0, 1}});
            for (int index : {0, 1, 2, 0, 2, 3})
                m_indices.push_back(base + index);
        }
    if (!m_vertices.empty())
        renderer.drawTriangles(nullptr,
                               m_vertices.data(),
                               static_cast<int>(m_vertices.size()),
                               m_indices.data(),
                               static_cast<int>(m_indices.size()));
}

} // namespace engine
