#pragma once

#include "engine/base/Geometry.h"

namespace engine
{

// How the design resolution is fitted to the frame.
enum class ResolutionPolicy
{
    EXACT_FIT,    // stretch each axis to the frame (distorts)
    NO_BORDER,    // uniform scale to cover the frame; one axis is cropped
    SHOW_ALL,     // uniform scale to fit inside the frame; bars on one axis
    FIXED_HEIGHT, // design height kept, design width follows the frame's aspect
    FIXED_WIDTH,  // design width kept, design height follows the frame's aspect
};

// The window (or offscreen surface) in pixels and how design points map onto it. Screen pixels
// have y growing downwards from the top-left; design points have y growing upwards from the
// bottom-left of the design rectangle.
//
// Under NO_BORDER the design rectangle is scaled uniformly until it covers the frame and centred,
// so part of it falls outside: the visible rectangle (origin and size, in design points) is the
// part on screen, and layouts anchor to it.
class View
{
public:
    View() = default;
    View(float frameWidth, float frameHeight);
    virtual ~View() = default;

    void setFrameSize(float width, float height);
    [[nodiscard]] Size getFrameSize() const { return m_frameSize; }

    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    [[nodiscard]] Size getDesignResolutionSize() const { return m_designSize; }
    [[nodiscard]] ResolutionPolicy getResolutionPolicy() const { return m_policy; }

    [[nodiscard]] Size getVisibleSize() const;
    [[nodiscard]] Vec2 getVisibleOrigin() const;
    [[nodiscard]] Rect getVisibleRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }

    // Pixels per design point on each axis.
    [[nodiscard]] float getScaleX() const { return m_scaleX; }
    [[nodiscard]] float getScaleY() const { return m_scaleY; }
    // Where the design rectangle lies on the frame, in pixels from the frame's bottom-left (it may
    // extend past the frame).
    [[nodiscard]] Rect getViewportRect() const { return m_viewport; }

    [[nodiscard]] Vec2 convertScreenToDesign(Vec2 screenPixel) const;
    [[nodiscard]] Vec2 convertDesignToScreen(Vec2 designPoint) const;

private:
    void updateDesignResolution();

    Size m_frameSize{480, 320};
    Size m_designSize{480, 320};
    Size m_requestedDesignSize{480, 320}; // before a FIXED_* policy adapts one axis to the frame
    ResolutionPolicy m_policy = ResolutionPolicy::EXACT_FIT;
    float m_scaleX = 1.f;
    float m_scaleY = 1.f;
    Rect m_viewport{0, 0, 480, 320};
};

} // namespace engine
