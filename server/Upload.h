#pragma once

#include "game/app/Globals.h"

#include <map>
#include <string>
#include <vector>

namespace quizserver
{
class Catalog;

struct UploadedAnswer
{
    int question_id = 0;
    bool is_correct = false;
    int time_ms = 0;
    int score = 0;

    bool operator==(const UploadedAnswer& o) const
    {
        return question_id == o.question_id && is_correct == o.is_correct && time_ms == o.time_ms &&
               score == o.score;
    }
};

// One score upload as the game sends it: the answers in the order of the game's answer log.
struct Upload
{
    int quiz_id = 0;
    std::string device_token;
    std::string fb_access_token; // "" when the player is not logged in to Facebook
    std::vector<UploadedAnswer> answers;
};

// The latest an answer can come. The clock gives 30 s and the time-out is judged a second after it
// reads 0, on a frame that may come a little later still; and the time taken is wall-clock time,
// while the clock stands still when the game goes to the background for up to its 10 s (longer
// abandons the quiz). A later time is not a play of this game. Late times only lower the points,
// which are checked against them, so the allowance costs nothing.
constexpr int kLatestAnswerMs =
    (Globals::QUESTION_TIMER_SECONDS + 1 + Globals::BACKGROUND_TIMEOUT) * 1000 + 999;

// The fastest a right answer can come. The question and its four answers appear together with the
// clock; a person has to read them, pick one and press it, which takes well over half a second (a
// bare reaction to a light, with nothing to read or choose, takes about 200 ms). A faster right
// answer was not played. Wrong answers earn nothing and are not held to it: a key still held from
// the previous question can land one the moment a question shows.
constexpr int kFastestRightAnswerMs = 300;

// Reads the fields of a score upload form into `upload`. False, with a message for the player's
// developer in `error`, for a missing, unknown or malformed field, an answer with a field missing,
// or answer positions with gaps.
[[nodiscard]] bool
readUpload(const std::map<std::string, std::string>& fields, Upload& upload, std::string& error);

// The result an upload stands for, computed here rather than taken from the client.
struct CheckedResult
{
    long long score = 0;
    int correct_answers = 0;
};

// Checks an upload against the questions and the game's scoring rule: the quiz exists and was
// released by `now` (Unix seconds, the server's clock), the result has answers, every question
// belongs to the quiz and comes once, no more answers than the quiz shows, no right answer faster
// than kFastestRightAnswerMs, each answer's points what the rule gives for its time, correctness
// and a difficulty the question has had (a corrections file can change it while results played
// under the old one are still on their way). (Times, 0 to kLatestAnswerMs, are checked by
// readUpload.) False, with the first problem in `error`.
[[nodiscard]] bool checkUpload(
    const Upload& upload, const Catalog& catalog, long long now, CheckedResult& result, std::string& error);

// A device token names a player: 1 to 128 printable ASCII characters without spaces.
[[nodiscard]] bool validDeviceToken(const std::string& token);
// A Facebook token is only passed to the resolver: at most 2048 printable ASCII characters.
[[nodiscard]] bool validFacebookToken(const std::string& token);
} // namespace quizserver
