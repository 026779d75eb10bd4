/*
 * Changes a node's position, scale, rotation or opacity over time, and combines such actions in
 * order, side by side or repeatedly. The simple actions record the node's state when they start
 * and compute each new state from that record and the progress, not from the previous frame, so
 * rounding does not build up. Sequence, Spawn and Repeat turn their progress back into seconds and
 * drive their children through start, update and stop; RepeatForever has no end and steps its
 * child instead. A child's update may run a callback that stops the container, so containers go on
 * only while m_target is still set.
 */
#include "engine/actions/ActionInterval.h"

#include "engine/actions/ActionFactory.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>

namespace engine
{

namespace
{

// The copies come back autoreleased and the vector does not own them. The create() they are passed
// to must retain them before the pool drains.
std::vector<FiniteTimeAction*> cloneAll(const std::vector<FiniteTimeAction*>& actions)
{
    std::vector<FiniteTimeAction*> copies;
    copies.reserve(actions.size());
    for (const FiniteTimeAction* action : actions)
        copies.push_back(action->clone());
    return copies;
}

// Runs before a container is allocated or any child retained, so a null entry makes create()
// return null with nothing to undo.
bool allPresent(const std::vector<FiniteTimeAction*>& actions)
{
    return std::all_of(
        actions.begin(), actions.end(), [](const FiniteTimeAction* a) { return a != nullptr; });
}

} // namespace

// ---- MoveTo / MoveBy -----------------------------------------------------------------------------

MoveTo* MoveTo::create(float duration, Vec2 position)
{
    auto* action = new MoveTo();
    action->m_end = position;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

MoveTo* MoveTo::clone() const
{
    return create(m_duration, m_end);
}

void MoveTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Read at start, not at creation: in a sequence the node is wherever the action before it left
    // it.
    m_start = target->getPosition();
}

void MoveTo::update(float progress)
{
    if (m_target)
        m_target->setPosition(detail::lerpExact(m_start.x, m_end.x, progress),
                              detail::lerpExact(m_start.y, m_end.y, progress));
}

MoveBy* MoveBy::create(float duration, Vec2 delta)
{
    auto* action = new MoveBy();
    action->m_delta = delta;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

MoveBy* MoveBy::clone() const
{
    return create(m_duration, m_delta);
}

// The end is worked out again on every start, so a repeated MoveBy travels on: with a delta of 10
// from x = 5 the first run ends at 15 and the next at 25. This is also why clone() passes m_delta,
// not m_end.
void MoveBy::startWithTarget(Node* target)
{
    MoveTo::startWithTarget(target);
    m_end = m_start + m_delta;
}

// ---- ScaleTo -------------------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale)
{
    return create(duration, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY)
{
    auto* action = new ScaleTo();
    action->m_endX = scaleX;
    action->m_endY = scaleY;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

ScaleTo* ScaleTo::clone() const
{
    return create(m_duration, m_endX, m_endY);
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_startX = target->getScaleX();
    m_startY = target->getScaleY();
}

void ScaleTo::update(float progress)
{
    if (m_target)
        m_target->setScale(detail::lerpExact(m_startX, m_endX, progress),
                           detail::lerpExact(m_startY, m_endY, progress));
}

// ---- RotateBy ------------------------------------------------------------------------------------

RotateBy* RotateBy::create(float duration, float deltaDegrees)
{
    auto* action = new RotateBy();
    action->m_delta = deltaDegrees;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

RotateBy* RotateBy::clone() const
{
    return create(m_duration, m_delta);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_start = target->getRotation();
}

// Needs no lerpExact: at progress 1 the product is exactly m_delta, so the last frame sets m_start
// + m_delta.
void RotateBy::update(float progress)
{
    if (m_target)
        m_target->setRotation(m_start + m_delta * progress);
}

// ---- Fades ---------------------------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, std::uint8_t opacity)
{
    auto* action = new FadeTo();
    action->m_end = opacity;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

FadeTo* FadeTo::clone() const
{
    return create(m_duration, m_end);
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_start = target->getOpacity();
}

void FadeTo::update(float progress)
{
    if (!m_target)
        return;
    const float value = detail::lerpExact(static_cast<float>(m_start), static_cast<float>(m_end), progress);
    // Eased progress may overshoot: from 0 to 255 at progress 1.2 the value is 306, which the
    // clamp holds at 255. A bare cast to eight bits would wrap it to 50 and the node would
    // flicker.
    m_target->setOpacity(static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)));
}

FadeIn* FadeIn::create(float duration)
{
    auto* action = new FadeIn();
    action->m_end = 255;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

// The target opacity is not passed on, because create() sets it to 255 again.
FadeIn* FadeIn::clone() const
{
    return create(m_duration);
}

FadeOut* FadeOut::create(float duration)
{
    auto* action = new FadeOut();
    action->m_end = 0;
    return detail::finishCreate(action, action->initWithDuration(duration));
}

FadeOut* FadeOut::clone() const
{
    return create(m_duration);
}

// ---- DelayTime -----------------------------------------------------------------------------------

DelayTime* DelayTime::create(float duration)
{
    auto* action = new DelayTime();
    return detail::finishCreate(action, action->initWithDuration(duration));
}

DelayTime* DelayTime::clone() const
{
    return create(m_duration);
}

// Changes nothing on the node; the action exists for its duration, which holds back whatever
// follows it in a sequence.
void DelayTime::update(float /*progress*/)
{
}

// ---- Sequence ------------------------------------------------------------------------------------

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions)
{
    if (!allPresent(actions))
        return nullptr;
    auto* sequence = new Sequence();
    double total = 0.0;
    for (FiniteTimeAction* action : actions)
    {
        action->retain();
        sequence->m_actions.push_back(action);
        // Entry i is the sum of the durations before action i: lengths 0.5 and 0.25 give starts 0
        // and 0.5 and a total of 0.75. These are fixed here, so a child's duration must not change
        // afterwards.
        sequence->m_starts.push_back(total);
        total += action->getDuration();
    }
    return detail::finishCreate(sequence, sequence->initWithDuration(static_cast<float>(total)));
}

// Also gives back the children when initialisation fails, since finishCreate then deletes the
// sequence after they were retained.
Sequence::~Sequence()
{
    for (FiniteTimeAction* action : m_actions)
        action->release();
}

Sequence* Sequence::clone() const
{
    return create(cloneAll(m_actions));
}

// No child starts here. Each is started by update() when its turn comes, so that it records the
// state the earlier ones left.
void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_next = 0;
    m_currentStarted = false;
}

void Sequence::stop()
{
    // Only the running child needs stopping: those before it were stopped as they ended, those
    // after it never started. This must come before the base stop(), which clears the target this
    // check relies on.
    if (m_target && m_currentStarted && m_next < m_actions.size())
        m_actions[m_next]->stop();
    m_currentStarted = false;
    ActionInterval::stop();
}

// One call may finish several children, so a long frame skips none. With lengths 0.5 and 0.25, a
// jump to 0.6 s gives the first update(1) and stop(), then starts the second and updates it to
// (0.6 - 0.5) / 0.25 = 0.4.
void Sequence::update(float progress)
{
    const double now = timeAt(progress);
    while (m_target && m_next < m_actions.size())
    {
        FiniteTimeAction* action = m_actions[m_next];
        const double start = m_starts[m_next];
        const double duration = action->getDuration();
        if (!m_currentStarted)
        {
            if (progress < 1.f && now + kActionTimeEpsilon < start)
                return; // an eased progress that went back before this action
            action->startWithTarget(m_target);
            m_currentStarted = true;
        }
        // Progress 1 ends every remaining child, whatever rounding did to the summed starts. A
        // zero-length child ends in the pass that starts it, so the division below never sees a
        // zero duration.
        const bool ends = progress >= 1.f || now + kActionTimeEpsilon >= start + duration;
        if (!ends)
        {
            action->update(static_cast<float>((now - start) / duration));
            return;
        }
        action->update(1.f);
        // A callback may have stopped this sequence: then the actions after it do not run.
        if (!m_target)
            return;
        action->stop();
        m_currentStarted = false;
        ++m_next;
    }
}

// ---- Spawn ---------------------------------------------------------------------------------------

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions)
{
    if (!allPresent(actions))
        return nullptr;
    auto* spawn = new Spawn();
    float longest = 0.f;
    for (FiniteTimeAction* action : actions)
    {
        action->retain();
        spawn->m_actions.push_back(action);
        longest = std::max(longest, action->getDuration());
    }
    // One flag per child, at the same index as m_actions.
    spawn->m_finished.assign(actions.size(), false);
    return detail::finishCreate(spawn, spawn->initWithDuration(longest));
}

Spawn::~Spawn()
{
    for (FiniteTimeAction* action : m_actions)
        action->release();
}

Spawn* Spawn::clone() const
{
    return create(cloneAll(m_actions));
}

// Unlike in a sequence, all children start together and record the same node state, before any of
// them changes it through update().
void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    for (std::size_t i = 0; i < m_actions.size(); ++i)
    {
        m_finished[i] = false;
        m_actions[i]->startWithTarget(target);
    }
}

void Spawn::stop()
{
    if (m_target)
        for (std::size_t i = 0; i < m_actions.size(); ++i)
            if (!m_finished[i])
            {
                // Marked before the call, so that a stop() arriving again from inside the child's
                // stop() does not stop it twice.
                m_finished[i] = true;
                m_actions[i]->stop();
            }
    ActionInterval::stop();
}

void Spawn::update(float progress)
{
    const double now = timeAt(progress);
    for (std::size_t i = 0; i < m_actions.size() && m_target; ++i)
    {
        if (m_finished[i])
            continue;
        FiniteTimeAction* action = m_actions[i];
        const double duration = action->getDuration();
        // Each child runs on its own clock: with lengths 0.5 and 1, at 0.5 s the first ends while
        // the second is at 0.5. Shorter children are then left alone until the spawn ends.
        if (progress >= 1.f || now + kActionTimeEpsilon >= duration)
        {
            action->update(1.f);
            // If the callback stopped this spawn, its stop() has already stopped this child too,
            // as it was not yet marked finished.
            if (!m_target)
                return;
            m_finished[i] = true;
            action->stop();
        }
        else
        {
            action->update(static_cast<float>(now / duration));
        }
    }
}

// ---- Repeat --------------------------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times)
{
    if (!action || times == 0)
        return nullptr;
    auto* repeat = new Repeat();
    action->retain();
    repeat->m_inner = action;
    repeat->m_times = times;
    return detail::finishCreate(repeat,
                                repeat->initWithDuration(action->getDuration() * static_cast<float>(times)));
}

Repeat::~Repeat()
{
    if (m_inner)
        m_inner->release();
}

Repeat* Repeat::clone() const
{
    return create(m_inner->clone(), m_times);
}

void Repeat::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_completed = 0;
    m_innerRunning = false;
}

void Repeat::stop()
{
    if (m_target && m_innerRunning)
        m_inner->stop();
    m_innerRunning = false;
    ActionInterval::stop();
}

// Catches up on whole rounds first, giving each its own start, update(1) and stop(), so callbacks
// inside run once per round. With a 0.5 s action, at 1.2 s two rounds are complete and the third,
// begun at 1.0, is updated to 0.2 / 0.5 = 0.4.
void Repeat::update(float progress)
{
    const double now = timeAt(progress);
    const double length = m_inner->getDuration();
    while (m_target && m_completed < m_times)
    {
        if (!m_innerRunning)
        {
            m_inner->startWithTarget(m_target);
            m_innerRunning = true;
        }
        const double start = m_completed * length;
        if (progress < 1.f && now + kActionTimeEpsilon < start + length)
        {
            // Eased progress can fall back before this round began; completed rounds are not
            // undone, so the inner action is held at its start.
            m_inner->update(static_cast<float>(std::max(0.0, now - start) / length));
            return;
        }
        m_inner->update(1.f);
        if (!m_target)
            return;
        m_inner->stop();
        m_innerRunning = false;
        ++m_completed;
    }
}

// ---- RepeatForever -------------------------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    if (!action)
        return nullptr;
    auto* repeat = new RepeatForever();
    action->retain();
    repeat->m_inner = action;
    // There is no duration to initialise and so nothing that can fail, hence no finishCreate.
    repeat->autorelease();
    return repeat;
}

RepeatForever::~RepeatForever()
{
    if (m_inner)
        m_inner->release();
}

RepeatForever* RepeatForever::clone() const
{
    return create(m_inner->clone());
}

void RepeatForever::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    m_inner->startWithTarget(target);
}

void RepeatForever::stop()
{
    // The target is set only between start and stop, so a second stop() does not reach the inner
    // action again.
    if (m_target)
        m_inner->stop();
    Action::stop();
}

void RepeatForever::step(float dt)
{
    if (!m_target)
        return;
    m_inner->step(dt);
    // Carry the time past the end of one run into the next, so a long frame keeps the rhythm.
    while (m_target && m_inner->isDone())
    {
        // An inner action of 0.5 s that has reached 1.2 s is 0.7 over. The next run takes that 0.7
        // and is 0.2 over, and the third stands at 0.2.
        const double over = m_inner->getElapsed() - m_inner->getDuration();
        m_inner->stop();
        m_inner->startWithTarget(m_target);
        // A zero-length action is done after any step and its time over would never shrink, so the
        // loop would not end. It gets one run per frame instead.
        if (m_inner->getDuration() <= 0.f)
            break;
        // Even with no time over, the next run shows its start now: an action stepped seldom
        // (Action::setStepInterval) would otherwise hold its last state a whole step longer.
        m_inner->step(static_cast<float>(std::max(0.0, over)));
        // Nothing is left to carry over, so the new run goes on with the next frame.
        if (over <= kActionTimeEpsilon)
            break;
    }
}

void RepeatForever::update(float progress)
{
    if (m_target)
        m_inner->update(progress);
}

} // namespace engine
