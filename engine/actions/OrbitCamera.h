#pragma once

#include "engine/actions/Action.h"

namespace engine
{

// Turns a node in perspective as if the camera orbited it: the angle Z is the turn about the
// node's vertical axis (0 = face on, 90 = edge-on), the angle X a tilt about its horizontal axis,
// both in degrees. The radius scales the viewing distance (1 = the default eye distance; it is kept
// above zero). Card flips are a quarter turn to edge-on, a hide, and a turn in from 270 to 360.
class OrbitCamera final : public ActionInterval
{
public:
    static OrbitCamera* create(float duration,
                               float radius,
                               float deltaRadius,
                               float angleZ,
                               float deltaAngleZ,
                               float angleX,
                               float deltaAngleX);
    [[nodiscard]] OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    OrbitCamera() = default;

    float m_radius = 1.f, m_deltaRadius = 0.f;
    float m_angleZ = 0.f, m_deltaAngleZ = 0.f;
    float m_angleX = 0.f, m_deltaAngleX = 0.f;
};

} // namespace engine
