#pragma once

#include "engine/actions/Action.h"

namespace engine
{

class Animation;
class Sprite;
class SpriteFrame;

// Plays an Animation on a Sprite: frame k of n shows from k * delay to (k + 1) * delay of each loop,
// the last frame stays at the end. On any node that is not a sprite it only takes its time.
class Animate final : public ActionInterval
{
public:
    // Autoreleased; null for a null animation.
    static Animate* create(Animation* animation);
    [[nodiscard]] Animate* clone() const override;

    void startWithTarget(Node* target) override;
    void update(float progress) override;
    void stop() override;

    [[nodiscard]] Animation* getAnimation() const { return m_animation.get(); }
    // Index of the frame shown last, -1 before the first update.
    [[nodiscard]] int getCurrentFrameIndex() const { return m_currentFrame; }

private:
    Animate() = default;

    RefPtr<Animation> m_animation;
    Sprite* m_sprite = nullptr; // non-owning: the target
    RefPtr<SpriteFrame> m_originalFrame;
    int m_currentFrame = -1;
};

} // namespace engine
