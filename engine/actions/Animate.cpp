/*
 * Maps the action's progress to a frame index over all loops of an Animation and sets that frame
 * on the sprite when the index changes. The start remembers the sprite's frame, which stop can put
 * back before it lets go of the sprite.
 */
#include "engine/actions/Animate.h"

#include "engine/scene/Animation.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include <cmath>

namespace engine
{

Animate* Animate::create(Animation* animation)
{
    if (!animation)
        return nullptr;
    auto* action = new Animate();
    action->m_animation.reset(animation);
    action->initWithDuration(animation->getDuration());
    action->autorelease();
    return action;
}

Animate* Animate::clone() const
{
    return create(m_animation.get());
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_sprite = dynamic_cast<Sprite*>(target);
    m_originalFrame.reset(m_sprite ? m_sprite->getSpriteFrame() : nullptr);
    m_currentFrame = -1;
}

void Animate::update(float progress)
{
    const auto& frames = m_animation->getFrames();
    if (!m_sprite || frames.empty())
        return;
    const std::size_t n = frames.size();
    const double total = double(n) * double(m_animation->getLoops());
    // Small slack so that a step landing exactly on a frame boundary shows the new frame.
    const double position = std::clamp(double(progress), 0.0, 1.0) * total + 1e-6;
    // With 4 frames and 2 loops, progress 0.5 gives position 4.000001 and index 4 % 4 = 0, the
    // first frame of the second loop. At progress 1 the position is just over 8, which would wrap
    // to 0 as well, hence the override below.
    std::size_t index = std::size_t(std::floor(position)) % n;
    if (progress >= 1.f)
        index = n - 1;
    if (int(index) == m_currentFrame)
        return;
    m_currentFrame = int(index);
    m_sprite->setSpriteFrame(frames[index].get());
}

void Animate::stop()
{
    if (m_sprite && m_animation->getRestoreOriginalFrame() && m_originalFrame)
        m_sprite->setSpriteFrame(m_originalFrame.get());
    m_sprite = nullptr;
    m_originalFrame.reset();
    ActionInterval::stop();
}

} // namespace engine
