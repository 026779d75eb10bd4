/*
 * Builds an autoreleased frame list with null entries dropped, so the duration counts only the
 * frames kept.
 */
#include "engine/scene/Animation.h"

#include "engine/scene/SpriteFrame.h"

namespace engine
{

Animation*
Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit, unsigned loops)
{
    auto* animation = new Animation();
    for (SpriteFrame* frame : frames)
        if (frame)
            animation->m_frames.emplace_back(frame);
    animation->m_delayPerUnit = delayPerUnit > 0.f ? delayPerUnit : 0.f;
    animation->setLoops(loops);
    animation->autorelease();
    return animation;
}

float Animation::getDuration() const
{
    // Four frames at 0.25 s, run twice, give 2 s; no frames give 0.
    return m_delayPerUnit * float(m_frames.size()) * float(m_loops);
}

} // namespace engine
