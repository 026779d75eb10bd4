/*
 * Actions that take effect in a single update(): two switch the node's visibility and two call a
 * stored function. The progress value is ignored, and without a target nothing happens. The
 * callback actions hold a reference to themselves during the call, because the function may drop
 * the last other one.
 */
#include "engine/actions/ActionInstant.h"

#include "engine/scene/Node.h"

namespace engine
{

namespace
{

template <typename T> T* autoreleased(T* action)
{
    action->autorelease();
    return action;
}

} // namespace

Show* Show::create()
{
    return autoreleased(new Show());
}

Show* Show::clone() const
{
    return create();
}

void Show::update(float /*progress*/)
{
    if (m_target)
        m_target->setVisible(true);
}

Hide* Hide::create()
{
    return autoreleased(new Hide());
}

Hide* Hide::clone() const
{
    return create();
}

void Hide::update(float /*progress*/)
{
    if (m_target)
        m_target->setVisible(false);
}

CallFunc* CallFunc::create(std::function<void()> function)
{
    // Calling an empty std::function throws, so it is turned away before anything is allocated.
    if (!function)
        return nullptr;
    auto* action = new CallFunc();
    action->m_function = std::move(function);
    return autoreleased(action);
}

CallFunc* CallFunc::clone() const
{
    return create(m_function);
}

void CallFunc::update(float /*progress*/)
{
    if (!m_target)
        return;
    // The function may stop every action of the node; this action stays alive until it returns.
    RefPtr<CallFunc> keepAlive(this);
    m_function();
}

CallFuncN* CallFuncN::create(std::function<void(Node*)> function)
{
    if (!function)
        return nullptr;
    auto* action = new CallFuncN();
    action->m_function = std::move(function);
    return autoreleased(action);
}

CallFuncN* CallFuncN::clone() const
{
    return create(m_function);
}

void CallFuncN::update(float /*progress*/)
{
    if (!m_target)
        return;
    RefPtr<CallFuncN> keepAlive(this);
    // m_target is non-owning, so the node gets its own reference here and outlives its removal by
    // the function.
    RefPtr<Node> keepTarget(m_target);
    m_function(m_target);
}

} // namespace engine
