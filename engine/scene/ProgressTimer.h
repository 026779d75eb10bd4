#pragma once

#include "engine/actions/ActionProgress.h"
#include "engine/scene/Node.h"

namespace engine
{

class Sprite;

// Shows part of a sprite by a percentage (0 to 100). Radial: a wedge from the centre, filling
// clockwise from twelve o'clock, so 25 covers the top-right quarter. Bar: a rectangle growing from
// the midpoint along the bar-change rate (left to right by default). The content size is the
// sprite's. Progress actions (ProgressTo, ProgressFromTo) drive it.
class ProgressTimer final : public Node, public ProgressTarget
{
public:
    enum class Type
    {
        RADIAL,
        BAR,
    };

    // Holds `sprite` (not added as a child). Null for a null sprite.
    static ProgressTimer* create(Sprite* sprite);

    void setType(Type type) { m_type = type; }
    [[nodiscard]] Type getType() const { return m_type; }
    // Clamped to 0..100.
    void setPercentage(float percentage) override;
    [[nodiscard]] float getPercentage() const override { return m_percentage; }
    // Counter-clockwise when set.
    void setReverseDirection(bool reverse) { m_reverse = reverse; }
    [[nodiscard]] bool isReverseDirection() const { return m_reverse; }
    // Radial: the centre of the wedge (0..1 of the content); bar: where growth starts.
    void setMidpoint(Vec2 midpoint) { m_midpoint = midpoint; }
    [[nodiscard]] Vec2 getMidpoint() const { return m_midpoint; }
    // Bar: which axes grow (1, 0) = horizontally only.
    void setBarChangeRate(Vec2 rate) { m_barChangeRate = rate; }

    void setSprite(Sprite* sprite);
    [[nodiscard]] Sprite* getSprite() const { return m_sprite.get(); }

    // The radial fan in content coordinates: the centre, then the rim points clockwise from twelve
    // o'clock to the current angle (on the content rectangle's edge). Empty at 0 percent.
    [[nodiscard]] std::vector<Vec2> radialOutline() const;

    void draw(Renderer& renderer, const Mat3& nodeToWorld) override;
    [[nodiscard]] const char* getTypeName() const override { return "ProgressTimer"; }
    [[nodiscard]] std::string getPictureName() const override;

private:
    ProgressTimer();

    RefPtr<Sprite> m_sprite;
    Type m_type = Type::RADIAL;
    float m_percentage = 0.f;
    bool m_reverse = false;
    Vec2 m_midpoint{0.5f, 0.5f};
    Vec2 m_barChangeRate{1.f, 0.f};
};

} // namespace engine
