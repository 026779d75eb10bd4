/*
 * Decides which uploads wait for an operator, shows a waiting result to its own device, and
 * carries out the operator's decisions. heldFor() turns an upload's answer times into a reason
 * text; storage marks a result as held when that text is not empty. showHeldToItsDevice() then
 * works on a board already read, in memory only, while reviewCommand() changes the stored results
 * and lists those still held.
 */
#include "server/ReviewQueue.h"

#include "server/Log.h"

#include <algorithm>
#include <ctime>

namespace quizserver
{
std::string heldFor(const Upload& upload, const ReviewLine& line)
{
    if (line.meanRightAnswerMs <= 0)
        return {};
    long long total = 0;
    int right = 0;
    for (const UploadedAnswer& a : upload.answers)
        if (a.is_correct)
        {
            total += a.time_ms;
            ++right;
        }
    // The test for zero keeps the division below valid even when fromRightAnswers is 0 or less.
    if (right == 0 || right < line.fromRightAnswers)
        return {};
    // Right answers of 600, 650, 700 and 750 ms give 2700 / 4 = 675, below a line of 700, so the
    // upload is held. The division rounds down, and a mean equal to the line passes.
    const long long mean = total / right;
    if (mean >= line.meanRightAnswerMs)
        return {};
    return "mean right answer " + std::to_string(mean) + " ms (line " +
           std::to_string(line.meanRightAnswerMs) + " ms), " + std::to_string(right) + " of " +
           std::to_string(upload.answers.size()) + " right";
}

void showHeldToItsDevice(std::vector<BoardEntry>& entries, const Standing& own, int limit)
{
    if (!own.held)
        return;
    // The device may already have an entry from results that are not held; it goes first, or the
    // player would be listed twice.
    entries.erase(std::remove_if(entries.begin(),
                                 entries.end(),
                                 [&](const BoardEntry& e) { return e.player_id == own.player_id; }),
                  entries.end());
    // After the entries with a higher score, as the rank says, and before the equal ones, which
    // were reached earlier but share the rank.
    const auto at = std::find_if(
        entries.begin(), entries.end(), [&](const BoardEntry& e) { return e.score <= own.score; });
    BoardEntry mine;
    mine.player_id = own.player_id;
    mine.display_name = own.display_name;
    mine.picture_url = own.picture_url;
    mine.score = own.score;
    mine.correct_answers = own.correct_answers;
    entries.insert(at, mine);
    // The insertion can make the list one too long, so the last entry drops out, which is the
    // device's own when it ranks below the rest. A negative limit counts as 0.
    if (static_cast<int>(entries.size()) > std::max(limit, 0))
        entries.resize(static_cast<std::size_t>(std::max(limit, 0)));
    // Ranks are counted again from the top, equal scores sharing one: an own score of 800 put into
    // 900, 800, 500 gives 1, 2, 2, 4. This needs entries sorted by falling score and starting at
    // the board's first place.
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        BoardEntry& e = entries[i];
        e.rank =
            i > 0 && entries[i - 1].score == e.score ? entries[i - 1].rank : static_cast<long long>(i) + 1;
        e.of = own.of;
    }
}

bool reviewCommand(Storage& storage,
                   const std::vector<long long>& release,
                   const std::vector<long long>& remove,
                   std::FILE* out,
                   std::FILE* err)
{
    bool ok = true;
    // A failed number does not stop the ones after it; it only makes the final result false.
    const auto decide = [&](const std::vector<long long>& ids, bool releasing)
    {
        for (const long long id : ids)
        {
            const ReviewOutcome outcome = releasing ? storage.releaseResult(id) : storage.removeResult(id);
            if (outcome == ReviewOutcome::Done)
                std::fprintf(out, "result %lld %s\n", id, releasing ? "released to the boards" : "removed");
            else
            {
                std::fprintf(err,
                             "tarncup-server: result %lld %s\n",
                             id,
                             outcome == ReviewOutcome::NotHeld ? "is not held for review"
                                                               : "could not be changed; try again");
                ok = false;
            }
        }
    };
    // Releases run first, so a number given in both lists is released, and its removal then
    // reports that it is not held. Both run before the list is read, which therefore shows only
    // what still waits.
    decide(release, true);
    decide(remove, false);

    std::vector<HeldResult> held;
    if (!storage.heldResults(held))
    {
        std::fprintf(err, "tarncup-server: the held results could not be read\n");
        return false;
    }
    std::fprintf(out,
                 "%-8s %-5s %-8s %-7s %-8s %-8s %-8s %-20s %-20s %s\n",
                 "result",
                 "quiz",
                 "score",
                 "right",
                 "mean ms",
                 "fastest",
                 "results",
                 "stored (UTC)",
                 "player",
                 "held for");
    for (const HeldResult& h : held)
    {
        // The dash stays when the time cannot be converted.
        char stored[32] = "-";
        const std::time_t at = static_cast<std::time_t>(h.stored_at);
        std::tm utc{};
        if (gmtime_r(&at, &utc))
            std::strftime(stored, sizeof stored, "%Y-%m-%d %H:%M:%S", &utc);
        const std::string right = std::to_string(h.correct_answers) + "/" + std::to_string(h.answers);
        // Players without a name appear by number; a name is client text, so it passes through
        // logSafe before it reaches the operator's terminal.
        const std::string player =
            h.display_name.empty() ? "Player " + std::to_string(h.player_id) : logSafe(h.display_name, 20);
        std::fprintf(out,
                     "%-8lld %-5d %-8lld %-7s %-8lld %-8lld %-8lld %-20s %-20s %s\n",
                     h.result_id,
                     h.quiz_id,
                     h.score,
                     right.c_str(),
                     h.mean_right_ms,
                     h.fastest_right_ms,
                     h.device_results,
                     stored,
                     player.c_str(),
                     logSafe(h.held_for, 200).c_str());
    }
    std::fprintf(out,
                 "%zu result(s) held for review; release with --release N, remove with --remove N\n",
                 held.size());
    return ok;
}
} // namespace quizserver
