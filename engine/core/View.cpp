/*
 * Works out one scale per axis and a centred viewport from the frame size, the requested design
 * size and the policy, and converts points with them. The setters and the sized constructor go
 * through updateDesignResolution(), so the derived values follow each accepted change.
 */
#include "engine/core/View.h"

#include <algorithm>

namespace engine
{

View::View(float frameWidth, float frameHeight)
    : m_frameSize{frameWidth, frameHeight}
    , m_designSize{frameWidth, frameHeight}
    , m_requestedDesignSize{frameWidth, frameHeight}
{
    updateDesignResolution();
}

void View::setFrameSize(float width, float height)
{
    m_frameSize = {width, height};
    updateDesignResolution();
}

void View::setDesignResolutionSize(float width, float height, ResolutionPolicy policy)
{
    if (width <= 0.f || height <= 0.f)
        return;
    m_requestedDesignSize = {width, height};
    m_policy = policy;
    updateDesignResolution();
}

void View::updateDesignResolution()
{
    // Starts again from the requested size, so that an axis adapted by FIXED_* for one frame does
    // not carry into the next.
    m_designSize = m_requestedDesignSize;
    // An empty frame gets scale 1, since the conversions divide by the scale.
    if (m_frameSize.width <= 0.f || m_frameSize.height <= 0.f)
    {
        m_scaleX = m_scaleY = 1.f;
        m_viewport = Rect(0, 0, m_designSize.width, m_designSize.height);
        return;
    }
    float scaleX = m_frameSize.width / m_designSize.width;
    float scaleY = m_frameSize.height / m_designSize.height;
    switch (m_policy)
    {
    case ResolutionPolicy::EXACT_FIT:
        break;
    case ResolutionPolicy::NO_BORDER:
        scaleX = scaleY = std::max(scaleX, scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        scaleX = scaleY = std::min(scaleX, scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        scaleX = scaleY;
        m_designSize.width = m_frameSize.width / scaleX;
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        scaleY = scaleX;
        m_designSize.height = m_frameSize.height / scaleY;
        break;
    }
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    const float width = m_designSize.width * scaleX;
    const float height = m_designSize.height * scaleY;
    m_viewport = Rect((m_frameSize.width - width) / 2, (m_frameSize.height - height) / 2, width, height);
}

Size View::getVisibleSize() const
{
    // A design of 400x300 on a frame of 800x300 gets scale 2 and a viewport at y -150, so 75
    // points are cut at the bottom and the visible size is 400x150.
    if (m_policy == ResolutionPolicy::NO_BORDER)
        return {m_frameSize.width / m_scaleX, m_frameSize.height / m_scaleY};
    return m_designSize;
}

Vec2 View::getVisibleOrigin() const
{
    if (m_policy == ResolutionPolicy::NO_BORDER)
        return {-m_viewport.origin.x / m_scaleX, -m_viewport.origin.y / m_scaleY};
    return {};
}

Vec2 View::convertScreenToDesign(Vec2 screenPixel) const
{
    // Flips y as well: with the numbers from getVisibleSize(), the top-left pixel (0, 0) becomes
    // (0, 225), the upper edge of the visible part.
    return {(screenPixel.x - m_viewport.origin.x) / m_scaleX,
            (m_frameSize.height - screenPixel.y - m_viewport.origin.y) / m_scaleY};
}

Vec2 View::convertDesignToScreen(Vec2 designPoint) const
{
    return {designPoint.x * m_scaleX + m_viewport.origin.x,
            m_frameSize.height - (designPoint.y * m_scaleY + m_viewport.origin.y)};
}

} // namespace engine
