#pragma once

#include "engine/scene/Node.h"

namespace engine
{

// Shows its children only inside a rectangle given in its own coordinates. The rectangle is taken
// to the screen through the node's transform and clipped as its axis-aligned bounding box (the game
// clips unrotated nodes only). Nested clipping nodes intersect.
class ClippingRectangleNode final : public Node
{
public:
    static ClippingRectangleNode* create();
    static ClippingRectangleNode* create(const Rect& clippingRegion);

    void setClippingRegion(const Rect& region) { m_region = region; }
    [[nodiscard]] const Rect& getClippingRegion() const { return m_region; }
    void setClippingEnabled(bool enabled) { m_enabled = enabled; }
    [[nodiscard]] bool isClippingEnabled() const { return m_enabled; }

    void visit(Renderer& renderer, const Mat3& parentToWorld) override;
    [[nodiscard]] const char* getTypeName() const override { return "ClippingRectangleNode"; }

private:
    ClippingRectangleNode() = default;

    Rect m_region;
    bool m_enabled = true;
};

} // namespace engine
