#pragma once

#include <cstdint>
#include <string>

// The rules of one visit of the question scene, apart from the scene so tests call them directly.
namespace QuizRules
{
// What the scene does when it is asked for the next question.
enum class NextStep
{
    Question, // show the question at position questionsShown
    HalfTime, // a shootout's first half is over: the break, with its advert
    EndOfGame,
};

struct Progress
{
    bool shootout = false;
    int questionsShown = 0; // the game state's questions_answered: also the next position
    int noOfQuestions = 0;  // the quiz's stated count (a shootout plays 16 whatever it says)
    bool roundBreakShown = false;
    bool questionStored = true; // a question is stored at position questionsShown
};

// Shootouts (rows in order, the first that matches wins):
//   shown >= 16                           -> EndOfGame
//   the next question is not stored       -> EndOfGame (a quiz with fewer than 16 ends early,
//                                            and no advert is asked for a second half with none)
//   shown == 8 and the break not shown    -> HalfTime (also when resuming at the break)
//   otherwise                             -> Question
// Stages: EndOfGame once shown >= noOfQuestions or the next question is not stored, else Question.
[[nodiscard]] NextStep nextStep(const Progress& progress);

// Questions a quiz plays: 2 x Q_PER_ROUND_RIDIZORO for a shootout, noOfQuestions for a stage.
[[nodiscard]] int questionsToPlay(bool shootout, int noOfQuestions);

// One tick of the once-a-second question clock, given the seconds shown before it.
struct CountdownTick
{
    bool timedOut = false;           // the clock had reached 0: judge the time-out, stop ticking
    bool playCountdownSound = false; // the label turns to 5: the last five seconds are heard
    int secondsLeft = 0;             // what the label shows after the tick
};
[[nodiscard]] CountdownTick countdownTick(int secondsLeft);

// One tick of the score count-up: the number to show next and whether the count-up is over. The
// counter climbs by `step` and its last change lands exactly on `total`.
struct CountUpTick
{
    int shown = 0;
    bool done = false;
};
[[nodiscard]] CountUpTick countUpTick(int shown, int step, int total);

// The line under the correct count: "N required" while short of the target, "Target reached!"
// once it is met.
[[nodiscard]] std::string requiredText(int correct, int required);
// Whether the correct count has met the target (it then turns green).
[[nodiscard]] bool targetReached(int correct, int required);

// An answer is right when its text is exactly the correct answer's; an empty answer (a time-out)
// never is.
[[nodiscard]] bool isCorrect(const std::string& answer, const std::string& correctAnswer);

// The time an answer took, in milliseconds, from the steady-clock time between showing the question
// and the answer. That time also runs while the game is in the background, where the question's
// clock stands still: several short stays away in one question gave times of a minute and more,
// which the quiz server refuses, so the finished quiz was never accepted and was sent again for
// ever. The time is kept within what one question can take: its clock, the second of the time-out,
// and one stay away short enough to keep the quiz open.
[[nodiscard]] long answerTimeMs(std::int64_t steadyClockMs);
inline constexpr long kLatestAnswerMs = 41000; // (QUESTION_TIMER_SECONDS + 1 + BACKGROUND_TIMEOUT) s
} // namespace QuizRules
