#pragma once

#include "game/store/Question.h"
#include "game/store/QuestionAnswer.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace engine
{
class HttpResponse;
}

// The quiz server's wire format, written once for every sender: the URL of each of the three
// requests (question download, score upload, leaderboard query), the form and query texts, and the
// readers that turn a response into a typed result. Plain functions over strings, so the callers
// (the background jobs of GameApplication, the score panel, the leaderboard panel, the reference
// server's tests) and their tests share one contract. Nothing here sends, stores or touches a screen.
//
// Values from outside the game (the device identifier, the Facebook token) are percent-encoded as
// application/x-www-form-urlencoded values, so a token holding "&" or "=" cannot add or change a
// field; field names and their order are the server's and never encoded. Numbers are decimal.
//
// Every reader applies the same acceptance steps and logs the game's fixed texts:
//   1. no complete response, or a status other than 200: logs "ERROR"; not accepted;
//   2. the score upload and the leaderboard log "Response message: " followed by the body (its
//      bounded excerpt, bodyExcerpt());
//   3. a body that is not a JSON object (empty, HTML, invalid UTF-8, too deep, wrong `success` type):
//      not accepted, nothing more logged;
//   4. no `success`: not accepted, silently; `success` false: logs "ERRORS"; not accepted.
// Parsing is iterative, so deep nesting cannot exhaust the stack.
namespace ServerApi
{

// ---- What the readers accept ----
//
// An answer is read on the game thread, and what it holds is drawn there too: a 200 KB name froze
// one frame of the board for seconds in the label's layout, 1 MB question texts froze the start of
// a stage. So every text and list a reader hands on is bounded, far above anything this game's
// server sends (its longest question is under 130 bytes, its boards hold 250 rows).

// A download with more questions than this is refused whole: no store of this game holds that many.
constexpr std::size_t kMaxDownloadQuestions = 5000;
// A question whose text or one of whose answers is longer (in bytes) is skipped like a malformed one.
constexpr std::size_t kMaxQuestionTextBytes = 512;
constexpr std::size_t kMaxAnswerTextBytes = 128;
// Rows past these in a board's list are dropped (the server sends its top 250).
constexpr std::size_t kMaxBoardRows = 250;
// A longer name or rank text is cut at the last whole character within the bound.
constexpr std::size_t kMaxNameBytes = 128;
constexpr std::size_t kMaxLabelBytes = 64;
// A longer picture address reads as none: a cut address names another picture or none at all.
constexpr std::size_t kMaxPictureUrlBytes = 2048;
// The largest body taken off the wire (after decompression); a larger one is cut off by the HTTP
// client and read as no answer. The download of 5000 long questions fits; a board of 250 rows
// is some 50 KB.
constexpr std::size_t kMaxDownloadBodyBytes = 8u * 1024u * 1024u;
constexpr std::size_t kMaxReplyBodyBytes = 1u * 1024u * 1024u;
// How much of a body "Response message: " logs.
constexpr std::size_t kMaxLoggedBodyBytes = 300;

// What the log shows of a body: at most kMaxLoggedBodyBytes of text made from it (whole UTF-8
// characters as they are, control characters written out as printable() does, any other byte as
// "\xNN"), followed by " ... (<n> bytes)" when the body was longer.
[[nodiscard]] std::string bodyExcerpt(const std::string& body);

// ---- URLs (`baseUrl` is Globals::BASE_URL(), ending in "/api/v1/quiz/") ----

// baseUrl + "ridizoroQuizzes" (GET).
[[nodiscard]] std::string questionsUrl(const std::string& baseUrl);
// baseUrl + "score/save" (POST, body scoreUploadForm()).
[[nodiscard]] std::string scoreSaveUrl(const std::string& baseUrl);
// baseUrl + "scoreboard?" + query (GET, query leaderboardQuery()).
[[nodiscard]] std::string scoreboardUrl(const std::string& baseUrl, const std::string& query);
// baseUrl + "question/report" (POST, body questionReportForm()).
[[nodiscard]] std::string questionReportUrl(const std::string& baseUrl);

// ---- Request texts ----

// `value` as one application/x-www-form-urlencoded value: ASCII letters, digits and "*-._" as they
// are, a space as "+", every other byte as "%XX" (upper-case hex).
[[nodiscard]] std::string formValue(const std::string& value);

// The score upload body: "quiz[id]=<quizId>&device_token=<deviceId>", then
// "&fb_access_token=<token>" only when `fbAccessToken` (the plain token, not its sealed form) is not
// empty, then per answer-log entry i = 0, 1, ... in position order the four fields
// "&quiz[questions][i][question_id]=", "[is_correct]=" (1 or 0), "[time_ms]=", "[score]=".
[[nodiscard]] std::string scoreUploadForm(int quizId,
                                          const std::string& deviceId,
                                          const std::string& fbAccessToken,
                                          const std::map<int, QuestionAnswer>& answers);

// The question report body: "device_token=<deviceId>&question_ids=<ids>", the ids decimal and
// comma-separated (so "%2C" between them once encoded).
[[nodiscard]] std::string questionReportForm(const std::string& deviceId,
                                             const std::vector<int>& questionIds);

// Which leaderboard a query asks for; also picks the "quiz_" or "sum_" keys of its response.
enum class LeaderboardType
{
    QUIZ, // one quiz: "&type=quiz&quiz_id=<id>"
    ALL,  // overall: "&type=all"
};

// The leaderboard query text: "device_token=<deviceId>&fb_access_token=<token or nothing>&type=..."
// (the token field is always present, empty while logged out), with "&quiz_id=<quizId>" for QUIZ
// only (a quiz id of 0 asks the server for the overall board).
[[nodiscard]] std::string leaderboardQuery(const std::string& deviceId,
                                           const std::string& fbAccessTokenOrEmpty,
                                           LeaderboardType type,
                                           int quizId);

// ---- Responses ----

// What a reader needs of one HTTP answer. `present` is false when no complete answer came (refused,
// timed out, cut off at the size cap): such a response is never parsed.
struct Response
{
    bool present = false;
    long status = 0;
    std::string body;
};
// The engine's response as a Response; null reads as absent.
[[nodiscard]] Response fromHttp(const engine::HttpResponse* response);

// The question download. `accepted` when the acceptance steps passed (`success` true) and it holds
// at most kMaxDownloadQuestions questions; `questions` then holds every complete question of every
// `quiz_collection[].questions` array, in order. A collection element that is not an object with a
// `questions` array, and a question with a key missing or of another type or a text over its bound,
// are skipped and counted. No collection: accepted, no questions. A question's optional boolean
// `retired` takes it out of play (true) or back in (false); left out, it changes nothing, and any
// other value skips the question like a mistyped key.
struct QuestionDownload
{
    bool accepted = false;
    std::vector<Question> questions;
    int skippedElements = 0;
    int skippedQuestions = 0;
};
[[nodiscard]] QuestionDownload readQuestionDownload(const Response& response);

// One rank text of an accepted score upload: SHOW `text` (the server's `quiz_rank_label`, or "n/a"
// when its object is missing) or KEEP the label's previous text (the object is not an object, or
// its label is missing or not a string).
struct RankLabel
{
    enum class Action
    {
        KEEP,
        SHOW,
    };
    Action action = Action::KEEP;
    std::string text;
};

// The score upload. Only an `accepted` reply marks the quiz uploaded; the ranks are read from
// `my_global_score` and `my_friends_score` then, and stay KEEP otherwise.
//
// `shareUrl` is the address of the result's own page, when the server has one (its optional
// `share_url`); "" when it sends none, or one that is not an absolute http(s) address of at most
// kMaxPictureUrlBytes, which the game then does not share.
struct ScoreUploadReply
{
    bool accepted = false;
    RankLabel overallRank;
    RankLabel friendsRank;
    std::string shareUrl;
};
[[nodiscard]] ScoreUploadReply readScoreUpload(const Response& response);

// The question report. `accepted` marks the reports sent; `noSuchAddress` (a 404) is a server that
// takes no reports, asked again only at the next launch.
struct QuestionReportReply
{
    bool accepted = false;
    bool noSuchAddress = false;
};
[[nodiscard]] QuestionReportReply readQuestionReport(const Response& response);

// One line of a leaderboard. An invitable friend (`fb_invitable` true, friend lists only) carries
// no score or correct answers. `correctAnswers` is read for a QUIZ board only, else 0. A null name
// or picture reads as "".
struct LeaderboardEntry
{
    int score = 0;
    std::string displayName;
    std::string pictureUrl;
    int correctAnswers = 0;
    bool invitable = false;
};

// The player's own line: `present` when its object came; a missing member reads as 0 or "".
struct OwnStanding
{
    bool present = false;
    int score = 0;
    int correctAnswers = 0;
    std::string rankLabel;
};

// The leaderboard query, read with the "quiz_" or "sum_" keys of `type`. A list that is missing or
// not an array stays empty; an entry that is not an object, lacks its score (unless invitable) or
// has a key of another type is skipped. An own standing whose object is missing, not an object or
// has a member of another type is not `present`.
struct LeaderboardReply
{
    bool accepted = false;
    std::vector<LeaderboardEntry> globalScores;
    std::vector<LeaderboardEntry> friendScores;
    OwnStanding myGlobalScore;
    OwnStanding myFriendsScore;
};
[[nodiscard]] LeaderboardReply readLeaderboard(const Response& response, LeaderboardType type);

} // namespace ServerApi
