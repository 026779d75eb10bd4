#include "engine/actions/ActionProgress.h"

#include "engine/scene/Node.h"

namespace engine
{

namespace
{

template <typename T> T* finish(T* action, bool ok)
{
    if (!ok)
    {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

float lerp(float from, float to, float progress)
{
    return progress == 1.f ? to : from + (to - from) * progress;
}

} // namespace

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    auto* action = new ProgressFromTo();
    action->m_from = fromPercentage;
    action->m_to = toPercentage;
    return finish(action, action->initWithDuration(duration));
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
    if (m_target && m_progressTarget)
        m_progressTarget->setPercentage(lerp(m_from, m_to, progress));
}

ProgressTo* ProgressTo::create(float duration, float toPercentage)
{
    auto* action = new ProgressTo();
    action->m_to = toPercentage;
    return finish(action, action->initWithDuration(duration));
}

ProgressTo* ProgressTo::clone() const
{
    return create(m_duration, m_to);
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_progressTarget = dynamic_cast<ProgressTarget*>(target);
    m_from = m_progressTarget ? m_progressTarget->getPercentage() : 0.f;
}

void ProgressTo::update(float progress)
{
    if (m_target && m_progressTarget)
        m_progressTarget->setPercentage(lerp(m_from, m_to, progress));
}

} // namespace engine
