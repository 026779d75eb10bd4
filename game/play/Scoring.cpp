/*
 * Turns an answer's time and difficulty into points: calculateScore takes its multiplier from
 * difficultyFactor and keeps the result between 0 and the largest int.
 */
#include "game/play/Scoring.h"

#include "game/app/Globals.h"

#include <cmath>
#include <limits>

namespace Scoring
{
float difficultyFactor(int difficulty)
{
    switch (difficulty)
    {
    case 1:
        return 1.0f;
    case 2:
        return 1.1f;
    case 3:
        return 1.2f;
    default:
        return 0.0f;
    }
}

int calculateScore(unsigned long elapsedMs, bool correct, int difficulty, int noOfQuestions)
{
    if (!correct || noOfQuestions <= 0)
        return 0;
    const float m = difficultyFactor(difficulty);
    // The elapsed time becomes a float before the subtraction, so 40 s gives a negative fraction
    // instead of wrapping as unsigned.
    float t = (static_cast<float>(Globals::QUESTION_TIMER_SECONDS) * 1000 - static_cast<float>(elapsedMs)) /
              static_cast<float>(Globals::BASE_DIVIDER);
    t = t + 1;
    float s = static_cast<float>(Globals::BASE_SCORE) * m;
    s = s * t;
    s = s / static_cast<float>(noOfQuestions);
    // Widening to double changes no value, so a float result just above 39600 still rounds up to
    // 39601.
    const double points = std::ceil(static_cast<double>(s));
    // Converting a double outside int's range is undefined; the bounds keep it defined.
    if (!(points > 0.0))
        return 0;
    if (points >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(points);
}
} // namespace Scoring
