/*
 * Turns frame time into progress: step() works out how far the run has come and hands that to the
 * subclass's update(). Intervals sum the time since startWithTarget() and divide it by the
 * duration, while instants go straight to 1.
 */
#include "engine/actions/Action.h"

#include <algorithm>

namespace engine
{

void Action::startWithTarget(Node* target)
{
    m_target = target;
}

void Action::stop()
{
    m_target = nullptr;
}

bool Action::isDone() const
{
    return true;
}

bool ActionInterval::initWithDuration(float duration)
{
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (!(duration >= 0.f))
        return false;
    m_duration = duration;
    return true;
}

double ActionInterval::timeAt(float progress) const
{
    return progress >= 1.f ? static_cast<double>(m_duration) : progress * static_cast<double>(m_duration);
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_elapsed = 0.0;
}

void ActionInterval::step(float dt)
{
    m_elapsed += std::max(0.f, dt);
    float progress = 1.f;
    if (m_duration > 0.f && m_elapsed + kActionTimeEpsilon < m_duration)
        progress = static_cast<float>(m_elapsed / m_duration);
    update(progress);
}

bool ActionInterval::isDone() const
{
    return m_elapsed + kActionTimeEpsilon >= m_duration;
}

void ActionInstant::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_done = false;
}

void ActionInstant::step(float /*dt*/)
{
    // Set before update(), so a callback that restarts this action leaves it not done.
    m_done = true;
    update(1.f);
}

} // namespace engine
