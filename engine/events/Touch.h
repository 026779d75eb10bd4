#pragma once

#include "engine/base/Geometry.h"

namespace engine
{

enum class TouchPhase
{
    Began,
    Moved,
    Ended,
    Cancelled,
};

// One finger (or the mouse) on the screen, in design coordinates (y up).
class Touch final
{
public:
    Touch() = default;
    Touch(int id, Vec2 location)
        : m_id(id)
        , m_location(location)
        , m_previousLocation(location)
        , m_startLocation(location)
    {
    }

    [[nodiscard]] int getId() const { return m_id; }
    [[nodiscard]] Vec2 getLocation() const { return m_location; }
    [[nodiscard]] Vec2 getPreviousLocation() const { return m_previousLocation; }
    [[nodiscard]] Vec2 getStartLocation() const { return m_startLocation; }
    [[nodiscard]] Vec2 getDelta() const { return m_location - m_previousLocation; }

    // Moves the touch; the old location becomes the previous one.
    void moveTo(Vec2 location)
    {
        m_previousLocation = m_location;
        m_location = location;
    }

private:
    int m_id = 0;
    Vec2 m_location;
    Vec2 m_previousLocation;
    Vec2 m_startLocation;
};

} // namespace engine
