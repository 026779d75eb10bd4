#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

#include <cstdint>
#include <vector>

namespace engine
{

// A scene that stands in for two: it draws the outgoing scene and then the incoming one over
// `duration` seconds, after which the Director replaces it by the incoming scene. Pass it to
// pushScene or replaceScene in place of the incoming scene. Touches are ignored while it runs.
class TransitionScene : public Scene
{
public:
    ~TransitionScene() override;

    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    void visit(Renderer& renderer, const Mat3& parentToWorld) override;

    [[nodiscard]] Scene* getInScene() const { return m_inScene.get(); }
    [[nodiscard]] Scene* getOutScene() const { return m_outScene.get(); }
    [[nodiscard]] float getDuration() const { return m_duration; }
    // 0 at the start, 1 when done.
    [[nodiscard]] float getProgress() const;
    // Whether the incoming scene is the one drawn (after the midpoint for the fades).
    [[nodiscard]] bool isShowingInScene() const { return m_showingIn; }

    [[nodiscard]] const char* getTypeName() const override { return "TransitionScene"; }

protected:
    TransitionScene() = default;
    // Takes the running scene as the outgoing one. False when `scene` is null.
    bool initWithDuration(float duration, Scene* scene);
    // Called each frame with the progress; sets which scene shows and what is drawn over it.
    virtual void updateTransition(float progress);
    // The overlay drawn over the shown scene; nothing by default.
    virtual void drawOverlay(Renderer& renderer);

    void setShowingInScene(bool showingIn) { m_showingIn = showingIn; }

private:
    void tick(float dt);
    void finish();

    RefPtr<Scene> m_inScene;
    RefPtr<Scene> m_outScene;
    float m_duration = 0.f;
    double m_elapsed = 0.0;
    bool m_showingIn = false;
    bool m_finished = false;
    bool m_cleanupOutScene = false; // replace and pop clean the outgoing scene up; push keeps it
};

// Fades the outgoing scene to a solid colour in the first half, then from the colour to the
// incoming scene in the second half.
class TransitionFade final : public TransitionScene
{
public:
    static TransitionFade* create(float duration, Scene* scene, Color3B color = Color3B::BLACK);

    [[nodiscard]] const char* getTypeName() const override { return "TransitionFade"; }
    // The colour's current opacity (0..255).
    [[nodiscard]] std::uint8_t getOverlayOpacity() const { return m_overlayOpacity; }

protected:
    void updateTransition(float progress) override;
    void drawOverlay(Renderer& renderer) override;

private:
    TransitionFade() = default;

    Color3B m_color = Color3B::BLACK;
    std::uint8_t m_overlayOpacity = 0;
};

// A tiled fade that runs from the bottom-left corner: in the first half, black tiles grow over the
// outgoing scene one diagonal after the other starting at the bottom-left, until it is covered;
// in the second half they shrink away in the same order, uncovering the incoming scene.
class TransitionFadeBL final : public TransitionScene
{
public:
    static constexpr int kColumns = 12;
    static constexpr int kRows = 8;

    static TransitionFadeBL* create(float duration, Scene* scene);

    [[nodiscard]] const char* getTypeName() const override { return "TransitionFadeBL"; }
    // How much of tile (column, row) is covered, 0..1; column 0, row 0 is the bottom-left tile.
    [[nodiscard]] float getTileCoverage(int column, int row) const;

protected:
    void updateTransition(float progress) override;
    void drawOverlay(Renderer& renderer) override;

private:
    TransitionFadeBL() = default;

    float m_progress = 0.f;
    std::vector<Vertex> m_vertices; // reused from frame to frame
    std::vector<int> m_indices;
};

} // namespace engine
