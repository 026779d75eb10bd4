#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace engine
{

class ActionManager;
struct FrameFingerprintEntry;
struct UnchangedLayers;
class EventDispatcher;
class Pollable;
class Renderer;
class Scene;
class Scheduler;
class View;

// The one object that runs the game: the scene stack, the main loop, and the services every node
// reaches (scheduler, action manager, event dispatcher, view).
//
// Scene changes requested with run/push/replace/pop take effect at the next frame, after the
// scheduler and actions have ticked, so a button handler can change scene safely. With a
// transition, the order is: outgoing onExitTransitionDidStart, incoming onEnter, (transition runs,
// touches are ignored), outgoing onExit, incoming onEnterTransitionDidFinish, and the outgoing scene
// is released (when it leaves the stack). Without one: outgoing onExitTransitionDidStart and onExit,
// then incoming onEnter and onEnterTransitionDidFinish.
class Director final
{
public:
    static Director* getInstance();
    // Ends the run and destroys the instance with every scene, listener, callback and action; the
    // next getInstance() starts from a clean state. For shutdown and test teardown.
    static void destroyInstance();
    // The instance if one exists, without creating it (for destructors that may run after it).
    [[nodiscard]] static Director* peekInstance();

    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    // ---- Scene stack -------------------------------------------------------------------------
    // The first scene; the stack must be empty. The scene (or the transition's) is retained.
    void runWithScene(Scene* scene);
    // Suspends the running scene (it stays on the stack, exits but is not cleaned up).
    void pushScene(Scene* scene);
    // Replaces the top of the stack; the old scene is cleaned up and released.
    void replaceScene(Scene* scene);
    // Removes the top scene; the one below returns. Popping the last scene ends the run.
    void popScene();
    // What a back key or back button does: removes the top scene like popScene(), but never the
    // last one, so going back can never end the run (two backs in one frame find the scene below
    // already on its way, and leave it). Returns whether a scene was popped.
    bool popSceneForBack();
    // Pops everything above the bottom scene.
    void popToRootScene();
    // Exits and releases every scene, and leaves the Director without a running scene.
    void end();

    [[nodiscard]] Scene* getRunningScene() const { return m_runningScene.get(); }
    [[nodiscard]] std::size_t getSceneCount() const { return m_sceneStack.size(); }
    // Whether a transition is the running scene.
    [[nodiscard]] bool isInTransition() const;

    // ---- Main loop ---------------------------------------------------------------------------
    // One frame: poll every Pollable, tick the scheduler then the actions with `dt`, apply a pending
    // scene change, draw the running scene if a renderer is set, then drain the autorelease pool.
    // While the animation is stopped, the frame does nothing. The same as tick, drawScene and
    // endFrame in a row.
    void mainLoop(float dt);
    // Draws the running scene into the renderer, if any (the host may call it to redraw a frame).
    void drawScene();

    // ---- Frames drawn only when something changed -----------------------------------------------
    // A host that keeps an idle screen cheap runs its frames in three parts, draws only when the
    // frame changed, and between frames waits for input up to secondsUntilNextFrame():
    //
    //     director.tick(dt);
    //     if (director.frameChanged()) { /* begin the frame */ director.drawScene(); /* present */ }
    //     director.endFrame();
    //     waitForInput(director.secondsUntilNextFrame());
    //
    // dt stays the time since the previous tick, however long the wait was. A host that keeps the
    // previous frame's pixels may redraw and present only changedArea().
    //
    // The first half of mainLoop: polls, scheduler, actions and a pending scene change.
    void tick(float dt);
    // Whether drawing the running scene now would give another frame than the one drawScene last
    // drew into this renderer: a scene, a move, a fade, a label's text, a touch's pressed look, a
    // scheduled update that changed anything, or setNeedsRedraw(). Walks the scene without drawing
    // (texts the frame shows are rasterised on the way, for the draw that follows). True without a
    // renderer's previous frame to compare with.
    [[nodiscard]] bool frameChanged();
    // After frameChanged() was true: the world rectangle outside which the new frame is the same as
    // the one drawn before (everything it drew there before and will draw now), or nullopt when the
    // whole frame must be drawn.
    [[nodiscard]] std::optional<Rect> changedArea() const { return m_changedArea; }
    // With changedArea(): the draws the new frame begins with that are those the one before began
    // with (under a turning glow, the background), and how many it ends with that are the same too
    // (what lies on the glow), for a renderer that keeps what they give.
    [[nodiscard]] UnchangedLayers unchangedLayers() const;
    // What the frame shows changed outside the scene (the window was resized or uncovered): the
    // next frameChanged() is true.
    void setNeedsRedraw() { m_drawnKnown = false; }
    // The end of mainLoop: drains the autorelease pool and counts the frame.
    void endFrame();
    // How long the host may wait for input before the next tick has anything to do: 0 while
    // something moves every frame (an action, a per-frame update, a transition, a scene change, a
    // service with work in flight), else the time to the next scheduled call or stepped action,
    // infinity when nothing is due at all.
    [[nodiscard]] double secondsUntilNextFrame() const;

    void startAnimation();
    void stopAnimation();
    [[nodiscard]] bool isAnimating() const { return m_animating; }
    void setAnimationInterval(double seconds);
    [[nodiscard]] double getAnimationInterval() const { return m_animationInterval; }
    void setDisplayStats(bool display) { m_displayStats = display; }
    [[nodiscard]] bool isDisplayStats() const { return m_displayStats; }
    [[nodiscard]] unsigned getTotalFrames() const { return m_totalFrames; }

    // Not owned; null draws nothing (headless).
    void setRenderer(Renderer* renderer) { m_renderer = renderer; }
    [[nodiscard]] Renderer* getRenderer() const { return m_renderer; }

    // Not owned; must stay alive until removed. Polled once per frame in registration order.
    void addPollable(Pollable* pollable);
    void removePollable(Pollable* pollable);

    // ---- Screen ------------------------------------------------------------------------------
    void setView(std::unique_ptr<View> view);
    // Never null: a default view (480 x 320 frame and design) until a host sets one.
    [[nodiscard]] View* getView() const { return m_view.get(); }
    // The design resolution size.
    [[nodiscard]] Size getWinSize() const;
    [[nodiscard]] Size getVisibleSize() const;
    [[nodiscard]] Vec2 getVisibleOrigin() const;
    // Pixels of the loaded art per design point (sprites divide their pixel size by it).
    void setContentScaleFactor(float factor);
    [[nodiscard]] float getContentScaleFactor() const { return m_contentScaleFactor; }

    // ---- Services ----------------------------------------------------------------------------
    [[nodiscard]] Scheduler* getScheduler() const { return m_scheduler.get(); }
    [[nodiscard]] ActionManager* getActionManager() const { return m_actionManager.get(); }
    [[nodiscard]] EventDispatcher* getEventDispatcher() const { return m_eventDispatcher.get(); }

    // For TransitionScene: true when the scene being left must be cleaned up (replace, pop).
    [[nodiscard]] bool isSendCleanupToScene() const { return m_sendCleanupToScene; }

private:
    Director();
    ~Director();

    void setNextScene();
    void teardownScenes();

    std::vector<RefPtr<Scene>> m_sceneStack;
    RefPtr<Scene> m_runningScene; // held apart from the stack: a popped scene lives until it has exited
    RefPtr<Scene> m_nextScene;
    bool m_sendCleanupToScene = false;
    bool m_ending = false;
    // A scene took over this frame: at its end the pictures no scene holds any more are let go.
    bool m_sceneChanged = false;

    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<ActionManager> m_actionManager;
    std::unique_ptr<EventDispatcher> m_eventDispatcher;
    std::unique_ptr<View> m_view;
    Renderer* m_renderer = nullptr;     // non-owning
    std::vector<Pollable*> m_pollables; // non-owning

    float m_contentScaleFactor = 1.f;
    double m_animationInterval = 1.0 / 60.0;
    bool m_animating = true;
    bool m_displayStats = false;
    unsigned m_totalFrames = 0;
    // The fingerprint of the frame drawScene last drew into m_renderer, when known; frameChanged()
    // leaves the one it took for the draw that follows.
    std::vector<FrameFingerprintEntry> m_drawnFingerprint;
    bool m_drawnKnown = false;
    std::vector<FrameFingerprintEntry> m_takenFingerprint;
    bool m_takenValid = false;
    std::optional<Rect> m_changedArea;
    // Entries of m_takenFingerprint, then of the drawn one, unchanged before and after the changes.
    std::size_t m_unchangedEntries = 0;
    std::size_t m_unchangedTrailing = 0;
};

} // namespace engine
