#pragma once

#include "server/Upload.h"

#include <optional>
#include <string>
#include <vector>

namespace quizserver
{
// A player is named by their device token; the Facebook fields are the identity last seen with it
// ("" when there has been none).
struct PlayerIdentity
{
    std::string device_token;
    std::string facebook_id;
    std::string display_name;
    std::string picture_url;
};

// One result to keep: the answers as uploaded, and the totals the server computed from them.
struct ResultRecord
{
    int quiz_id = 0;
    long long score = 0;
    int correct_answers = 0;
    std::vector<UploadedAnswer> answers;
    // Why the result waits for an operator before it goes on the boards; "" puts it there at once.
    std::string held_for;
};

enum class SaveOutcome
{
    Stored,        // the first result of this player for this quiz
    AlreadyStored, // the same result again (a re-send): nothing changed
    Conflict,      // a different result for this quiz is already kept; nothing changed
    Failed,        // the storage failed; nothing changed
};

// Which results a standing or a leaderboard is taken over: one quiz or the totals over all quizzes
// (quiz_id 0), among everybody or among the players linked to a set of Facebook ids.
struct BoardScope
{
    int quiz_id = 0;
    bool friendsOnly = false;
    std::vector<std::string> facebook_ids; // read when friendsOnly: the player's own id and friends'
};

struct Standing
{
    long long score = 0;
    int correct_answers = 0;
    long long rank = 0; // players with a higher score + 1: equal scores share a rank
    long long of = 0;   // players in the scope
    // The standing counts results held for review, which only their own device sees: its board
    // shows it at this place, as the entry below.
    bool held = false;
    long long player_id = 0;
    std::string display_name;
    std::string picture_url;
};

struct BoardEntry
{
    long long player_id = 0;
    std::string display_name; // "" when the player never showed a Facebook name
    std::string picture_url;
    long long score = 0;
    int correct_answers = 0;
    long long rank = 0;
    long long of = 0;
};

// A result as its public page shows it: its standing is the rank its score has on the quiz's board now.
struct SharedResult
{
    int quiz_id = 0;
    long long score = 0;
    int correct_answers = 0;
    long long stored_at = 0; // seconds since 1970 UTC
    long long rank = 0;
    long long of = 0;
    long long player_id = 0;
    std::string display_name; // "" without a Facebook name
};

// How often one question was reported as wrong or unclear, by distinct devices.
struct QuestionReportCount
{
    int question_id = 0;
    long long players = 0;       // the reporting devices with a result on the boards
    long long devices = 0;       // all reporting devices, made-up ones included
    long long last_reported = 0; // seconds since 1970 UTC
};

// A result held for review, with what an operator decides on.
struct HeldResult
{
    long long result_id = 0;
    int quiz_id = 0;
    long long player_id = 0;
    std::string display_name; // "" without a Facebook name
    long long score = 0;
    int correct_answers = 0;
    int answers = 0;
    long long mean_right_ms = 0; // over the right answers
    long long fastest_right_ms = 0;
    long long stored_at = 0;      // seconds since 1970 UTC
    long long device_results = 0; // the device's results in all, this one included
    std::string held_for;
};

// What became of a held result an operator decided on.
enum class ReviewOutcome
{
    Done,
    NotHeld, // no result of that number waits for review
    Failed,
};

// Where a read may be answered: any copy of the data (a read replica, which may lag a moment behind),
// or the copy the last writes went to, for a rank that must include the result just stored.
enum class ReadFrom
{
    AnyCopy,
    Primary,
};

// Where results are kept. Every operation is one transaction and safe to call from many threads and
// from several server processes sharing one database; ranks and orders are computed by the
// database. Failures are logged by the backend and reported by the return value.
class Storage
{
public:
    virtual ~Storage() = default;

    // Makes sure the player exists and, when `player` carries a Facebook id, links it (with its
    // name and picture) to the device.
    [[nodiscard]] virtual bool notePlayer(const PlayerIdentity& player) = 0;

    // notePlayer, then keeps `result` unless the player already has one for that quiz; a result
    // with `held_for` is kept off the boards (but in its own device's standings) until released.
    [[nodiscard]] virtual SaveOutcome saveResult(const PlayerIdentity& player,
                                                 const ResultRecord& result) = 0;

    // The player's standing in `scope`, as their own device sees it (with its held results);
    // `standing` is nullopt when they have no result in it.
    [[nodiscard]] virtual bool standing(const std::string& device_token,
                                        const BoardScope& scope,
                                        std::optional<Standing>& standing,
                                        ReadFrom from = ReadFrom::AnyCopy) = 0;

    // The first `limit` entries of `scope`: by score, highest first; equal scores in the order they
    // were reached.
    [[nodiscard]] virtual bool
    board(const BoardScope& scope, int limit, std::vector<BoardEntry>& entries) = 0;

    // The database answers (for a health check).
    [[nodiscard]] virtual bool reachable() = 0;
    // Results can be stored: the last write worked, or a small write tried now does (a full disk
    // leaves the reads working while every upload fails).
    [[nodiscard]] virtual bool writable() = 0;
    // How many results are kept, over all quizzes.
    [[nodiscard]] virtual bool storedResults(long long& count) = 0;

    // Keeps the device's reports of `question_ids`, one per device and question: a report sent
    // again changes nothing. A report makes no player of its device.
    [[nodiscard]] virtual bool saveQuestionReports(const std::string& device_token,
                                                   const std::vector<int>& question_ids) = 0;
    // Every reported question with the number of devices that reported it, most reported by
    // players with a result on the boards first.
    [[nodiscard]] virtual bool questionReports(std::vector<QuestionReportCount>& counts) = 0;

    // Whether the device has played here before (has a player row).
    [[nodiscard]] virtual bool knownDevice(const std::string& device_token, bool& known) = 0;
    // The results held for review, oldest first.
    [[nodiscard]] virtual bool heldResults(std::vector<HeldResult>& held) = 0;
    // Puts a held result on the boards, as if it had just been stored.
    [[nodiscard]] virtual ReviewOutcome releaseResult(long long result_id) = 0;
    // Removes a held result and its answers; the device may then upload that quiz again.
    [[nodiscard]] virtual ReviewOutcome removeResult(long long result_id) = 0;

    // The random name of the page of the device's result on `quiz_id`; "" when it has none there.
    [[nodiscard]] virtual bool
    shareTokenOf(const std::string& device_token, int quiz_id, std::string& token, ReadFrom from) = 0;
    // The result a page names, unless it waits for review (held results have no public page);
    // nullopt when no such result is on the boards.
    [[nodiscard]] virtual bool sharedResult(const std::string& share_token,
                                            std::optional<SharedResult>& result) = 0;
};
} // namespace quizserver
