#pragma once

#include "game/store/QuizType.h"

#include <string>

class Quiz;

// The rules that decide what a button of the stage carousel shows, apart from the scene that
// builds the buttons, so they can be read and tested as the tables they are.

// What the rules read of one warm-up stage: its own `quizzes` row and the player's game state.
struct StageFacts
{
    int requiredQuestions = 0;
    bool complete = false;
    int questionsAnswered = 0;
    int questionsAnsweredCorrectly = 0;
    bool advertWatched = false;
    bool started = false;
};

[[nodiscard]] StageFacts stageFacts(const Quiz& quiz);

// The state of a warm-up stage button. `action` is the text of its hidden "actionLabel", which the
// press handler reads back: "PLAY", "RESUME", "COMPLETED", "AD UNLOCK" or "LOCKED".
struct StageLook
{
    const char* action = "";
    const char* banner = "";
    bool locked = false;     // dimmed, disabled and deaf to touches
    bool showsScore = false; // the counter shows right answers / questions, not required / questions
};

// The first rule that holds wins:
//   1. complete                                -> COMPLETED, passed or failed banner, score shown
//   2. questions shown                         -> RESUME
//   3. first in the list (`previous` is null)  -> PLAY
//   4. the stage before has enough right answers (even unfinished) -> PLAY
//   5. its own advert was watched              -> PLAY
//   6. the stage before was started            -> AD UNLOCK
//   7. otherwise                               -> LOCKED
[[nodiscard]] StageLook stageLook(const StageFacts& stage, const StageFacts* previous);

// The state of a shootout quiz button. `label` is the text of its hidden "releasedOnLabel":
// "COMPLETE", "PLAY", "RESUME" or, before the release, the countdown.
struct ShootoutLook
{
    std::string label;
    const char* banner = "";
    const char* flag = nullptr; // the flag under the banner, or none
    bool dimmed = false;        // not released yet: dimmed, still touchable
};

// `releasedOn` is Quiz::getReleasedOnString(): "available" once released, else the countdown.
[[nodiscard]] ShootoutLook shootoutLook(const std::string& releasedOn, bool complete, int questionsAnswered);

// The button pictures of the quiz at list index `index`: green for the first ten stages, blue for
// the next ten, red from the twenty-first on; every shootout quiz is a football.
struct StagePictures
{
    const char* normal = "";
    const char* pressed = "";
};
[[nodiscard]] StagePictures stagePictures(QuizType type, int index);
