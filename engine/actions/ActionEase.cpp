/*
 * Runs a wrapped interval action along an elastic curve. The wrapper keeps its own clock and never
 * steps the inner action: it bends its own progress and passes the result to the inner update().
 * Starting and stopping are forwarded, so the inner action reads its start state and lets go of
 * the node together with the wrapper.
 */
#include "engine/actions/ActionEase.h"

#include "engine/actions/ActionFactory.h"

#include <cmath>

namespace engine
{

namespace
{

constexpr float kTwoPi = 6.28318530717958647692f;

} // namespace

// Exponentially decaying (Out) or growing (In) sine: the classic elastic curves, with the period a
// fraction of the duration and the phase shifted so the curve meets 0 and 1 at the ends.
float easeElasticIn(float t, float period)
{
    if (t <= 0.f || t >= 1.f)
        return t <= 0.f ? 0.f : 1.f;
    // A quarter period puts the sine at -1 when u is 0, so the negated product arrives at 1.
    const float shift = period / 4.f;
    const float u = t - 1.f;
    return -std::pow(2.f, 10.f * u) * std::sin((u - shift) * kTwoPi / period);
}

float easeElasticOut(float t, float period)
{
    if (t <= 0.f || t >= 1.f)
        return t <= 0.f ? 0.f : 1.f;
    // With period 0.3 the shift is 0.075; at t = 0.15 the sine peaks and the result is about 1 +
    // 0.354.
    const float shift = period / 4.f;
    return std::pow(2.f, -10.f * t) * std::sin((t - shift) * kTwoPi / period) + 1.f;
}

ActionEase::~ActionEase()
{
    if (m_inner)
        m_inner->release();
}

bool ActionEase::initWithAction(ActionInterval* action)
{
    if (!action || !initWithDuration(action->getDuration()))
        return false;
    // Retained only after the checks, so a failed init leaves the destructor nothing to release.
    action->retain();
    m_inner = action;
    return true;
}

void ActionEase::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void ActionEase::stop()
{
    if (m_target)
        m_inner->stop();
    ActionInterval::stop();
}

EaseElasticIn* EaseElasticIn::create(ActionInterval* action, float period)
{
    auto* ease = new EaseElasticIn();
    // Zero, negative and NaN periods fall back to the default, since the curve divides by the
    // period.
    ease->m_period = period > 0.f ? period : kDefaultPeriod;
    return detail::finishCreate(ease, ease->initWithAction(action));
}

EaseElasticIn* EaseElasticIn::clone() const
{
    return create(m_inner->clone(), m_period);
}

void EaseElasticIn::update(float progress)
{
    if (m_target)
        m_inner->update(easeElasticIn(progress, m_period));
}

EaseElasticOut* EaseElasticOut::create(ActionInterval* action, float period)
{
    auto* ease = new EaseElasticOut();
    ease->m_period = period > 0.f ? period : kDefaultPeriod;
    return detail::finishCreate(ease, ease->initWithAction(action));
}

EaseElasticOut* EaseElasticOut::clone() const
{
    return create(m_inner->clone(), m_period);
}

void EaseElasticOut::update(float progress)
{
    if (m_target)
        m_inner->update(easeElasticOut(progress, m_period));
}

} // namespace engine
