#pragma once

#include <cstddef>
#include <vector>

namespace engine
{

class Action;
class Node;

// Steps every running action once per frame, in the order the actions were started.
//
// Re-entrancy: an action's callback may stop any action (its own included), start new ones, or
// remove or destroy nodes. Stopped actions are only marked while the manager is stepping and are
// released after the pass; actions started during a pass take their first step in the next frame.
// The target node is retained while its action steps, so a callback that removes it from the tree
// cannot pull it away mid-step.
class ActionManager final
{
public:
    ActionManager() = default;
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;
    ~ActionManager();

    // Retains `action`, starts it on `target` (not retained); `paused` holds it until resumeTarget.
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, const Node* target);
    void removeAllActionsFromTarget(const Node* target);
    void removeAllActions();

    [[nodiscard]] Action* getActionByTag(int tag, const Node* target) const;
    [[nodiscard]] std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    [[nodiscard]] std::size_t getNumberOfRunningActions() const;

    void pauseTarget(const Node* target);
    void resumeTarget(const Node* target);

    void update(float dt);

    // Seconds until update() would step a running action: 0 when one steps every frame, the time
    // left to the nearest step of those with a step interval, infinity when none runs.
    [[nodiscard]] double secondsUntilNextStep() const;

private:
    struct Entry
    {
        Action* action = nullptr; // retained
        Node* target = nullptr;   // non-owning
        bool paused = false;
        bool removed = false;
        double gathered = 0.0; // frame time not yet stepped, for an action with a step interval
    };

    void removeEntry(std::size_t index);
    void compact();

    std::vector<Entry> m_entries;
    std::vector<const Node*> m_pausedTargets;
    bool m_updating = false;
    bool m_hasRemoved = false;
};

} // namespace engine
