/*
 * Builds the URLs and form texts of the quiz server's requests and turns its responses into typed
 * replies. On the way in, fromHttp() reduces the engine's response to a Response, accept() runs
 * the shared checks and the parse, and small member readers then pick typed values out of the
 * document. Those report a missing or mistyped value as null or nullopt, and the reader above them
 * decides whether that drops an item, leaves a default or marks a part as absent. No changeable
 * state is kept between calls.
 */
#include "game/sync/ServerApi.h"

#include "engine/base/Log.h"
#include "engine/base/Text.h"
#include "engine/base/Url.h"
#include "engine/services/Http.h"
#include "engine/services/Json.h"
#include "game/store/Patch.h"

#include <optional>
#include <rapidjson/document.h>

namespace ServerApi
{
namespace
{
using rapidjson::Value;

// Steps 1 to 4 of the acceptance rules shared by the three responses. The parsed object when the
// response was accepted, else nullopt with the fixed log lines written. `notUnderstood`, when given,
// is set when a 200 answer was refused for its body (not JSON, not an object, no boolean success),
// the one refusal the fixed lines say nothing about when the body itself is not logged.
std::optional<rapidjson::Document>
accept(const Response& response, bool logBody, bool* notUnderstood = nullptr)
{
    // Only 200 counts, so a 201 or 204 ends here as well. notUnderstood stays as the caller set
    // it.
    if (!response.present || response.status != 200)
    {
        engine::log("ERROR");
        return std::nullopt;
    }
    if (logBody)
        engine::log("Response message: %s", bodyExcerpt(response.body).c_str());
    // Parsed without recursion and with UTF-8 checked, so a hostile nesting cannot overflow the stack
    // and invalid text never reaches a label or the database.
    rapidjson::Document document;
    // The shared exit for a body of the wrong shape. The flag is only ever set to true here, so
    // the caller must start it at false.
    const auto refuse = [&]
    {
        if (notUnderstood)
            *notUnderstood = true;
        return std::nullopt;
    };
    // FindMember() needs an object, so the type is checked before the lookup below; an array or a
    // bare number stops here.
    if (!engine::parseJson(response.body, document) || !document.IsObject())
        return refuse();
    const auto success = document.FindMember("success");
    if (success == document.MemberEnd() || !success->value.IsBool())
        return refuse();
    // A false success is a well-formed answer in which the server refuses, so notUnderstood is
    // left alone.
    if (!success->value.GetBool())
    {
        engine::log("ERRORS");
        return std::nullopt;
    }
    return document;
}

// At most `bound` bytes of `text` (valid UTF-8, as the parser leaves every string), cut before a
// character that would not fit whole.
std::string cutAt(std::string text, std::size_t bound)
{
    if (text.size() <= bound)
        return text;
    std::size_t end = 0;
    while (end < bound)
    {
        // Steps by whole characters. With a bound of 64 and a two-byte character starting at
        // offset 63, 63 + 2 exceeds 64 and the text is cut to 63 bytes. A length of 0 would never
        // move `end`, so it ends the loop too.
        const std::size_t length = engine::utf8SequenceAt(text, end).length;
        if (length == 0 || end + length > bound)
            break;
        end += length;
    }
    text.resize(end);
    return text;
}

// Null means the key is absent; a JSON null comes back as a value. `object` must already be known
// to be an object, and the pointer leads into the document, so it must not outlive it.
const Value* member(const Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// IsInt() holds only for whole numbers that fit an int, so 3000000000, 1.5 and "7" all give
// nullopt instead of a shortened or converted value.
std::optional<int> intMember(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    if (!value || !value->IsInt())
        return std::nullopt;
    return value->GetInt();
}

std::optional<std::string> stringMember(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    if (!value || !value->IsString())
        return std::nullopt;
    // The length is passed because a JSON string may contain a zero byte, which would end a plain
    // C string copy early.
    return std::string(value->GetString(), value->GetStringLength());
}

// A member that may be missing or null ("") but is otherwise a string; nullopt for another type.
std::optional<std::string> nullableString(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    if (!value || value->IsNull())
        return std::string();
    if (!value->IsString())
        return std::nullopt;
    return std::string(value->GetString(), value->GetStringLength());
}

// A member that may be missing (0) but is otherwise an integer; nullopt for another type.
std::optional<int> optionalInt(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    // Only an absent key gives 0. A JSON null fails IsInt() below and gives nullopt, unlike in
    // nullableString().
    if (!value)
        return 0;
    if (!value->IsInt())
        return std::nullopt;
    return value->GetInt();
}

// All or nothing: one missing, mistyped or overlong value rejects the whole question, and
// readQuestionDownload() counts it as skipped.
std::optional<Question> readQuestion(const Value& item)
{
    if (!item.IsObject())
        return std::nullopt;
    const auto id = intMember(item, "id");
    const auto quizId = intMember(item, "quiz_id");
    const auto difficulty = intMember(item, "difficulty");
    auto text = stringMember(item, "question");
    auto answer1 = stringMember(item, "answer_1");
    auto answer2 = stringMember(item, "answer_2");
    auto answer3 = stringMember(item, "answer_3");
    auto answer4 = stringMember(item, "answer_4");
    auto correct = stringMember(item, "correct_answer_string");
    if (!id || !quizId || !difficulty || !text || !answer1 || !answer2 || !answer3 || !answer4 || !correct)
        return std::nullopt;
    // The size checks dereference the optionals, so they must stay below the presence check. The
    // bounds are inclusive: 512 bytes pass, 513 do not.
    if (text->size() > kMaxQuestionTextBytes)
        return std::nullopt;
    for (const std::string* answer : {&*answer1, &*answer2, &*answer3, &*answer4, &*correct})
        if (answer->size() > kMaxAnswerTextBytes)
            return std::nullopt;
    // Optional: a server that knows nothing of retirement leaves it out, and a stored flag stays.
    const Value* retired = member(item, "retired");
    // A JSON null is present but not boolean, so it rejects the question instead of counting as
    // left out.
    if (retired && !retired->IsBool())
        return std::nullopt;
    Question question(*id,
                      *quizId,
                      std::move(*text),
                      std::move(*answer1),
                      std::move(*answer2),
                      std::move(*answer3),
                      std::move(*answer4),
                      std::move(*correct),
                      *difficulty);
    if (retired)
        question.retired = retired->GetBool();
    return question;
}

RankLabel readRank(const Value& reply, const char* name)
{
    const Value* standing = member(reply, name);
    if (!standing)
        return {RankLabel::Action::SHOW, "n/a"};
    // A JSON null counts as present, so it lands here and gives KEEP, the default action, and not
    // "n/a".
    if (!standing->IsObject())
        return {};
    auto label = stringMember(*standing, "quiz_rank_label");
    if (!label)
        return {};
    return {RankLabel::Action::SHOW, cutAt(std::move(*label), kMaxLabelBytes)};
}

// The key names of one kind of leaderboard.
struct BoardKeys
{
    const char* score;
    const char* rankLabel;
    bool readsCorrectAnswers;
};

// Ties the key names to the kind of board in one place, so the rows and the own standings of a
// reply are read with the same names. The pointers are to string literals and stay valid for the
// whole run.
BoardKeys keysFor(LeaderboardType type)
{
    if (type == LeaderboardType::QUIZ)
        return {"quiz_score", "quiz_rank_label", true};
    return {"sum_score", "sum_rank_label", false};
}

std::optional<LeaderboardEntry> readEntry(const Value& item, const BoardKeys& keys, bool friendList)
{
    if (!item.IsObject())
        return std::nullopt;
    LeaderboardEntry entry;
    auto name = nullableString(item, "display_name");
    auto picture = nullableString(item, "fb_picture_url");
    if (!name || !picture)
        return std::nullopt;
    entry.displayName = cutAt(std::move(*name), kMaxNameBytes);
    // An overlong address leaves pictureUrl empty but keeps the row, whereas an overlong name is
    // shortened.
    if (picture->size() <= kMaxPictureUrlBytes)
        entry.pictureUrl = std::move(*picture);
    // Only the friend list looks at fb_invitable; in another list a row with that key still needs
    // its score.
    if (friendList)
    {
        if (const Value* invitable = member(item, "fb_invitable"))
        {
            // Present, true or false: the entry carries no score to read.
            if (!invitable->IsBool())
                return std::nullopt;
            entry.invitable = invitable->GetBool();
            return entry;
        }
    }
    const auto score = intMember(item, keys.score);
    if (!score)
        return std::nullopt;
    entry.score = *score;
    if (keys.readsCorrectAnswers)
    {
        // A missing count reads as 0, but a mistyped one drops the whole row, name and score
        // included.
        const auto correct = optionalInt(item, "quiz_correct_answers");
        if (!correct)
            return std::nullopt;
        entry.correctAnswers = *correct;
    }
    return entry;
}

// A missing list or one of another type gives an empty vector, not a refusal, so the other parts
// of the reply are still read.
std::vector<LeaderboardEntry> readEntries(const Value& reply, const char* name, const BoardKeys& keys)
{
    std::vector<LeaderboardEntry> entries;
    const Value* list = member(reply, name);
    if (!list || !list->IsArray())
        return entries;
    // Compares the text of the name, which must match what readLeaderboard() passes; otherwise
    // invitable friends without a score would be dropped.
    const bool friendList = std::string(name) == "friend_scores";
    std::size_t dropped = 0;
    for (const Value& item : list->GetArray())
    {
        // The limit counts rows kept, not items seen, so malformed rows before it take no place.
        // Once it is reached the rest are counted unread: 260 good rows keep 250 and report 10
        // dropped.
        if (entries.size() == kMaxBoardRows)
        {
            ++dropped;
            continue;
        }
        if (auto entry = readEntry(item, keys, friendList))
            entries.push_back(std::move(*entry));
    }
    if (dropped > 0)
        engine::log("Leaderboard: %zu rows of %s past the first %zu dropped", dropped, name, kMaxBoardRows);
    return entries;
}

OwnStanding readStanding(const Value& reply, const char* name, const BoardKeys& keys)
{
    const Value* standing = member(reply, name);
    if (!standing || !standing->IsObject())
        return {};
    const auto score = optionalInt(*standing, keys.score);
    // On an ALL board this is an optional holding 0, so the check below passes without the key
    // being looked up.
    const auto correct = keys.readsCorrectAnswers ? optionalInt(*standing, "quiz_correct_answers") : 0;
    const Value* label = member(*standing, keys.rankLabel);
    // Absence is harmless, a wrong type is not. On an ALL board {"sum_score": 40} is a present
    // standing with score 40 and an empty label, while a null label makes the whole standing
    // absent.
    if (!score || !correct || (label && !label->IsString()))
        return {};
    OwnStanding own;
    own.present = true;
    own.score = *score;
    own.correctAnswers = *correct;
    if (label)
        own.rankLabel = cutAt(std::string(label->GetString(), label->GetStringLength()), kMaxLabelBytes);
    return own;
}
} // namespace

std::string bodyExcerpt(const std::string& body)
{
    // A body of any bytes (HTML, binary, cut UTF-8) gives a line of text in the log's one form.
    engine::PrintablePrefix excerpt = engine::printablePrefix(body, kMaxLoggedBodyBytes);
    // Compares the body bytes taken in, not the length of the excerpt, since escapes make the text
    // longer than the bytes it stands for.
    if (excerpt.consumed < body.size())
        excerpt.text += " ... (" + std::to_string(body.size()) + " bytes)";
    return excerpt.text;
}

// No separator is added here or in the other URL builders, so a baseUrl without its final slash
// would run into the path.
std::string questionsUrl(const std::string& baseUrl)
{
    return baseUrl + "ridizoroQuizzes";
}

std::string scoreSaveUrl(const std::string& baseUrl)
{
    return baseUrl + "score/save";
}

// The query is appended as it stands, so its values must already be encoded, as leaderboardQuery()
// leaves them.
std::string scoreboardUrl(const std::string& baseUrl, const std::string& query)
{
    return baseUrl + "scoreboard?" + query;
}

std::string questionReportUrl(const std::string& baseUrl)
{
    return baseUrl + "question/report";
}

// Ids 4 and 9 are joined to "4,9" and then encoded as one value, giving "question_ids=4%2C9". An
// empty list still sends the field, with an empty value.
std::string questionReportForm(const std::string& deviceId, const std::vector<int>& questionIds)
{
    std::string ids;
    for (int questionId : questionIds)
        ids += (ids.empty() ? "" : ",") + std::to_string(questionId);
    return "device_token=" + formValue(deviceId) + "&question_ids=" + formValue(ids);
}

std::string formValue(const std::string& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value)
    {
        // char may be signed. Without the cast a byte such as 0xC3 could be negative, and the
        // shift below would index kHex out of bounds.
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
                          byte == '_';
        if (kept)
            encoded += c;
        else if (byte == ' ')
            encoded += '+';
        else
        {
            encoded += '%';
            // The high four bits come first, then the low four: '+' is 0x2B and becomes "%2B", so
            // it cannot be mistaken for an encoded space.
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string scoreUploadForm(int quizId,
                            const std::string& deviceId,
                            const std::string& fbAccessToken,
                            const std::map<int, QuestionAnswer>& answers)
{
    using patch::to_string;
    std::string form = "quiz[id]=" + to_string(quizId);
    form += "&device_token=" + formValue(deviceId);
    if (!fbAccessToken.empty())
        form += "&fb_access_token=" + formValue(fbAccessToken);
    // Numbers the entries sent, not the map's keys: answers at positions 0, 2 and 5 go out as 0, 1
    // and 2. The map iterates in ascending key order, which gives the position order.
    int i = 0;
    for (const auto& [position, answer] : answers)
    {
        const std::string prefix = "&quiz[questions][" + to_string(i++) + "]";
        form += prefix + "[question_id]=" + to_string(answer.question_id);
        form += prefix + "[is_correct]=" + to_string(answer.correct);
        form += prefix + "[time_ms]=" + to_string(answer.time_answered);
        form += prefix + "[score]=" + to_string(answer.score);
    }
    return form;
}

std::string leaderboardQuery(const std::string& deviceId,
                             const std::string& fbAccessTokenOrEmpty,
                             LeaderboardType type,
                             int quizId)
{
    std::string query = "device_token=" + formValue(deviceId);
    query += "&fb_access_token=" + formValue(fbAccessTokenOrEmpty);
    // quizId is used for QUIZ only; for ALL its value is ignored.
    if (type == LeaderboardType::QUIZ)
        query += "&type=quiz&quiz_id=" + patch::to_string(quizId);
    else
        query += "&type=all";
    return query;
}

Response fromHttp(const engine::HttpResponse* response)
{
    Response read;
    if (!response)
        return read;
    const long code = response->getResponseCode();
    // A transfer that failed after its status line (cut off at the size cap) still has a 2xx code
    // but no whole body; only a completed transfer, or a completed error status, is an answer.
    const bool errorStatus = code != 0 && (code < 200 || code >= 300);
    // A 200 whose transfer failed meets neither condition and stays absent. A 404 meets the second
    // even if isSucceed() is false, so readQuestionReport() can still see it.
    read.present = response->isSucceed() || errorStatus;
    // The status is kept even when the response is not present, so a reader must test `present` as
    // well, as accept() does.
    read.status = code;
    if (read.present)
        read.body = response->getResponseDataString();
    return read;
}

QuestionDownload readQuestionDownload(const Response& response)
{
    QuestionDownload download;
    bool notUnderstood = false;
    const auto document = accept(response, false, &notUnderstood);
    if (!document)
    {
        // Its body is never logged (it is the whole collection), so say what became of it.
        if (notUnderstood)
            engine::log("Question download not understood (%zu bytes); the stored questions stay as they are",
                        response.body.size());
        return download;
    }
    download.accepted = true;
    const Value* collection = member(*document, "quiz_collection");
    if (!collection || !collection->IsArray())
    {
        if (collection)
            engine::log("Question download: quiz_collection is not a list; no questions imported");
        return download;
    }
    for (const Value& element : collection->GetArray())
    {
        // The object test must come first, because member() may only be called on an object.
        const Value* questions = element.IsObject() ? member(element, "questions") : nullptr;
        if (!questions || !questions->IsArray())
        {
            ++download.skippedElements;
            continue;
        }
        for (const Value& item : questions->GetArray())
        {
            // A bad question costs only itself; its neighbours in the same array are still taken.
            if (auto question = readQuestion(item))
                download.questions.push_back(std::move(*question));
            else
                ++download.skippedQuestions;
        }
    }
    // Counts complete questions only, after the loop, so skipped ones do not weigh in: 5000 pass,
    // while 5001 refuse the whole download.
    if (download.questions.size() > kMaxDownloadQuestions)
    {
        engine::log("Question download refused: %zu questions, more than the %zu a download may hold; the "
                    "stored questions stay as they are",
                    download.questions.size(),
                    kMaxDownloadQuestions);
        // A fresh reply is returned because `download` already has `accepted` set and the
        // questions in it.
        return QuestionDownload{};
    }
    if (download.skippedElements > 0 || download.skippedQuestions > 0)
        engine::log("Question download: %d questions and %d quiz entries skipped, not in the expected form",
                    download.skippedQuestions,
                    download.skippedElements);
    return download;
}

QuestionReportReply readQuestionReport(const Response& response)
{
    QuestionReportReply reply;
    // Taken from the status itself, because accept() answers nullopt for every refusal and a 404
    // could not be told from a lost connection afterwards.
    reply.noSuchAddress = response.present && response.status == 404;
    reply.accepted = accept(response, false).has_value();
    return reply;
}

ScoreUploadReply readScoreUpload(const Response& response)
{
    ScoreUploadReply reply;
    const auto document = accept(response, true);
    if (!document)
        return reply;
    reply.accepted = true;
    // The two ranks are read independently: a malformed one gives KEEP for itself and changes
    // neither the other nor `accepted`.
    reply.overallRank = readRank(*document, "my_global_score");
    reply.friendsRank = readRank(*document, "my_friends_score");
    // Never cut: a cut address leads to another page or none.
    engine::UrlParts parts;
    if (auto url = stringMember(*document, "share_url");
        url && url->size() <= kMaxPictureUrlBytes && !engine::splitHttpUrl(*url, parts))
        reply.shareUrl = std::move(*url);
    return reply;
}

LeaderboardReply readLeaderboard(const Response& response, LeaderboardType type)
{
    LeaderboardReply reply;
    const auto document = accept(response, true);
    if (!document)
        return reply;
    reply.accepted = true;
    // `type` must be the one the query was made with. A reply holding only "quiz_score" keys, read
    // as ALL, would lose its scored rows, and an own standing would show a score of 0.
    const BoardKeys keys = keysFor(type);
    // From here on a malformed part only leaves itself empty or not present; the reply stays
    // accepted.
    reply.globalScores = readEntries(*document, "global_scores", keys);
    reply.friendScores = readEntries(*document, "friend_scores", keys);
    reply.myGlobalScore = readStanding(*document, "my_global_score", keys);
    reply.myFriendsScore = readStanding(*document, "my_friends_score", keys);
    return reply;
}

} // namespace ServerApi
