/*
 * Checks the functions that turn game data into requests for the quiz server and turn its replies
 * back into plain structs. No socket is opened: requests are compared as finished strings, and
 * replies are built by hand as Response values or, for the transfer check, as an HttpResponse
 * object. Most cases sit in tables, where a row holds the input and the expected result and one
 * parameterized test runs it. Where logging matters, a LogCapture is opened just before the call
 * and its lines are compared afterwards. The last part covers size bounds and uses the bound
 * constants of ServerApi, though a few expected texts and sizes are written out as numbers.
 */
#include "game/sync/ServerApi.h"

#include "engine/services/Http.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
using ServerApi::LeaderboardType;
using ServerApi::RankLabel;
using ServerApi::Response;

// The members are present, status and body, in that order, so this stands for a completed transfer
// with status 200. Only the body then decides what a reader does.
Response ok(std::string body)
{
    return {true, 200, std::move(body)};
}

// The map key becomes the index in quiz[questions][i], and std::map walks its keys in ascending
// order, so the form's field order is fixed. Of the constructor arguments, the last four reach the
// form as question id, correct flag, time and score; the leading 4 and 2 do not appear there.
std::map<int, QuestionAnswer> threeAnswers()
{
    return {{0, QuestionAnswer(4, 2, 11, true, 1520, 240000)},
            {1, QuestionAnswer(4, 2, 12, false, 30000, 0)},
            {2, QuestionAnswer(4, 2, 13, true, 800, 295000)}};
}

// Must match threeAnswers() value for value: 3 answers with 4 fields each give the 12 fields
// counted in the tests below. It starts with & so that it can be appended directly to the leading
// fields. Brackets in the field names stay as they are; only values are percent-encoded.
const std::string kThreeAnswerFields = "&quiz[questions][0][question_id]=11&quiz[questions][0][is_correct]=1"
                                       "&quiz[questions][0][time_ms]=1520&quiz[questions][0][score]=240000"
                                       "&quiz[questions][1][question_id]=12&quiz[questions][1][is_correct]=0"
                                       "&quiz[questions][1][time_ms]=30000&quiz[questions][1][score]=0"
                                       "&quiz[questions][2][question_id]=13&quiz[questions][2][is_correct]=1"
                                       "&quiz[questions][2][time_ms]=800&quiz[questions][2][score]=295000";

// The base URL has to end in a slash, because the paths are appended with nothing in between. The
// scoreboard query is also appended unchanged after the question mark, so its values must already
// be encoded, as leaderboardQuery does.
TEST(ServerApiRequests, UrlsHangBelowTheBaseUrl)
{
    const std::string base = "https://quiz.example/api/v1/quiz/";
    EXPECT_EQ(ServerApi::questionsUrl(base), base + "ridizoroQuizzes");
    EXPECT_EQ(ServerApi::scoreSaveUrl(base), base + "score/save");
    EXPECT_EQ(ServerApi::scoreboardUrl(base, "device_token=d"), base + "scoreboard?device_token=d");
}

// Encoding works byte by byte with upper-case hex. A space becomes +, so a real + has to become
// %2B or it would be read back as a space. A two-byte character gives two escapes: C3 A9 turns
// into %C3%A9.
TEST(ServerApiRequests, FormValuesKeepOnlyUnreservedBytesAsTheyAre)
{
    EXPECT_EQ(ServerApi::formValue("EAAB-x_y.z*09"), "EAAB-x_y.z*09") << "tokens and UUIDs pass unchanged";
    EXPECT_EQ(ServerApi::formValue("a b"), "a+b");
    EXPECT_EQ(ServerApi::formValue("t&quiz[id]=9"), "t%26quiz%5Bid%5D%3D9");
    EXPECT_EQ(ServerApi::formValue("100%+/?#"), "100%25%2B%2F%3F%23");
    EXPECT_EQ(ServerApi::formValue("\xC3\xA9\n"), "%C3%A9%0A") << "UTF-8 and control bytes";
    EXPECT_EQ(ServerApi::formValue(""), "");
}

// One case for scoreUploadForm. threeLogged picks between the answers of threeAnswers() and an
// empty map, which keeps the table rows short.
struct UploadForm
{
    // Describes the row; PrintTo shows it when a case is listed or fails.
    const char* why;
    std::string token;
    bool threeLogged;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type. Without it the parameter would be printed as raw bytes, which for a struct holding strings
// says nothing useful.
void PrintTo(const UploadForm& row, std::ostream* out)
{
    *out << row.why;
}

// Adds nothing to the base class, but TEST_P needs a fixture type of its own so that its table is
// bound to this test only.
class ScoreUploadFormTest : public testing::TestWithParam<UploadForm>
{
};

// The whole string is compared, so a change in field order fails as well as a wrong value. An
// empty token leaves out fb_access_token altogether, unlike the leaderboard query, which sends it
// empty.
TEST_P(ScoreUploadFormTest, WritesTheFieldsInTheServersOrder)
{
    const UploadForm& row = GetParam();
    const auto answers = row.threeLogged ? threeAnswers() : std::map<int, QuestionAnswer>{};
    EXPECT_EQ(ServerApi::scoreUploadForm(7, "dev-1", row.token, answers), row.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ServerApi, ScoreUploadFormTest, testing::Values(
    UploadForm{"never logged in, nothing answered", "",      false, "quiz[id]=7&device_token=dev-1"},
    UploadForm{"never logged in, 3 answers: 2 + 12 fields", "", true, "quiz[id]=7&device_token=dev-1" + kThreeAnswerFields},
    UploadForm{"logged in, 3 answers: 3 + 12 fields", "EAAtok", true,
               "quiz[id]=7&device_token=dev-1&fb_access_token=EAAtok" + kThreeAnswerFields},
    UploadForm{"a token that tries to add a field", "a&quiz[id]=1", false,
               "quiz[id]=7&device_token=dev-1&fb_access_token=a%26quiz%5Bid%5D%3D1"}));
// clang-format on

TEST(ServerApiRequests, AHostileTokenOrDeviceIdCannotAddOrChangeAField)
{
    const std::string form =
        ServerApi::scoreUploadForm(7, "dev=1&quiz[id]=2", "tok&device_token=evil", threeAnswers());
    // Decoding the form again shows what a server would see. If an & or = from the device id or
    // the token got through unescaped, there would be more than 15 fields or a value would be cut
    // short. The size is asserted first because the lines after it index into the list.
    const auto fields = test::formFields(form);
    ASSERT_EQ(fields.size(), 3u + 12u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"quiz[id]", "7"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"device_token", "dev=1&quiz[id]=2"}));
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"fb_access_token", "tok&device_token=evil"}));
    EXPECT_EQ(fields[3].first, "quiz[questions][0][question_id]");
}

// The type alone decides whether quiz_id is sent: for ALL the given 5 is dropped, while for QUIZ
// even a 0 is written. The token field stays in place when the token is empty.
TEST(ServerApiRequests, LeaderboardQueryAlwaysCarriesTheTokenFieldAndTheQuizIdOnlyForOneQuiz)
{
    EXPECT_EQ(ServerApi::leaderboardQuery("dev-1", "", LeaderboardType::QUIZ, 5),
              "device_token=dev-1&fb_access_token=&type=quiz&quiz_id=5");
    EXPECT_EQ(ServerApi::leaderboardQuery("dev-1", "EAA&x", LeaderboardType::ALL, 5),
              "device_token=dev-1&fb_access_token=EAA%26x&type=all");
    EXPECT_EQ(ServerApi::leaderboardQuery("dev-1", "", LeaderboardType::QUIZ, 0),
              "device_token=dev-1&fb_access_token=&type=quiz&quiz_id=0");
}

// ---- Acceptance, the same for the three readers ----

struct Acceptance
{
    // Names the reply being tried; printed by PrintTo in place of the raw struct.
    const char* why;
    Response response;
    bool accepted;
    // Lines logged by the score upload reader; the download logs the same without the body line,
    // and says in a line of its own when it could not read the body at all.
    std::vector<std::string> uploadLog;
    // Set for replies with status 200 whose body yields no boolean success, such as an empty body,
    // HTML or trailing text. It stays false for a bad status, where the body is not looked at, and
    // for a readable success:false, which logs ERRORS instead.
    bool notUnderstood = false;
};

void PrintTo(const Acceptance& row, std::ostream* out)
{
    *out << row.why;
}

class AcceptanceTest : public testing::TestWithParam<Acceptance>
{
};

// Only the size of the body goes into the line, never its text. For the body [] the line says (2
// bytes).
std::string notUnderstoodLine(const std::string& body)
{
    return "Question download not understood (" + std::to_string(body.size()) +
           " bytes); the stored questions stay as they are";
}

// Turns the log expected from an upload into the one expected from a download. The list is taken
// by value, so the table row stays untouched. Searching backwards from position 0 can match only
// at the very start, which makes rfind a prefix test. For the rejected row, the body line goes and
// ERRORS remains.
std::vector<std::string> withoutBodyLine(std::vector<std::string> lines)
{
    lines.erase(std::remove_if(lines.begin(),
                               lines.end(),
                               [](const std::string& line)
                               { return line.rfind("Response message: ", 0) == 0; }),
                lines.end());
    return lines;
}

// Each reader runs in its own block with its own LogCapture, so the lines of one cannot be counted
// for the next. The full list of lines is compared, which means an extra line fails the test just
// as a lost one does.
TEST_P(AcceptanceTest, EveryReaderAcceptsAndLogsAlike)
{
    const Acceptance& row = GetParam();
    {
        test::LogCapture log;
        EXPECT_EQ(ServerApi::readScoreUpload(row.response).accepted, row.accepted);
        EXPECT_EQ(log.lines(), row.uploadLog);
    }
    {
        test::LogCapture log;
        EXPECT_EQ(ServerApi::readLeaderboard(row.response, LeaderboardType::ALL).accepted, row.accepted);
        EXPECT_EQ(log.lines(), row.uploadLog);
    }
    {
        test::LogCapture log;
        EXPECT_EQ(ServerApi::readQuestionDownload(row.response).accepted, row.accepted);
        std::vector<std::string> expected = withoutBodyLine(row.uploadLog);
        if (row.notUnderstood)
            expected.push_back(notUnderstoodLine(row.response.body));
        EXPECT_EQ(log.lines(), expected) << "the download's body is never logged";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ServerApi, AcceptanceTest, testing::Values(
    Acceptance{"no response at all",   {false, 0, ""},                           false, {"ERROR"}},
    Acceptance{"server error",         {true, 500, R"({"success":true})"},       false, {"ERROR"}},
    Acceptance{"another 2xx",          {true, 204, ""},                          false, {"ERROR"}},
    Acceptance{"empty body",           ok(""),                                   false, {"Response message: "}, true},
    Acceptance{"HTML error page",      ok("<html>oops</html>"),                  false, {"Response message: <html>oops</html>"}, true},
    Acceptance{"an array",             ok("[]"),                                 false, {"Response message: []"}, true},
    Acceptance{"empty object",         ok("{}"),                                 false, {"Response message: {}"}, true},
    Acceptance{"success not boolean",  ok(R"({"success":"yes"})"),               false, {R"(Response message: {"success":"yes"})"}, true},
    Acceptance{"invalid UTF-8",        ok("{\"success\":true,\"x\":\"\xC3\x28\"}"), false, {"Response message: {\"success\":true,\"x\":\"\\xc3(\"}"}, true},
    Acceptance{"trailing garbage",     ok(R"({"success":true} x)"),              false, {R"(Response message: {"success":true} x)"}, true},
    Acceptance{"rejected",             ok(R"({"success":false})"),               false, {R"(Response message: {"success":false})", "ERRORS"}},
    Acceptance{"accepted",             ok(R"({"success":true})"),                true,  {R"(Response message: {"success":true})"}}));
// clang-format on

TEST(ServerApiResponses, DeepNestingIsRefusedWithoutOverflowingTheStack)
{
    // Deep enough to overflow a recursive parser's stack on the game thread.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The first body is well-formed JSON and the second lacks its closing brace. The first can
    // therefore be refused only for its depth, while the second shows that a broken end after deep
    // nesting is handled the same way.
    for (const std::string& body : {R"({"success":true,"x":)" + deep + "}", R"({"success":true,"x":)" + deep})
    {
        test::LogCapture log;
        EXPECT_FALSE(ServerApi::readQuestionDownload(ok(body)).accepted);
        EXPECT_EQ(log.lines(), std::vector<std::string>{notUnderstoodLine(body)});
    }
}

TEST(ServerApiResponses, OnlyACompletedTransferIsAResponse)
{
    using engine::HttpResponse;
    EXPECT_FALSE(ServerApi::fromHttp(nullptr).present);

    // The release() below gives up the reference that came with new, while the RefPtr keeps its
    // own. That one keeps the object alive for the rest of the test and frees it at the end.
    engine::RefPtr<HttpResponse> fine(new HttpResponse(nullptr));
    fine->release();
    fine->setSucceed(true);
    fine->setResponseCode(200);
    fine->responseData() = {'{', '}'};
    const Response read = ServerApi::fromHttp(fine.get());
    EXPECT_TRUE(read.present);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "{}");

    // Cut off at the size cap after a 200 status line: the partial body must never be parsed.
    fine->setSucceed(false);
    EXPECT_FALSE(ServerApi::fromHttp(fine.get()).present);

    // The succeed flag is still false from the step above, so here the status alone makes the
    // difference: 200 without success counts as no response, 503 as a response, and 0 again as
    // none.
    fine->setResponseCode(503);
    EXPECT_TRUE(ServerApi::fromHttp(fine.get()).present) << "an error status is an answer";
    fine->setResponseCode(0);
    EXPECT_FALSE(ServerApi::fromHttp(fine.get()).present) << "refused or timed out";
}

// ---- The download ----

TEST(ServerApiResponses, DownloadKeepsCompleteQuestionsAndSkipsBadElementsAndQuestions)
{
    // Questions 10 and 14 are complete and are kept; the unknown member extra does no harm.
    // Skipped as questions are 11 (no difficulty), the one whose id is text, and the plain string.
    // Skipped as quiz entries are 2 (no questions), 3 (questions is an object) and the number 7.
    // That gives the 3 and 3 in the log line.
    const std::string body = R"({"success":true,"quiz_collection":[
        {"id":1,"questions":[
            {"id":10,"quiz_id":1,"question":"Who?","answer_1":"A","answer_2":"B","answer_3":"C",
             "answer_4":"D","correct_answer_string":"B","difficulty":2,"extra":[1,2]},
            {"id":11,"quiz_id":1,"question":"No difficulty","answer_1":"A","answer_2":"B",
             "answer_3":"C","answer_4":"D","correct_answer_string":"A"},
            {"id":"12","quiz_id":1,"question":"Id as text","answer_1":"A","answer_2":"B",
             "answer_3":"C","answer_4":"D","correct_answer_string":"A","difficulty":1},
            "not an object"]},
        {"id":2},
        {"id":3,"questions":{"id":13}},
        7,
        {"id":4,"questions":[
            {"id":14,"quiz_id":999,"question":"Caf\u00e9 \"quoted\"","answer_1":"1","answer_2":"2",
             "answer_3":"3","answer_4":"4","correct_answer_string":"4","difficulty":3}]}]})";
    test::LogCapture log;
    const ServerApi::QuestionDownload download = ServerApi::readQuestionDownload(ok(body));
    ASSERT_TRUE(download.accepted);
    ASSERT_EQ(download.questions.size(), 2u);
    // What was left out is said, or a server that changed its format fails without a trace.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "Question download: 3 questions and 3 quiz entries skipped, not in the expected form"});
    const Question& first = download.questions[0];
    EXPECT_EQ(first.id, 10);
    EXPECT_EQ(first.quiz_id, 1);
    EXPECT_EQ(first.question, "Who?");
    // Joining the four answers checks their values and their order in one comparison.
    EXPECT_EQ(first.answer_1 + first.answer_2 + first.answer_3 + first.answer_4, "ABCD");
    EXPECT_EQ(first.correct_answer, "B");
    EXPECT_EQ(first.difficulty, 2);
    EXPECT_EQ(download.questions[1].id, 14) << "elements after skipped ones are still read";
    // The quiz id comes from the question itself and is not compared with the enclosing entry,
    // whose id is 4 here.
    EXPECT_EQ(download.questions[1].quiz_id, 999);
    EXPECT_EQ(download.questions[1].question, "Caf\xC3\xA9 \"quoted\"");
    EXPECT_EQ(download.skippedElements, 3);
    EXPECT_EQ(download.skippedQuestions, 3);
}

// The success flag alone decides acceptance. A caller that needs questions must therefore look at
// the list too, since an accepted download can be empty.
TEST(ServerApiResponses, DownloadWithoutACollectionArrayIsAcceptedButHoldsNothing)
{
    // A collection of the wrong type is said in the log; no collection at all is a quiet answer.
    for (const auto& [body, logged] : {std::pair{R"({"success":true})", false},
                                       std::pair{R"({"success":true,"quiz_collection":{}})", true}})
    {
        // Opened inside the loop, so the line logged for one body cannot satisfy or spoil the
        // check for the other.
        test::LogCapture log;
        const auto download = ServerApi::readQuestionDownload(ok(body));
        EXPECT_TRUE(download.accepted) << body;
        EXPECT_TRUE(download.questions.empty()) << body;
        EXPECT_EQ(log.contains("quiz_collection is not a list"), logged) << body;
    }
}

// ---- The score upload ----

struct Ranks
{
    const char* why;
    // Raw JSON spliced in right after "success":true, so it has to begin with a comma. Left empty,
    // the body is just {"success":true}.
    std::string members;
    RankLabel overall;
    RankLabel friends;
};

void PrintTo(const Ranks& row, std::ostream* out)
{
    *out << row.why;
}

class ScoreUploadRanksTest : public testing::TestWithParam<Ranks>
{
};

// A rank object that is absent gives SHOW with n/a. One that is there but has the wrong type, or
// has no string label, gives KEEP with an empty text. The two ranks are read independently, so
// each is checked on its own.
TEST_P(ScoreUploadRanksTest, ReadsEachRankAsShownMissingOrKept)
{
    const Ranks& row = GetParam();
    const auto reply = ServerApi::readScoreUpload(ok(R"({"success":true)" + row.members + "}"));
    ASSERT_TRUE(reply.accepted);
    EXPECT_EQ(reply.overallRank.action, row.overall.action);
    EXPECT_EQ(reply.overallRank.text, row.overall.text);
    EXPECT_EQ(reply.friendsRank.action, row.friends.action);
    EXPECT_EQ(reply.friendsRank.text, row.friends.text);
}

constexpr auto SHOW = RankLabel::Action::SHOW;
constexpr auto KEEP = RankLabel::Action::KEEP;

// clang-format off
INSTANTIATE_TEST_SUITE_P(ServerApi, ScoreUploadRanksTest, testing::Values(
    Ranks{"both labels",          R"(,"my_global_score":{"quiz_rank_label":"12th of 300"},"my_friends_score":{"quiz_rank_label":"2nd of 5"})",
          {SHOW, "12th of 300"}, {SHOW, "2nd of 5"}},
    Ranks{"both objects missing", "",                                                   {SHOW, "n/a"}, {SHOW, "n/a"}},
    Ranks{"not objects: keep",    R"(,"my_global_score":"12th","my_friends_score":null)", {KEEP, ""}, {KEEP, ""}},
    Ranks{"label not a string",   R"(,"my_global_score":{"quiz_rank_label":12},"my_friends_score":{})",
          {KEEP, ""}, {KEEP, ""}}));
// clang-format on

TEST(ServerApiResponses, ARejectedUploadKeepsBothRanks)
{
    test::LogCapture log;
    // The body does carry a usable label, 1st, yet it must not be taken because success is false.
    // The friends' rank is absent, which in an accepted reply would mean SHOW with n/a; here it is
    // KEEP as well.
    const auto reply =
        ServerApi::readScoreUpload(ok(R"({"success":false,"my_global_score":{"quiz_rank_label":"1st"}})"));
    EXPECT_FALSE(reply.accepted);
    EXPECT_EQ(reply.overallRank.action, KEEP);
    EXPECT_EQ(reply.friendsRank.action, KEEP);
}

struct ShareUrl
{
    // Spliced into the body like the rank members above, so it starts with a comma unless it is
    // empty.
    std::string member;
    std::string shareUrl;
};
class ScoreUploadShareUrlTest : public testing::TestWithParam<ShareUrl>
{
};

// An unusable address never costs the player the upload: every row is still accepted, and shareUrl
// is either the complete address or empty.
TEST_P(ScoreUploadShareUrlTest, TakesOnlyAWholeWebAddress)
{
    const auto reply = ServerApi::readScoreUpload(ok(R"({"success":true)" + GetParam().member + "}"));
    ASSERT_TRUE(reply.accepted);
    EXPECT_EQ(reply.shareUrl, GetParam().shareUrl);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ServerApi, ScoreUploadShareUrlTest, testing::Values(
    ShareUrl{"", ""},                                                              // an older server
    ShareUrl{R"(,"share_url":"https://q.example/results/ab12")", "https://q.example/results/ab12"},
    ShareUrl{R"(,"share_url":"http://127.0.0.1:8642/results/ab")", "http://127.0.0.1:8642/results/ab"},
    ShareUrl{R"(,"share_url":null)", ""},
    ShareUrl{R"(,"share_url":42)", ""},
    ShareUrl{R"x(,"share_url":"javascript:alert(1)")x", ""},                     // not a web page
    ShareUrl{R"(,"share_url":"/results/ab12")", ""},                             // not absolute
    ShareUrl{R"(,"share_url":"https://a b/")", ""},
    ShareUrl{R"(,"share_url":"https://q.example/)" + std::string(3000, 'a') + R"(")", ""})); // never cut
// clang-format on

// ---- The leaderboard ----

const char* kBoard = R"({"success":true,
    "global_scores":[
        {"quiz_score":900,"sum_score":5000,"display_name":"Ana","fb_picture_url":"http://p/a.png","quiz_correct_answers":15},
        {"quiz_score":800,"sum_score":4000,"display_name":null,"fb_picture_url":null},
        {"quiz_score":"700","sum_score":"3000","display_name":"Wrong score type","fb_picture_url":""},
        {"display_name":"No score","fb_picture_url":""},
        {"quiz_score":600,"sum_score":2000,"display_name":5,"fb_picture_url":""},
        "not an object",
        {"quiz_score":500,"sum_score":1000,"display_name":"Global invitable is not read","fb_invitable":true}],
    "friend_scores":[
        {"display_name":"Invite me","fb_picture_url":"http://p/i.png","fb_invitable":true},
        {"quiz_score":400,"sum_score":900,"display_name":"Bo","fb_picture_url":"","fb_invitable":false},
        {"quiz_score":300,"sum_score":800,"display_name":"Cy","fb_picture_url":""},
        {"display_name":"Bad flag","fb_picture_url":"","fb_invitable":"yes"}],
    "my_global_score":{"quiz_score":450,"sum_score":2500,"quiz_correct_answers":9,
                       "quiz_rank_label":"40th","sum_rank_label":"80th"},
    "my_friends_score":{"sum_score":700}})";

TEST(ServerApiResponses, LeaderboardForOneQuizReadsTheQuizKeys)
{
    const auto reply = ServerApi::readLeaderboard(ok(kBoard), LeaderboardType::QUIZ);
    ASSERT_TRUE(reply.accepted);
    // Seven rows are sent and three stay: 900, 800 and 500. A score sent as text, a row without
    // any score, a numeric display name and a plain string each drop their own row only. A null
    // name or picture does not.
    ASSERT_EQ(reply.globalScores.size(), 3u);
    EXPECT_EQ(reply.globalScores[0].score, 900);
    EXPECT_EQ(reply.globalScores[0].displayName, "Ana");
    EXPECT_EQ(reply.globalScores[0].pictureUrl, "http://p/a.png");
    EXPECT_EQ(reply.globalScores[0].correctAnswers, 15);
    EXPECT_EQ(reply.globalScores[1].displayName, "") << "null reads as empty";
    EXPECT_EQ(reply.globalScores[1].correctAnswers, 0) << "optional";
    EXPECT_EQ(reply.globalScores[2].score, 500);
    EXPECT_FALSE(reply.globalScores[2].invitable) << "only friends can be invited";

    // The row with a non-boolean fb_invitable is dropped, leaving three of four. Where the flag is
    // present, true or false, no score is needed or read, so Bo shows 0 despite the 400 sent. Cy
    // has no flag and is read by score.
    ASSERT_EQ(reply.friendScores.size(), 3u);
    EXPECT_TRUE(reply.friendScores[0].invitable);
    EXPECT_EQ(reply.friendScores[0].displayName, "Invite me");
    EXPECT_FALSE(reply.friendScores[1].invitable);
    EXPECT_EQ(reply.friendScores[1].score, 0) << "with fb_invitable present the score is not read";
    EXPECT_EQ(reply.friendScores[2].score, 300);

    EXPECT_TRUE(reply.myGlobalScore.present);
    EXPECT_EQ(reply.myGlobalScore.score, 450);
    EXPECT_EQ(reply.myGlobalScore.correctAnswers, 9);
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "40th");
    // This standing holds only sum_score, which the quiz view does not read. The object still
    // counts as present.
    EXPECT_TRUE(reply.myFriendsScore.present);
    EXPECT_EQ(reply.myFriendsScore.score, 0) << "a missing member reads as 0";
    EXPECT_EQ(reply.myFriendsScore.rankLabel, "");
}

// Reads the same board through the sum_ keys, so Ana has 5000 instead of 900. Her 15 correct
// answers belong to a single quiz and must stay at 0 here, as must the 9 in the player's own
// standing.
TEST(ServerApiResponses, OverallLeaderboardReadsTheSumKeysAndNoCorrectAnswers)
{
    const auto reply = ServerApi::readLeaderboard(ok(kBoard), LeaderboardType::ALL);
    ASSERT_TRUE(reply.accepted);
    ASSERT_EQ(reply.globalScores.size(), 3u);
    EXPECT_EQ(reply.globalScores[0].score, 5000);
    EXPECT_EQ(reply.globalScores[0].correctAnswers, 0);
    EXPECT_EQ(reply.myGlobalScore.score, 2500);
    EXPECT_EQ(reply.myGlobalScore.correctAnswers, 0);
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "80th");
    EXPECT_EQ(reply.myFriendsScore.score, 700);
}

// A member of the wrong type is treated more strictly than an absent one: quiz_score as the text
// "1" makes the whole standing not present, while an absent score reads as 0. None of this affects
// acceptance of the reply.
TEST(ServerApiResponses, LeaderboardListsAndStandingsOfTheWrongShapeStayEmpty)
{
    const auto reply = ServerApi::readLeaderboard(
        ok(R"({"success":true,"global_scores":{},"my_global_score":[],"my_friends_score":{"quiz_score":"1"}})"),
        LeaderboardType::QUIZ);
    ASSERT_TRUE(reply.accepted);
    EXPECT_TRUE(reply.globalScores.empty());
    EXPECT_TRUE(reply.friendScores.empty());
    EXPECT_FALSE(reply.myGlobalScore.present);
    EXPECT_FALSE(reply.myFriendsScore.present);
}

} // namespace

// ---- Bounds: what a reader hands on stays small whatever the server sends ----

namespace
{
// Builds one complete question. The answer goes into both answer_2 and correct_answer_string, so
// the right answer is always among the choices and an overlong one makes both too long. The texts
// are inserted unescaped and must not contain quotes or backslashes.
std::string questionJson(int id, const std::string& text, const std::string& answer = "Two")
{
    return R"({"id":)" + std::to_string(id) + R"(,"quiz_id":1,"question":")" + text +
           R"(","answer_1":"One",)" + R"("answer_2":")" + answer +
           R"(","answer_3":"Three","answer_4":"Four","correct_answer_string":")" + answer +
           R"(","difficulty":1})";
}
// Puts all questions into a single quiz entry. The comma is written only once something has been
// joined, since a leading one would make the JSON invalid.
std::string download(const std::vector<std::string>& questions)
{
    std::string joined;
    for (const std::string& q : questions)
        joined += (joined.empty() ? "" : ",") + q;
    return R"({"success":true,"quiz_collection":[{"questions":[)" + joined + "]}]}";
}
} // namespace

// One question over the bound refuses the whole download instead of cutting it down to the first
// ones. The expected log text spells out 5001, the bound plus one, so it has to change together
// with kMaxDownloadQuestions.
TEST(ServerApiBounds, ADownloadOfMoreQuestionsThanTheBoundIsRefusedWhole)
{
    std::vector<std::string> questions;
    for (std::size_t i = 0; i < ServerApi::kMaxDownloadQuestions; ++i)
        questions.push_back(questionJson(static_cast<int>(i) + 1, "Q?"));
    EXPECT_EQ(ServerApi::readQuestionDownload(ok(download(questions))).questions.size(),
              ServerApi::kMaxDownloadQuestions)
        << "exactly at the bound";
    questions.push_back(questionJson(999999, "One too many?"));
    test::LogCapture log;
    const auto refused = ServerApi::readQuestionDownload(ok(download(questions)));
    EXPECT_FALSE(refused.accepted);
    EXPECT_TRUE(refused.questions.empty());
    EXPECT_TRUE(log.contains("Question download refused: 5001 questions")) << log.joined();
}

// Both bounds are inclusive: questions 1 and 3 are exactly at the limit and stay, 2 and 4 are one
// byte over and go. Unlike too many questions, an overlong text costs only its own question, not
// the download.
TEST(ServerApiBounds, AQuestionWithAnOverlongTextOrAnswerIsSkipped)
{
    const std::string longest(ServerApi::kMaxQuestionTextBytes, 'q');
    const std::string longestAnswer(ServerApi::kMaxAnswerTextBytes, 'a');
    const auto read = ServerApi::readQuestionDownload(ok(download({
        questionJson(1, longest),
        questionJson(2, longest + "q"),
        questionJson(3, "Q?", longestAnswer),
        questionJson(4, "Q?", longestAnswer + "a"),
    })));
    ASSERT_EQ(read.questions.size(), 2u);
    EXPECT_EQ(read.questions[0].id, 1);
    EXPECT_EQ(read.questions[1].id, 3);
    EXPECT_EQ(read.skippedQuestions, 2);
}

TEST(ServerApiBounds, BoardsKeepTheirFirstRowsAndCutLongTextsOnACharacterBoundary)
{
    std::string rows;
    for (int i = 0; i < 300; ++i)
        rows += (i ? "," : "") + std::string(R"({"quiz_score":)") + std::to_string(1000 - i) +
                R"(,"display_name":"P)" + std::to_string(i) + R"(","fb_picture_url":null})";
    // Two-byte characters, so a cut at the byte bound would split one.
    std::string name;
    for (int i = 0; i < 100000; ++i)
        name += "\xC3\xA9";
    // The prefix has 10 bytes, so the address is 10 bytes over its bound.
    const std::string longUrl = "https://p/" + std::string(ServerApi::kMaxPictureUrlBytes, 'u');
    const std::string body = R"({"success":true,"global_scores":[)" + rows +
                             R"(],"friend_scores":[{"quiz_score":5,"display_name":")" + name +
                             R"(","fb_picture_url":")" + longUrl +
                             R"("}],"my_global_score":{"quiz_score":1,"quiz_rank_label":")" +
                             std::string(1000, '9') + R"("}})";
    test::LogCapture log;
    const auto reply = ServerApi::readLeaderboard(ok(body), LeaderboardType::QUIZ);
    ASSERT_TRUE(reply.accepted);
    // 300 rows were sent and 250 are kept, so the last one is P249 and the log reports 50 dropped.
    ASSERT_EQ(reply.globalScores.size(), ServerApi::kMaxBoardRows);
    EXPECT_EQ(reply.globalScores.back().displayName, "P249") << "the first rows, in the server's order";
    EXPECT_TRUE(log.contains("Leaderboard: 50 rows of global_scores past the first 250 dropped"))
        << log.joined();
    ASSERT_EQ(reply.friendScores.size(), 1u);
    // 128 bytes hold exactly 64 of the two-byte characters, so here the bound falls between two of
    // them. The name of odd length further down covers the case where it falls inside one.
    EXPECT_EQ(reply.friendScores[0].displayName.size(), 128u);
    EXPECT_EQ(reply.friendScores[0].displayName, name.substr(0, 128));
    EXPECT_EQ(reply.friendScores[0].pictureUrl, "") << "a cut address would name another picture";
    EXPECT_EQ(reply.myGlobalScore.rankLabel, std::string(ServerApi::kMaxLabelBytes, '9'));

    std::string oddName = "x";
    for (int i = 0; i < 100; ++i)
        oddName += "\xC3\xA9"; // 201 bytes: the bound falls inside a character
    const auto odd = ServerApi::readLeaderboard(
        ok(R"({"success":true,"global_scores":[{"quiz_score":1,"display_name":")" + oddName + R"("}]})"),
        LeaderboardType::QUIZ);
    ASSERT_EQ(odd.globalScores.size(), 1u);
    // One byte for x and 63 two-byte characters make 127. The next character would fill bytes 127
    // and 128, counted from 0, and so cross the bound of 128; it is left out whole.
    EXPECT_EQ(odd.globalScores[0].displayName, oddName.substr(0, 127));
}

// A rank label that is too long is shortened, not dropped, in contrast to a share address, which
// is useless once cut.
TEST(ServerApiBounds, AnUploadRankIsCutToItsBound)
{
    const auto reply = ServerApi::readScoreUpload(
        ok(R"({"success":true,"my_global_score":{"quiz_rank_label":")" + std::string(500, '7') + R"("}})"));
    ASSERT_TRUE(reply.accepted);
    EXPECT_EQ(reply.overallRank.text, std::string(ServerApi::kMaxLabelBytes, '7'));
}

// A 10 MB board once made a 31 MB log: the body is logged as a short, printable excerpt.
TEST(ServerApiBounds, TheLogShowsABoundedPrintableExcerptOfABody)
{
    // clang-format off
    struct Row { std::string body; std::string logged; };
    // The excerpt takes at most 300 bytes of the body and then adds the full size. In the last row
    // the two-byte character starts at byte 299 and would end past the limit, so the text stops at
    // 299 and the size is given as 301. A C3 followed by a bracket is no valid character and is
    // written as \xc3, while C3 A9 passes unchanged.
    const std::vector<Row> rows = {
        {R"({"success":true})",                R"({"success":true})"},
        {"line\nbreak\x1b[2J",                 "line\\nbreak\\x1b[2J"},      // no new line, no terminal control
        {"bin\xFF\xC3(caf\xC3\xA9",            "bin\\xff\\xc3(caf\xC3\xA9"},  // whole characters kept, stray bytes written out
        {std::string(5000, 'x'),               std::string(300, 'x') + " ... (5000 bytes)"},
        {std::string(299, 'x') + "\xC3\xA9",   std::string(299, 'x') + " ... (301 bytes)"}, // no half character
    };
    // clang-format on
    for (const Row& row : rows)
        EXPECT_EQ(ServerApi::bodyExcerpt(row.body), row.logged);

    test::LogCapture log;
    const std::string tenMegabytes = R"({"success":true,"pad":")" + std::string(10'000'000, 'x') + "\"}";
    (void)ServerApi::readLeaderboard(ok(tenMegabytes), LeaderboardType::ALL);
    ASSERT_EQ(log.lines().size(), 1u);
    // The prefix of 18 bytes, the 300 of the excerpt and the size note come to about 340, so 400
    // leaves a little room while a body logged in full would fail at once.
    EXPECT_LT(log.lines()[0].size(), 400u);
    // The size reported must be that of the whole body, not of the excerpt.
    EXPECT_NE(log.lines()[0].find("(" + std::to_string(tenMegabytes.size()) + " bytes)"), std::string::npos)
        << log.lines()[0];
}
