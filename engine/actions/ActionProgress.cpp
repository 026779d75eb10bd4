/*
 * Animates the percentage of a node that implements ProgressTarget, between two fixed values or
 * from wherever the node stands at the start. The start looks up that interface on the target once
 * and keeps the pointer; each update then writes a value between m_from and m_to through it.
 */
#include "engine/actions/ActionProgress.h"

#include "engine/actions/ActionFactory.h"
#include "engine/scene/Node.h"

namespace engine
{

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    auto* action = new ProgressFromTo();
    action->m_from = fromPercentage;
    action->m_to = toPercentage;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

ProgressFromTo* ProgressFromTo::clone() const
{
    return create(m_duration, m_from, m_to);
}

void ProgressFromTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_progressTarget = dynamic_cast<ProgressTarget*>(target);
}

void ProgressFromTo::update(float progress)
{
    // The second test covers nodes without the interface, for which the cast at the start gave
    // null.
    if (m_target && m_progressTarget)
        m_progressTarget->setPercentage(detail::lerpExact(m_from, m_to, progress));
}

ProgressTo* ProgressTo::create(float duration, float toPercentage)
{
    auto* action = new ProgressTo();
    action->m_to = toPercentage;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

ProgressTo* ProgressTo::clone() const
{
    return create(m_duration, m_to);
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_progressTarget = dynamic_cast<ProgressTarget*>(target);
    // Read at each start, so the same action run again begins from the percentage of that moment,
    // and clone() has no need to pass it on.
    m_from = m_progressTarget ? m_progressTarget->getPercentage() : 0.f;
}

void ProgressTo::update(float progress)
{
    if (m_target && m_progressTarget)
        m_progressTarget->setPercentage(detail::lerpExact(m_from, m_to, progress));
}

} // namespace engine
