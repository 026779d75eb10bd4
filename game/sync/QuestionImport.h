#pragma once

#include "game/store/Question.h"

#include <vector>

// Writes the questions of one download into the local store: each goes through Question::update()
// (inserted when its id is new, rewritten in place otherwise, with that function's own log lines),
// all inside one transaction. The download is applied on the game thread, possibly during a
// question whose clock runs in wall-clock time; committed one by one, a collection of a few thousand
// questions would freeze the screen for seconds, in one transaction it takes milliseconds.
//
// A question that fails is logged and skipped; the others are still kept. When the transaction
// cannot be started the questions are written one by one as before; when it cannot be committed it
// is rolled back and the local questions stay as they were until the next download.
void importQuestions(const std::vector<Question>& questions);
