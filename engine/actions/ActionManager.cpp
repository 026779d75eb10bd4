/*
 * Keeps a list of action and target pairs in start order and steps the unpaused ones each frame.
 * Removal has two stages: removeEntry marks an entry and stops its action, then compact erases
 * marked entries and releases their actions. While update runs, compact returns at once, so
 * indexes stay valid and stepped actions stay alive until the pass ends. Queries skip marked
 * entries, so a stopped action disappears from them immediately.
 */
#include "engine/actions/ActionManager.h"

#include "engine/actions/Action.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <limits>

namespace engine
{

ActionManager::~ActionManager()
{
    // With m_updating set, the compact inside removeAllActions releases nothing, so the flag is
    // cleared and compact runs again.
    removeAllActions();
    m_updating = false;
    compact();
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target)
        return;
    action->retain();
    const bool targetPaused =
        std::find(m_pausedTargets.begin(), m_pausedTargets.end(), target) != m_pausedTargets.end();
    // The entry is in the list before the action starts, so code run by startWithTarget can
    // already find or remove it.
    m_entries.push_back({action, target, paused || targetPaused, false});
    action->startWithTarget(target);
}

void ActionManager::removeEntry(std::size_t index)
{
    Entry& entry = m_entries[index];
    if (entry.removed)
        return;
    // Marked before stop(), so a nested removal of the same entry returns early and stop() runs
    // once. stop() may also grow m_entries, so `entry` must not be used after it.
    entry.removed = true;
    m_hasRemoved = true;
    entry.action->stop();
}

void ActionManager::removeAction(Action* action)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].action == action && !m_entries[i].removed)
        {
            removeEntry(i);
            break;
        }
    compact();
}

// Stops only the earliest started live match; others with the same tag keep running.
void ActionManager::removeActionByTag(int tag, const Node* target)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].target == target && !m_entries[i].removed && m_entries[i].action->getTag() == tag)
        {
            removeEntry(i);
            break;
        }
    compact();
}

void ActionManager::removeAllActionsFromTarget(const Node* target)
{
    // stop() may run code that adds entries; index-based so the loop survives reallocation.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].target == target)
            removeEntry(i);
    // Forgetting the pause matters because targets are compared by address: a later node at the
    // same address would otherwise start paused.
    m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target),
                          m_pausedTargets.end());
    compact();
}

void ActionManager::removeAllActions()
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        removeEntry(i);
    m_pausedTargets.clear();
    compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    for (const Entry& entry : m_entries)
        if (entry.target == target && !entry.removed && entry.action->getTag() == tag)
            return entry.action;
    return nullptr;
}

// Paused actions count too.
std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    return static_cast<std::size_t>(std::count_if(m_entries.begin(),
                                                  m_entries.end(),
                                                  [target](const Entry& entry)
                                                  { return entry.target == target && !entry.removed; }));
}

std::size_t ActionManager::getNumberOfRunningActions() const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.removed; }));
}

// Flags the current entries and remembers the target, so that actions added later also start
// paused.
void ActionManager::pauseTarget(const Node* target)
{
    if (std::find(m_pausedTargets.begin(), m_pausedTargets.end(), target) == m_pausedTargets.end())
        m_pausedTargets.push_back(target);
    for (Entry& entry : m_entries)
        if (entry.target == target)
            entry.paused = true;
}

// Also releases actions that were added with `paused` set, even if the target itself was never
// paused.
void ActionManager::resumeTarget(const Node* target)
{
    m_pausedTargets.erase(std::remove(m_pausedTargets.begin(), m_pausedTargets.end(), target),
                          m_pausedTargets.end());
    for (Entry& entry : m_entries)
        if (entry.target == target)
            entry.paused = false;
}

void ActionManager::update(float dt)
{
    m_updating = true;
    // Actions started during this pass are appended and take their first step next frame.
    const std::size_t count = m_entries.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (m_entries[i].removed || m_entries[i].paused)
            continue;
        Action* action = m_entries[i].action; // retained by the entry until compaction
        float stepped = dt;
        if (const float interval = action->getStepInterval(); interval > 0.f)
        {
            m_entries[i].gathered += dt;
            // With an interval of 0.1 and frames of 0.04, the third frame reaches 0.12 and steps
            // by all of it, so no time is lost. The epsilon lets a sum that rounding left just
            // short still count.
            if (m_entries[i].gathered + kActionTimeEpsilon < interval)
                continue;
            stepped = float(m_entries[i].gathered);
            m_entries[i].gathered = 0.0;
        }
        RefPtr<Node> keepTarget(m_entries[i].target);
        action->step(stepped);
        // Indexed afresh because step() may have added entries and moved the vector. An action
        // stopped during its own step is already marked and is not asked again.
        if (!m_entries[i].removed && action->isDone())
            removeEntry(i);
    }
    m_updating = false;
    compact();
}

double ActionManager::secondsUntilNextStep() const
{
    double soonest = std::numeric_limits<double>::infinity();
    for (const Entry& entry : m_entries)
    {
        if (entry.removed || entry.paused)
            continue;
        const float interval = entry.action->getStepInterval();
        if (interval <= 0.f)
            return 0.0;
        // An interval of 0.5 with 0.2 gathered leaves 0.3 seconds.
        soonest = std::min(soonest, std::max(0.0, double(interval) - entry.gathered));
    }
    return soonest;
}

void ActionManager::compact()
{
    if (m_updating || !m_hasRemoved)
        return;
    m_hasRemoved = false;
    std::vector<Action*> dead;
    // Stable, so survivors keep their start order. The marked entries must stay intact at the
    // tail, as their action pointers are read next.
    auto alive =
        std::stable_partition(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.removed; });
    for (auto it = alive; it != m_entries.end(); ++it)
        dead.push_back(it->action);
    m_entries.erase(alive, m_entries.end());
    // Released after the list is consistent: an action's destructor may release nodes that stop
    // their own actions.
    for (Action* action : dead)
        action->release();
}

} // namespace engine
