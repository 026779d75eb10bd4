#pragma once

#include "engine/actions/Action.h"

#include <functional>

namespace engine
{

class Show final : public ActionInstant
{
public:
    static Show* create();
    [[nodiscard]] Show* clone() const override;
    void update(float progress) override;

private:
    Show() = default;
};

class Hide final : public ActionInstant
{
public:
    static Hide* create();
    [[nodiscard]] Hide* clone() const override;
    void update(float progress) override;

private:
    Hide() = default;
};

// Calls a function once. The function may stop actions, start others or remove the node.
class CallFunc final : public ActionInstant
{
public:
    // Null when `function` is empty.
    static CallFunc* create(std::function<void()> function);
    [[nodiscard]] CallFunc* clone() const override;
    void update(float progress) override;

private:
    CallFunc() = default;

    std::function<void()> m_function;
};

// Calls a function once with the node the action runs on.
class CallFuncN final : public ActionInstant
{
public:
    static CallFuncN* create(std::function<void(Node*)> function);
    [[nodiscard]] CallFuncN* clone() const override;
    void update(float progress) override;

private:
    CallFuncN() = default;

    std::function<void(Node*)> m_function;
};

} // namespace engine
