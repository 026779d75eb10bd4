#pragma once

// The points of one answer. Standard library only (and the engine-free constants of Globals.h), so
// the reference quiz server compiles this same file to check the points a game uploads.
namespace Scoring
{
// Multiplier of a question's difficulty: 1 gives 1.0, 2 gives 1.1, 3 gives 1.2, anything else 0.
[[nodiscard]] float difficultyFactor(int difficulty);

// Points of one answer given `elapsedMs` after its question was shown, in a quiz of `noOfQuestions`
// questions (the quiz's stated count, not the number it really shows). Wrong answers score 0. The
// rule works in single precision, step by step, and rounds up:
//   t = (QUESTION_TIMER_SECONDS * 1000 - elapsed) / BASE_DIVIDER + 1   (1.4 at once, 1.0 at 30 s)
//   s = BASE_SCORE * factor * t / noOfQuestions, then the next integer up.
// The float rounding is part of the rule (a correct answer at difficulty 2 after 15 s in a quiz of
// ten scores 39601, not 39600), so every step stays a float in this order.
// Inputs the rule was never meant for give 0 rather than undefined arithmetic: a quiz of no
// questions, and an answer so late (over 105 s) that the formula would go below zero.
[[nodiscard]] int calculateScore(unsigned long elapsedMs, bool correct, int difficulty, int noOfQuestions);
} // namespace Scoring
