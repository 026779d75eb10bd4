/*
 * Moves a node's orbit rotation and viewing distance linearly from start values by given deltas.
 * The start values come from create, not from the node, so whatever rotation the node had is
 * replaced when the action starts.
 */
#include "engine/actions/OrbitCamera.h"

#include "engine/actions/ActionFactory.h"
#include "engine/scene/Node.h"

#include <algorithm>

namespace engine
{

namespace
{

// Below this the eye would sit on the node's plane.
constexpr float kMinimumRadius = 0.01f;

// Takes a change, not an end value: from 270 with delta 90, progress 0.5 gives 315 and progress 1
// gives 360.
float lerp(float from, float delta, float progress)
{
    return progress == 1.f ? from + delta : from + delta * progress;
}

} // namespace

OrbitCamera* OrbitCamera::create(float duration,
                                 float radius,
                                 float deltaRadius,
                                 float angleZ,
                                 float deltaAngleZ,
                                 float angleX,
                                 float deltaAngleX)
{
    auto* action = new OrbitCamera();
    action->m_radius = radius;
    action->m_deltaRadius = deltaRadius;
    action->m_angleZ = angleZ;
    action->m_deltaAngleZ = deltaAngleZ;
    action->m_angleX = angleX;
    action->m_deltaAngleX = deltaAngleX;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

OrbitCamera* OrbitCamera::clone() const
{
    return create(m_duration, m_radius, m_deltaRadius, m_angleZ, m_deltaAngleZ, m_angleX, m_deltaAngleX);
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Applies the starting pose at once; otherwise the node would keep its old rotation until the
    // first step.
    update(0.f);
}

void OrbitCamera::update(float progress)
{
    if (!m_target)
        return;
    // A radius of 1 with delta -1 would reach 0 at the end; the clamp holds it at 0.01.
    const float radius = std::max(kMinimumRadius, lerp(m_radius, m_deltaRadius, progress));
    m_target->setOrbitRotation(lerp(m_angleZ, m_deltaAngleZ, progress),
                               lerp(m_angleX, m_deltaAngleX, progress),
                               Node::kDefaultEyeDistance * radius);
}

} // namespace engine
