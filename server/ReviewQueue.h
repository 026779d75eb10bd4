#pragma once

#include "server/Storage.h"
#include "server/Upload.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quizserver
{
// A quiz that may be played offline cannot prove how it was played, so a forger's results are
// bounded instead: a result whose right answers come, on average, faster than anybody reads a
// question and its four answers is kept, but off every board but its own device's, until an
// operator looks at it (`tarncup-server review`). The forger's own view is unchanged, so holding
// tells them nothing to work around.
struct ReviewLine
{
    // The mean time of the right answers below which a result waits; 0 holds nothing. Reading a
    // question and four answers, choosing and pressing takes well over half a second even for a
    // player who knows the answer (the floor of a single answer is 300 ms, Upload.h); an average
    // over several stays higher still.
    int meanRightAnswerMs = 700;
    // A few quick right answers are luck or a key held over; the line reads results with at least
    // this many right.
    int fromRightAnswers = 4;
};

// Why `upload` waits for review under `line` (the evidence, for the operator's list), or "" when
// it goes on the boards at once.
[[nodiscard]] std::string heldFor(const Upload& upload, const ReviewLine& line);

// `entries` (a board from its top, at most `limit`) as the device of `own` sees it: when its
// standing counts held results, its entry shows at its rank, its other entry goes, and the ranks
// below count it.
void showHeldToItsDevice(std::vector<BoardEntry>& entries, const Standing& own, int limit);

// `tarncup-server review`: releases, then removes, the results named by number, and lists what
// still waits, with its evidence, on `out` (errors on `err`). False when anything failed or a
// number named no held result.
[[nodiscard]] bool reviewCommand(Storage& storage,
                                 const std::vector<long long>& release,
                                 const std::vector<long long>& remove,
                                 std::FILE* out,
                                 std::FILE* err);
} // namespace quizserver
