/*
 * Turns the flat name-to-text map of an upload form into a typed `Upload`, then recomputes its
 * totals against the catalog. `readUpload` judges only shape and number ranges and needs no
 * catalog; `checkUpload` judges the content and relies on those ranges, so it runs second. Both
 * clear their output first and stop at the first problem with a message in `error`. On false the
 * output may be partly filled, so callers use it only after true.
 */
#include "server/Upload.h"

#include "game/play/Scoring.h"
#include "server/Catalog.h"
#include "server/Form.h"
#include "server/Log.h"

#include <climits>
#include <set>

namespace quizserver
{
namespace
{
// Positions run from 0 to 999, because `answerField` passes this minus one as the upper limit.
// That also bounds how many answers the map in `readUpload` can hold.
constexpr std::size_t kMaxAnswers = 1000;
constexpr const char* kAnswerPrefix = "quiz[questions][";

// Bytes above 0x7e fail whether `char` is signed or not: signed, they are negative and fall below
// the lower bound. Empty text passes, so a caller that needs content must test for it.
bool printableAscii(const std::string& text, bool allowSpace)
{
    for (const char c : text)
        if (c < (allowSpace ? 0x20 : 0x21) || c > 0x7e)
            return false;
    return true;
}

// Splits "quiz[questions][<i>][<name>]"; false for any other shape.
bool answerField(const std::string& field, long long& index, std::string& name)
{
    const std::string prefix = kAnswerPrefix;
    if (field.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::size_t close = field.find("][", prefix.size());
    // Requiring a final `]` also protects the length computed below: a field that ends in the `][`
    // just found ends in `[` and is refused, so at least three characters follow from `close` and
    // the subtraction cannot wrap.
    if (close == std::string::npos || field.back() != ']')
        return false;
    if (!parsePlainInt(field.substr(prefix.size(), close - prefix.size()), kMaxAnswers - 1, index))
        return false;
    // For `quiz[questions][12][score]` the prefix is 16 characters, `close` is 18 and the size 26,
    // so the name is the 5 characters from 20: `score`. Any name is returned here; `readUpload`
    // refuses those it does not know.
    name = field.substr(close + 2, field.size() - close - 3);
    return true;
}

// Holds one answer's raw text until the whole form has been read, since its four fields arrive as
// separate map entries.
struct AnswerFields
{
    std::string question_id;
    std::string is_correct;
    std::string time_ms;
    std::string score;
    // Tells a field that was never sent from one sent empty, as both leave an empty string above.
    int seen = 0;
};
} // namespace

bool validDeviceToken(const std::string& token)
{
    return !token.empty() && token.size() <= 128 && printableAscii(token, false);
}

bool validFacebookToken(const std::string& token)
{
    return token.size() <= 2048 && printableAscii(token, false);
}

bool readUpload(const std::map<std::string, std::string>& fields, Upload& upload, std::string& error)
{
    upload = Upload{};
    std::map<long long, AnswerFields> answers;
    bool haveQuiz = false;
    bool haveDevice = false;
    for (const auto& [field, value] : fields)
    {
        long long index = 0;
        std::string name;
        if (field == "quiz[id]")
        {
            long long id = 0;
            // Zero is refused because `BoardScope` uses quiz 0 for the totals over all quizzes.
            // The INT_MAX limit makes the cast below lossless.
            if (!parsePlainInt(value, INT_MAX, id) || id == 0)
            {
                error = "quiz[id] is not a quiz id";
                return false;
            }
            upload.quiz_id = static_cast<int>(id);
            haveQuiz = true;
        }
        else if (field == "device_token")
        {
            upload.device_token = value;
            haveDevice = true;
        }
        else if (field == "fb_access_token")
            upload.fb_access_token = value;
        else if (answerField(field, index, name))
        {
            AnswerFields& a = answers[index];
            std::string* target = name == "question_id"  ? &a.question_id
                                  : name == "is_correct" ? &a.is_correct
                                  : name == "time_ms"    ? &a.time_ms
                                  : name == "score"      ? &a.score
                                                         : nullptr;
            if (!target)
            {
                error = "unknown field " + logSafe(field, 60);
                return false;
            }
            *target = value;
            ++a.seen;
        }
        else
        {
            error = "unknown field " + logSafe(field, 60);
            return false;
        }
    }
    if (!haveQuiz)
    {
        error = "quiz[id] is missing";
        return false;
    }
    // `haveDevice` serves the message: an absent token and an empty one are both refused, but
    // reported differently.
    if (!haveDevice || !validDeviceToken(upload.device_token))
    {
        error = haveDevice ? "device_token is not 1 to 128 printable characters" : "device_token is missing";
        return false;
    }
    if (!validFacebookToken(upload.fb_access_token))
    {
        error = "fb_access_token is not a token";
        return false;
    }
    // Positions run 0, 1, 2, ... without gaps: the map is ordered, so the first position that is
    // not its own rank shows the missing one.
    long long expected = 0;
    // The form's keys sort as text, which puts position 10 before 2; keying this map by number
    // restores the playing order. With no answers the loop is skipped and the form is still
    // accepted, leaving `checkUpload` to refuse it.
    for (const auto& [index, a] : answers)
    {
        const std::string which = "answer " + std::to_string(index);
        // With positions 0, 1 and 3, the third pass finds 3 where 2 was expected and reports
        // answer 2 as missing.
        if (index != expected)
        {
            error = "answer " + std::to_string(expected) + " is missing";
            return false;
        }
        ++expected;
        if (a.seen != 4)
        {
            error = which + " lacks one of question_id, is_correct, time_ms, score";
            return false;
        }
        long long questionId = 0, correct = 0, time = 0, score = 0;
        if (!parsePlainInt(a.question_id, INT_MAX, questionId) || questionId == 0)
        {
            error = which + ": question_id is not a question id";
            return false;
        }
        if (!parsePlainInt(a.is_correct, 1, correct))
        {
            error = which + ": is_correct is neither 0 nor 1";
            return false;
        }
        if (!parsePlainInt(a.time_ms, kLatestAnswerMs, time))
        {
            error = which + ": time_ms is not a time from 0 to " + std::to_string(kLatestAnswerMs) +
                    " milliseconds";
            return false;
        }
        if (!parsePlainInt(a.score, INT_MAX, score))
        {
            error = which + ": score is not a number of points";
            return false;
        }
        upload.answers.push_back(UploadedAnswer{
            static_cast<int>(questionId), correct == 1, static_cast<int>(time), static_cast<int>(score)});
    }
    return true;
}

bool checkUpload(
    const Upload& upload, const Catalog& catalog, long long now, CheckedResult& result, std::string& error)
{
    result = CheckedResult{};
    const CatalogQuiz* quiz = catalog.quiz(upload.quiz_id);
    if (!quiz)
    {
        error = "there is no quiz " + std::to_string(upload.quiz_id);
        return false;
    }
    // The game opens a quiz by the device's clock; a device running ahead is answered this until
    // the release, and its re-send after it is taken.
    if (quiz->released_at > now)
    {
        error = "quiz " + std::to_string(quiz->id) + " is not released yet";
        return false;
    }
    // The game uploads a quiz once it is finished, so never without answers; an empty result kept
    // would refuse the device's real one for ever as a different result.
    if (upload.answers.empty())
    {
        error = "a result without answers";
        return false;
    }
    // Only an excess is refused; fewer answers than the quiz shows are accepted.
    if (static_cast<long long>(upload.answers.size()) > quiz->questionsPlayed())
    {
        error = std::to_string(upload.answers.size()) + " answers, but quiz " + std::to_string(quiz->id) +
                " shows only " + std::to_string(quiz->questionsPlayed()) + " questions";
        return false;
    }
    std::set<int> seen;
    for (std::size_t i = 0; i < upload.answers.size(); ++i)
    {
        const UploadedAnswer& a = upload.answers[i];
        const std::string which =
            "answer " + std::to_string(i) + " (question " + std::to_string(a.question_id) + ")";
        // The lookup spans the whole catalog, so a question that exists may still belong to
        // another quiz. The null test must come first.
        const CatalogQuestion* question = catalog.question(a.question_id);
        if (!question || question->quiz_id != quiz->id)
        {
            error = which + " is not a question of quiz " + std::to_string(quiz->id);
            return false;
        }
        if (!seen.insert(a.question_id).second)
        {
            error = which + " answers that question a second time";
            return false;
        }
        // A right answer at exactly the limit passes; a wrong one passes even at 0 ms.
        if (a.is_correct && a.time_ms < kFastestRightAnswerMs)
        {
            error = which + " is right after " + std::to_string(a.time_ms) +
                    " ms; no one reads and answers in under " + std::to_string(kFastestRightAnswerMs) + " ms";
            return false;
        }
        // The cast keeps the value because `readUpload` admits no negative time.
        const int points = Scoring::calculateScore(
            static_cast<unsigned long>(a.time_ms), a.is_correct, question->difficulty, quiz->no_of_questions);
        bool earlier = false;
        for (const int d : question->earlierDifficulties)
            earlier = earlier || a.score == Scoring::calculateScore(static_cast<unsigned long>(a.time_ms),
                                                                    a.is_correct,
                                                                    d,
                                                                    quiz->no_of_questions);
        // One match with any difficulty, present or earlier, is enough; the message quotes the
        // points for the present one.
        if (a.score != points && !earlier)
        {
            error = which + " claims " + std::to_string(a.score) + " points; the rule gives " +
                    std::to_string(points);
            return false;
        }
        // Adds the claimed points, not `points`: if the present difficulty gives 80 and an earlier
        // one 50, a claim of 50 is accepted and counts as 50. The sum is a `long long` because
        // single scores may reach INT_MAX.
        result.score += a.score;
        result.correct_answers += a.is_correct ? 1 : 0;
    }
    return true;
}
} // namespace quizserver
