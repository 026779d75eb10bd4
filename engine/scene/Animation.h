#pragma once

#include "engine/base/Ref.h"

#include <vector>

namespace engine
{

class SpriteFrame;

// Frames shown one after another, each for `delayPerUnit` seconds, the whole run `loops` times.
// Holds its frames. Played by the Animate action.
class Animation final : public Ref
{
public:
    // Autoreleased; null frames are skipped. `loops` 0 counts as 1.
    static Animation*
    createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit, unsigned loops = 1);

    [[nodiscard]] const std::vector<RefPtr<SpriteFrame>>& getFrames() const { return m_frames; }
    [[nodiscard]] float getDelayPerUnit() const { return m_delayPerUnit; }
    [[nodiscard]] unsigned getLoops() const { return m_loops; }
    void setLoops(unsigned loops) { m_loops = loops ? loops : 1; }
    // Seconds for all loops.
    [[nodiscard]] float getDuration() const;

    // Put the sprite's frame from before the animation back when it ends (off by default: the
    // sprite keeps the last frame).
    void setRestoreOriginalFrame(bool restore) { m_restoreOriginalFrame = restore; }
    [[nodiscard]] bool getRestoreOriginalFrame() const { return m_restoreOriginalFrame; }

private:
    Animation() = default;

    std::vector<RefPtr<SpriteFrame>> m_frames;
    float m_delayPerUnit = 0.f;
    unsigned m_loops = 1;
    bool m_restoreOriginalFrame = false;
};

} // namespace engine
