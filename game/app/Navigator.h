#pragma once

#include "game/store/QuizType.h"

// The ways from one screen of the game to another. The scenes call these instead of naming one
// another, so no scene folder includes another scene's header; the one place that knows the scene
// classes is game/flow/Navigator.cpp, above them all, where these are defined.
//
// Every way that opens a scene returns false, and leaves the scene shown as it is, when the scene
// cannot be made (a quiz with no stored questions, say): the caller enables its buttons again.
namespace Navigator
{
// How long the menu's push and the question scene's fade take.
inline constexpr float kTransitionSeconds = 1.5f;

// The main menu: at launch the first scene (what the application runs), later back down to it,
// since it stays at the bottom of the scene stack.
void openMenu();
// A stage carousel for `type` pushed above the main menu (a fade from the bottom left).
bool openCarousel(QuizType type);
// The scene shown gives way to a new carousel for `type` (a fade of `fadeSeconds`): the question
// scene's exit and the result cards lead on with it. When no carousel can be made the scene shown
// is popped instead, so the player is never left on a finished quiz.
void replaceWithCarousel(QuizType type, float fadeSeconds);
// The scene shown (the carousel) gives way to the question scene of quiz `quizId`.
bool openQuiz(int quizId);
// The overall leaderboard pushed above the main menu.
bool openLeaderboard();
// Has the scene shown (the one coming in, during a transition) lay itself out again for a new
// screen size; the scenes below it do so when they come back.
void relayOutShownScene();
} // namespace Navigator
