#pragma once

#include "engine/actions/Action.h"

namespace engine
{

// Wraps an interval action and reshapes its progress curve; same duration as the inner action.
class ActionEase : public ActionInterval
{
public:
    ~ActionEase() override;

    void startWithTarget(Node* target) override;
    void stop() override;
    [[nodiscard]] ActionInterval* getInnerAction() const { return m_inner; }

protected:
    ActionEase() = default;
    bool initWithAction(ActionInterval* action);

    ActionInterval* m_inner = nullptr; // retained
};

// Elastic easing: a spring that winds up before the start (In) or overshoots and settles at the end
// (Out), oscillating with `period` as a fraction of the duration. Ends exactly on the inner action's
// end value.
class EaseElasticIn final : public ActionEase
{
public:
    static constexpr float kDefaultPeriod = 0.3f;

    static EaseElasticIn* create(ActionInterval* action, float period = kDefaultPeriod);
    [[nodiscard]] EaseElasticIn* clone() const override;
    void update(float progress) override;
    [[nodiscard]] float getPeriod() const { return m_period; }

private:
    EaseElasticIn() = default;

    float m_period = kDefaultPeriod;
};

class EaseElasticOut final : public ActionEase
{
public:
    static constexpr float kDefaultPeriod = 0.3f;

    static EaseElasticOut* create(ActionInterval* action, float period = kDefaultPeriod);
    [[nodiscard]] EaseElasticOut* clone() const override;
    void update(float progress) override;
    [[nodiscard]] float getPeriod() const { return m_period; }

private:
    EaseElasticOut() = default;

    float m_period = kDefaultPeriod;
};

// The easing curves themselves, for tests and custom actions: 0 -> 0 and 1 -> 1.
[[nodiscard]] float easeElasticIn(float t, float period);
[[nodiscard]] float easeElasticOut(float t, float period);

} // namespace engine
