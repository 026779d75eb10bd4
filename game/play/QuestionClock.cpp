#include "game/play/QuestionClock.h"

#include "engine/actions/ActionProgress.h"
#include "engine/scene/Label.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/store/Patch.h"
#include "game/ui/NodeTable.h"

namespace
{
constexpr float kClockEmptySeconds = 0.5f;

using NodeTable::Kind;

// Off the card's top right corner: the face, and under it the fill.
// clang-format off
const NodeTable::Row kClockLayout[] = {
//   kind              name           picture                      text font size colour anchor        at      offset    z  align                         wrap opacity scale
    {Kind::Sprite,     "clockSprite", "quizscreen/clock.png",      "",  "", 0,   {},    {0.5f, 0.5f}, {1, 1}, {5, 20},  5, engine::TextHAlignment::LEFT, 0,   255,    1.5f},
    {Kind::RadialFill, "clockFill",   "quizscreen/clock_fill.png", "",  "", 0,   {},    {0.5f, 0.5f}, {1, 1}, {4, 18},  4, engine::TextHAlignment::LEFT, 0,   255,    1.5f},
};
// clang-format on

// The seconds, on the face.
// clang-format off
const NodeTable::Row kFaceLayout[] = {
//   kind         name          picture text font               size colour           anchor        at            offset         z   align
    {Kind::Label, "timerLabel", "",     "",  "fonts/arial.ttf", 7,   {255, 255, 255}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-0.7f, -1.5f}, 10, engine::TextHAlignment::CENTER},
};
// clang-format on
} // namespace

void QuestionClock::build(engine::Node& scene, NodeTable::Frame cardTop)
{
    const std::vector<engine::Node*> made = NodeTable::build(scene, kClockLayout, cardTop);
    clockSprite = dynamic_cast<engine::Sprite*>(made[0]);
    clockFill = dynamic_cast<engine::ProgressTimer*>(made[1]);
    if (clockSprite)
        timerLabel = dynamic_cast<engine::Label*>(NodeTable::build(*clockSprite, kFaceLayout).front());
}

void QuestionClock::reset()
{
    timerLabel->setVisible(true);
    secondsLeft = Globals::QUESTION_TIMER_SECONDS;
    timerLabel->setString(patch::to_string(secondsLeft));
}

void QuestionClock::start()
{
    questionShownAt = engine::Clock::current().steadyTime();
    clockFill->runAction(engine::ProgressTo::create(static_cast<float>(secondsLeft), 100));
}

QuizRules::CountdownTick QuestionClock::tick()
{
    const QuizRules::CountdownTick tick = QuizRules::countdownTick(secondsLeft);
    if (tick.timedOut)
        return tick;
    secondsLeft = tick.secondsLeft;
    timerLabel->setString(patch::to_string(secondsLeft));
    return tick;
}

long QuestionClock::stop()
{
    timerLabel->setVisible(false);
    timerLabel->setString(patch::to_string(Globals::QUESTION_TIMER_SECONDS));
    clockFill->stopAllActions();
    clockFill->runAction(engine::ProgressTo::create(kClockEmptySeconds, 0));
    answeredAt = engine::Clock::current().steadyTime();
    return QuizRules::answerTimeMs(engine::millisecondsBetween(questionShownAt, answeredAt));
}

engine::Node* QuestionClock::face() const
{
    return clockSprite;
}

engine::Node* QuestionClock::seconds() const
{
    return timerLabel;
}
