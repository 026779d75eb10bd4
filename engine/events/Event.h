#pragma once

#include "engine/events/Touch.h"

#include <string>

namespace engine
{

class Node;

class Event
{
public:
    enum class Type
    {
        Touch,
        Custom,
    };

    explicit Event(Type type)
        : m_type(type)
    {
    }
    virtual ~Event() = default;

    [[nodiscard]] Type getType() const { return m_type; }
    // The node of the scene-graph listener being called, null for fixed-priority listeners.
    [[nodiscard]] Node* getCurrentTarget() const { return m_currentTarget; }
    void setCurrentTarget(Node* target) { m_currentTarget = target; }

    // Stops delivery to the listeners after the current one.
    void stopPropagation() { m_stopped = true; }
    [[nodiscard]] bool isStopped() const { return m_stopped; }

private:
    Type m_type;
    Node* m_currentTarget = nullptr; // non-owning
    bool m_stopped = false;
};

class EventTouch final : public Event
{
public:
    explicit EventTouch(TouchPhase phase)
        : Event(Type::Touch)
        , m_phase(phase)
    {
    }
    [[nodiscard]] TouchPhase getPhase() const { return m_phase; }

private:
    TouchPhase m_phase;
};

// A named event with an optional pointer to data that the sender owns for the dispatch.
class EventCustom final : public Event
{
public:
    explicit EventCustom(std::string name, void* userData = nullptr)
        : Event(Type::Custom)
        , m_name(std::move(name))
        , m_userData(userData)
    {
    }
    [[nodiscard]] const std::string& getEventName() const { return m_name; }
    [[nodiscard]] void* getUserData() const { return m_userData; }
    void setUserData(void* userData) { m_userData = userData; }

private:
    std::string m_name;
    void* m_userData = nullptr; // non-owning
};

} // namespace engine
