// The question download, read with the game's own reader: the same questions and ids as the
// shipped database, and a corrections file picked up while the server runs.

#include "ServerHarness.h"
#include "TestPaths.h"
#include "server/Httplib.h"
#include "support/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <tuple>

namespace
{
using servertest::RunningServer;

using QuestionRow = std::
    tuple<int, int, std::string, std::string, std::string, std::string, std::string, std::string, int, bool>;

// Flattens a question into a tuple so that whole lists compare with one ==. A question whose
// retired flag is unset counts as not retired, which matches how shippedQuestions() turns the
// column into a bool.
QuestionRow rowOf(const Question& q)
{
    return {q.id,
            q.quiz_id,
            q.question,
            q.answer_1,
            q.answer_2,
            q.answer_3,
            q.answer_4,
            q.correct_answer,
            q.difficulty,
            q.retired.value_or(false)};
}

// Reads the expected rows straight from SQLite, without the server or the game's reader in
// between. The sort by quiz and then id is part of the expectation, since the test compares the
// two lists position by position.
std::vector<QuestionRow> shippedQuestions()
{
    std::vector<QuestionRow> rows;
    sqlite3* db = nullptr;
    const std::string path = std::string(TARNCUP_TEST_ASSETS_DIR) + "/tarncupdb.db";
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    sqlite3_stmt* s = nullptr;
    // The select list follows the field order of QuestionRow, and the column numbers below count
    // along it from 0. A column added or moved here has to move in all three places.
    sqlite3_prepare_v2(
        db,
        "select id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, correct_answer, "
        "difficulty, retired from questions order by quiz_id, id",
        -1,
        &s,
        nullptr);
    // SQLite owns the text it returns and may overwrite it at the next step, so each value is
    // copied into a string at once.
    const auto text = [&](int c)
    { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))); };
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.emplace_back(sqlite3_column_int(s, 0),
                          sqlite3_column_int(s, 1),
                          text(2),
                          text(3),
                          text(4),
                          text(5),
                          text(6),
                          text(7),
                          sqlite3_column_int(s, 8),
                          sqlite3_column_int(s, 9) != 0);
    // The statement goes before the connection: sqlite3_close() refuses to close while a statement
    // is still open.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// Fetches the collection and parses it with the game's reader. A question the reader had to skip
// fails the test here, rather than showing up only as a shorter list.
std::vector<QuestionRow> downloaded(const RunningServer& server)
{
    test::LogCapture quiet;
    const ServerApi::QuestionDownload reply = ServerApi::readQuestionDownload(server.download());
    EXPECT_TRUE(reply.accepted);
    EXPECT_EQ(reply.skippedQuestions, 0);
    std::vector<QuestionRow> rows;
    for (const Question& q : reply.questions)
        rows.push_back(rowOf(q));
    return rows;
}

// Builds one question as JSON by joining text. Nothing is escaped, so the text must hold no quote
// or backslash. The right answer is always "B", which is answer_2.
std::string correction(int id, int quizId, const std::string& text, int difficulty = 1)
{
    return R"({"id": )" + std::to_string(id) + R"(, "quiz_id": )" + std::to_string(quizId) +
           R"(, "question": ")" + text +
           R"(", "answer_1": "A", "answer_2": "B", "answer_3": "C", "answer_4": "D", "correct_answer_string": "B",
              "difficulty": )" +
           std::to_string(difficulty) + "}";
}

// Puts the pieces into the list as raw text, without checking them. One string may therefore carry
// a broken object, or two objects joined by ", " that become two entries of the list.
std::string collection(const std::vector<std::string>& questions)
{
    std::string list;
    for (const std::string& q : questions)
        list += (list.empty() ? "" : ", ") + q;
    return R"({"success": true, "quiz_collection": [{"id": 1, "questions": [)" + list + "]}]}";
}

void writeFile(const std::string& path, const std::string& text)
{
    // Written beside and renamed in, as an editor saves, so the server never reads half a file.
    std::ofstream(path + ".new", std::ios::trunc) << text;
    // An ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(QuestionDownload, ServesTheShippedDatabasesQuestionsWithTheirIdsInPlayOrder)
{
    RunningServer::Options options;
    options.contentDir = std::string(TARNCUP_SOURCE_DIR) + "/assets/db/content";
    const RunningServer server(options);
    const std::vector<QuestionRow> shipped = shippedQuestions();
    // Without this, an empty database and an empty download would compare equal and the test would
    // pass.
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(downloaded(server), shipped);
}

TEST(QuestionDownload, PicksUpACorrectionsFileEachTimeItChanges)
{
    // Declared before the server, so it is destroyed after it: the folder with the corrections
    // outlives the server that reads them.
    test::TempDir dir;
    const std::string path = dir.file("corrections.json");
    writeFile(path, collection({correction(12, 1, "Corrected twelve?", 2)}));
    RunningServer::Options options;
    options.correctionsPath = path;
    const RunningServer server(options);

    // The pointer leads into the list passed in, so it must not be kept once rows is assigned
    // again; the checks below look each question up afresh.
    auto find = [](const std::vector<QuestionRow>& rows, int id) -> const QuestionRow*
    {
        for (const QuestionRow& r : rows)
            if (std::get<0>(r) == id)
                return &r;
        return nullptr;
    };
    std::vector<QuestionRow> rows = downloaded(server);
    ASSERT_TRUE(find(rows, 12));
    EXPECT_EQ(std::get<2>(*find(rows, 12)), "Corrected twelve?");
    EXPECT_EQ(std::get<2>(*find(rows, 11)), "Question 11?"); // the content stays under the corrections
    EXPECT_FALSE(find(rows, 15));

    // A developer publishes a new question while the server runs.
    writeFile(path, collection({correction(12, 1, "Corrected twelve?", 2), correction(15, 1, "Brand new?")}));
    // No restart and no wait: the first download after the rename must already hold the new
    // question.
    rows = downloaded(server);
    ASSERT_TRUE(find(rows, 15));
    EXPECT_EQ(std::get<2>(*find(rows, 15)), "Brand new?");
    // Questions keep the order of their ids within a quiz, the order the game plays them in.
    std::vector<int> quizOne;
    for (const QuestionRow& r : rows)
        if (std::get<1>(r) == 1)
            quizOne.push_back(std::get<0>(r));
    // The corrections file holds only 12 and 15. The other ids come from the content, so the two
    // sources must be merged and not replace one another.
    EXPECT_EQ(quizOne, (std::vector<int>{11, 12, 13, 14, 15}));

    // A broken save is refused as a whole and logged; what was served stays.
    writeFile(path, collection({correction(15, 1, "Half") + ", {\"id\": 16}"}));
    // Question 15 in the broken file is valid by itself but reads "Half". Had the server taken the
    // good entry and dropped the bad one, the row for 15 would differ from the earlier list.
    EXPECT_EQ(downloaded(server), rows);
    bool logged = false;
    // The index counts from 0, so questions[1] is the second entry, {"id": 16}. Both parts must
    // stand in the same log line.
    for (const std::string& line : server.logLines())
        logged = logged || (line.find("not used") != std::string::npos &&
                            line.find("questions[1] has no integer \"quiz_id\"") != std::string::npos);
    EXPECT_TRUE(logged);
}

// Every launch of every game downloads the collection: a client that kept the last one asks with
// its tag and is answered 304 without a body; one that sends no tag gets the whole answer.
TEST(QuestionDownload, AClientWithTheCurrentCollectionIsAnswered304AndANewOneHasANewTag)
{
    test::TempDir dir;
    const std::string path = dir.file("corrections.json");
    writeFile(path, collection({correction(12, 1, "Corrected twelve?", 2)}));
    RunningServer::Options options;
    options.correctionsPath = path;
    const RunningServer server(options);
    httplib::Client client("127.0.0.1", server.port());
    // Keeps gzip bodies as they were sent. Otherwise the client would unpack them, and the size
    // and body comparisons below would no longer be about the compressed answer.
    client.set_decompress(false);
    // Empty tags send no If-None-Match header at all. A failed request is recorded and yields a
    // default response, so the checks that follow can still run.
    const auto get = [&](const std::string& encoding, const std::string& tags)
    {
        httplib::Headers headers = {{"Accept-Encoding", encoding}};
        if (!tags.empty())
            headers.emplace("If-None-Match", tags);
        const httplib::Result r = client.Get("/api/v1/quiz/ridizoroQuizzes", headers);
        EXPECT_TRUE(r);
        return r ? *r : httplib::Response();
    };

    const httplib::Response plain = get("identity", "");
    ASSERT_EQ(plain.status, 200);
    const std::string tag = plain.get_header_value("ETag");
    // The tag has to be weak because it names the plain and the gzip answer alike, and those
    // differ byte for byte.
    EXPECT_EQ(tag.compare(0, 3, "W/\""), 0) << tag;
    const httplib::Response gzipped = get("gzip", "");
    EXPECT_EQ(gzipped.get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(gzipped.get_header_value("ETag"), tag); // the same collection in another encoding
    EXPECT_LT(gzipped.body.size(), plain.body.size());

    struct Ask
    {
        std::string tags;
        int status;
    };
    // If-None-Match compares weakly, so W/"x" and "x" match, one matching tag in a list is enough,
    // and * matches whatever is current. A tag that matches nothing gets the whole answer, like no
    // tag.
    for (const Ask& ask : {Ask{tag, 304},
                           Ask{tag.substr(2), 304}, // the same tag, strong
                           Ask{"W/\"0123456789abcdef\", " + tag, 304},
                           Ask{"*", 304},
                           Ask{"W/\"0123456789abcdef\"", 200},
                           Ask{"", 200}})
    {
        const httplib::Response r = get("gzip", ask.tags);
        EXPECT_EQ(r.status, ask.status) << ask.tags;
        EXPECT_EQ(r.get_header_value("ETag"), tag) << ask.tags;
        if (ask.status == 304)
            EXPECT_TRUE(r.body.empty()) << ask.tags;
        else
            EXPECT_EQ(r.body, gzipped.body) << ask.tags;
    }

    // A published correction is a new collection: the old tag no longer holds.
    writeFile(path, collection({correction(12, 1, "Corrected again?", 2)}));
    // Asks with the old tag, so a 200 shows that it stopped matching. The identity encoding leaves
    // the body as text that can be searched, since this client does not unpack.
    const httplib::Response changed = get("identity", tag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.get_header_value("ETag"), tag);
    EXPECT_NE(changed.body.find("Corrected again?"), std::string::npos);
}

// One refused file: the text its error must contain, and the raw entry or entries placed in the
// question list.
struct BadCorrection
{
    const char* why;
    std::string question;
};
// GoogleTest finds this by the argument's namespace, so it must stay beside the type. Failures
// then name the reason instead of dumping bytes.
void PrintTo(const BadCorrection& c, std::ostream* os)
{
    *os << c.why;
}
class CorrectionsRefused : public testing::TestWithParam<BadCorrection>
{
};
// Loads the catalog directly, without a server. The fixture content is written first, and the
// error text is checked as well, so a refusal for some other reason does not pass.
TEST_P(CorrectionsRefused, AtStartWithTheReason)
{
    test::TempDir dir;
    mkdir(dir.file("content").c_str(), 0700);
    servertest::writeFixtureContent(dir.file("content"));
    writeFile(dir.file("corrections.json"), collection({GetParam().question}));
    quizserver::CatalogSource catalog([](const std::string&) {});
    std::string error;
    EXPECT_FALSE(catalog.load(dir.file("content"), dir.file("corrections.json"), error));
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(QuestionDownload, CorrectionsRefused, testing::Values(
    BadCorrection{"quiz 9", correction(15, 9, "Unknown quiz?")},
    BadCorrection{"difficulty", correction(15, 1, "Too hard?", 4)},
    BadCorrection{"none of its four answers", R"({"id": 15, "quiz_id": 1, "question": "Q?", "answer_1": "A",
        "answer_2": "B", "answer_3": "C", "answer_4": "D", "correct_answer_string": "E", "difficulty": 1})"},
    BadCorrection{"repeats question id 15", correction(15, 1, "One?") + ", " + correction(15, 1, "Two?")},
    BadCorrection{"no text \"answer_4\"", R"({"id": 15, "quiz_id": 1, "question": "Q?", "answer_1": "A",
        "answer_2": "B", "answer_3": "C", "correct_answer_string": "B", "difficulty": 1})"}));
// clang-format on

TEST(QuestionDownload, AMissingCorrectionsFileStopsTheStart)
{
    test::TempDir dir;
    mkdir(dir.file("content").c_str(), 0700);
    servertest::writeFixtureContent(dir.file("content"));
    quizserver::CatalogSource catalog([](const std::string&) {});
    std::string error;
    // The content is in place and nowhere.json is never created. A corrections path that was given
    // but cannot be read must fail the load, not be taken as having no corrections.
    EXPECT_FALSE(catalog.load(dir.file("content"), dir.file("nowhere.json"), error));
    EXPECT_NE(error.find("nowhere.json"), std::string::npos) << error;
}
} // namespace
