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
constexpr float kClockScale = 1.5f;

using NodeTable::Kind;
// The seconds, on the face.
// clang-format off
const NodeTable::Row kFaceLayout[] = {
//   kind         name          picture text font               size colour           anchor        at            offset         z   align
    {Kind::Label, "timerLabel", "",     "",  "fonts/arial.ttf", 7,   {255, 255, 255}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-0.7f, -1.5f}, 10, engine::TextHAlignment::CENTER},
};
// clang-format on
} // namespace

void QuestionClock::build(engine::Node& scene, engine::Vec2 faceAt, engine::Vec2 fillAt)
{
    clockSprite = engine::Sprite::create("quizscreen/clock.png");
    clockSprite->setName("clockSprite");
    clockSprite->setPosition(faceAt);
    clockSprite->setScale(kClockScale);
    scene.addChild(clockSprite, 5);

    timerLabel = dynamic_cast<engine::Label*>(NodeTable::build(*clockSprite, kFaceLayout).front());

    clockFill = engine::ProgressTimer::create(engine::Sprite::create("quizscreen/clock_fill.png"));
    clockFill->setName("clockFill");
    clockFill->setType(engine::ProgressTimer::Type::RADIAL);
    clockFill->setScale(kClockScale);
    clockFill->setPosition(fillAt);
    scene.addChild(clockFill, 4);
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
