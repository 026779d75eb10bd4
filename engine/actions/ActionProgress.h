#pragma once

#include "engine/actions/Action.h"

namespace engine
{

// A node with a percentage to animate (the radial progress timer). Progress actions run only on
// nodes that implement this; on any other node they do nothing.
class ProgressTarget
{
public:
    virtual ~ProgressTarget() = default;
    [[nodiscard]] virtual float getPercentage() const = 0;
    virtual void setPercentage(float percentage) = 0;
};

class ProgressFromTo final : public ActionInterval
{
public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);
    [[nodiscard]] ProgressFromTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    ProgressFromTo() = default;

    float m_from = 0.f;
    float m_to = 100.f;
    ProgressTarget* m_progressTarget = nullptr; // non-owning: the target node
};

// From the target's percentage at start.
class ProgressTo final : public ActionInterval
{
public:
    static ProgressTo* create(float duration, float toPercentage);
    [[nodiscard]] ProgressTo* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float progress) override;

private:
    ProgressTo() = default;

    float m_from = 0.f;
    float m_to = 100.f;
    ProgressTarget* m_progressTarget = nullptr; // non-owning: the target node
};

} // namespace engine
