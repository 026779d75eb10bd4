/*
 * Stateless rules for one question visit: the scene passes in its counters and acts on the value
 * returned. The clocks are stepped the same way, each tick's result being the next tick's input.
 */
#include "game/play/QuizRules.h"

#include "game/app/Globals.h"

#include <algorithm>

namespace QuizRules
{
int questionsToPlay(bool shootout, int noOfQuestions)
{
    return shootout ? 2 * Globals::Q_PER_ROUND_RIDIZORO : noOfQuestions;
}

NextStep nextStep(const Progress& p)
{
    if (p.questionsShown >= questionsToPlay(p.shootout, p.noOfQuestions) || !p.questionStored)
        return NextStep::EndOfGame;
    if (p.shootout && p.questionsShown == Globals::Q_PER_ROUND_RIDIZORO && !p.roundBreakShown)
        return NextStep::HalfTime;
    return NextStep::Question;
}

CountdownTick countdownTick(int secondsLeft)
{
    if (secondsLeft <= 0)
        return {true, false, 0};
    // From 6 the label turns to 5 with the sound; from 1 it turns to 0 without timing out, which
    // takes one more tick.
    return {false, secondsLeft == 6, secondsLeft - 1};
}

CountUpTick countUpTick(int shown, int step, int total)
{
    // Strictly less, so a step that meets or passes the total ends the count: 90 + 20 of 100 gives
    // 100, done.
    if (shown + step < total)
        return {shown + step, false};
    return {total, true};
}

std::string requiredText(int correct, int required)
{
    if (correct < required)
        return std::to_string(required - correct) + " required";
    return "Target reached!";
}

bool targetReached(int correct, int required)
{
    return correct >= required;
}

bool isCorrect(const std::string& answer, const std::string& correctAnswer)
{
    return !answer.empty() && answer == correctAnswer;
}
long answerTimeMs(std::int64_t steadyClockMs)
{
    static_assert(kLatestAnswerMs ==
                  (Globals::QUESTION_TIMER_SECONDS + 1 + Globals::BACKGROUND_TIMEOUT) * 1000L);
    // Clamped while still 64 bits wide, so the cast cannot overflow a 32-bit long.
    return static_cast<long>(std::clamp<std::int64_t>(steadyClockMs, 0, kLatestAnswerMs));
}
} // namespace QuizRules
