// The public pages over HTTP: a page per shared result named by a random token and the boards in
// HTML (the writer that keeps players' texts inert, and the pages' address rule: pages/).
#include "server/pages/Pages.h"

#include "ServerHarness.h"
#include "server/Httplib.h"
#include "server/PostgresStorage.h"
#include "server/SqlStorage.h"
#include "support/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <regex>
#include <set>
#include <sstream>

namespace
{
using servertest::answerLog;
using servertest::Backend;
using servertest::devToken;
using servertest::RunningServer;

// The answer to one GET as the tests look at it. A request that got no answer at all leaves the
// defaults, so status 0 means "nothing came back" and equals no HTTP status a test expects.
struct Fetched
{
    int status = 0;
    std::string body;
    httplib::Headers headers;
    // A header that is absent reads as an empty string. A check that some text is not in a header
    // therefore passes for a missing header too, so it needs a check beside it that the header is
    // there.
    [[nodiscard]] std::string header(const char* name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

Fetched fetch(int port, const std::string& path)
{
    httplib::Client client("127.0.0.1", port);
    // Bounds the wait on a server that stops sending: the read fails after 30 seconds and the
    // caller sees status 0.
    client.set_read_timeout(30);
    const httplib::Result result = client.Get(path.c_str());
    if (!result)
        return {};
    return {result->status, result->body, result->headers};
}

// The page address an upload's answer names, or an empty string when it names none. A body that
// does not parse leaves the document null, so the IsObject test covers that case as well as a
// missing or non-string member.
std::string shareUrlOf(const ServerApi::Response& answer)
{
    rapidjson::Document json;
    json.Parse(answer.body.c_str());
    if (!json.IsObject() || !json.HasMember("share_url") || !json["share_url"].IsString())
        return "";
    return json["share_url"].GetString();
}

std::string pathOf(const std::string& url)
{
    const std::size_t host = url.find("://");
    return host == std::string::npos ? url : url.substr(url.find('/', host + 3));
}

// Counts matches, overlapping ones included, since the search goes on one character after each
// hit. The row and cell tags counted here cannot overlap themselves.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The fixture's quizzes with the shootout (quiz 3) not released until 2100.
RunningServer::Options withAComingShootout(const test::TempDir& dir, Backend backend)
{
    // The content folder lies inside the caller's temporary folder, so that folder must outlive
    // the server started with these options.
    RunningServer::Options options;
    options.backend = backend;
    options.contentDir = dir.file("content");
    mkdir(options.contentDir.c_str(), 0700);
    servertest::writeFixtureContent(options.contentDir);
    // The whole file is read into memory before the output stream below opens the same path, which
    // empties it. That stream is a temporary, so the new text is on disk by the end of the
    // statement.
    std::ifstream in(options.contentDir + "/shootout-1.quiz");
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(options.contentDir + "/shootout-1.quiz")
        << std::regex_replace(text.str(), std::regex("released: 0"), "released: 4102444800");
    return options;
}

// Gives each test a server of its own on SQLite, with quiz 3 still to come and one signed-in
// player, "dev-7", whose name is full of markup.
class ResultPages : public testing::Test
{
protected:
    void SetUp() override
    {
        RunningServer::Options options = withAComingShootout(dir, Backend::Sqlite);
        // Once the JSON is decoded, the name holds a tag, a double quote, a single quote and
        // U+202E, the character that turns the text after it right to left. The pages must escape
        // the first three and drop the last.
        options.friendsGraph = std::string(R"({"users": [{"id": "dev-7", "name": ")") +
                               "<img src=x onerror=alert(1)>\\\"' \\u202Eevil" + R"("}]})";
        // One fast right answer is enough to hold a result here.
        options.config.reviewFromRightAnswers = 1;
        options.config.pages.imageUrl = "https://cdn.example.org/Icon-152.png";
        server = std::make_unique<RunningServer>(options);
    }

    // Declared before the server, so it is destroyed after it: the server stops while its content
    // folder still exists.
    test::TempDir dir;
    std::unique_ptr<RunningServer> server;
};

TEST_F(ResultPages, AStoredResultGetsAPageOfItsOwnWithItsFiguresAndNoIdentifiers)
{
    test::LogCapture quiet;
    (void)server->upload(1, "rival-device", "", answerLog(1, {{11, true, 1500}, {12, true, 1500}}));
    // The rival has two right answers at 1500 ms against this player's one at 2000 ms, which is
    // where "2nd of 2" and "1 of 4" below come from.
    const ServerApi::Response answer =
        server->upload(1, "secret-device-token", devToken("dev-7"), answerLog(1, {{11, true, 2000}}));
    const std::string url = shareUrlOf(answer);
    ASSERT_TRUE(std::regex_match(url, std::regex("http://127\\.0\\.0\\.1:[0-9]+/results/[0-9a-f]{32}")))
        << answer.body;
    EXPECT_EQ(ServerApi::readScoreUpload(answer).shareUrl, url) << "the game takes it";
    // The same answers from the same device must not make a second page, or links already passed
    // on would part from the one the game shows.
    EXPECT_EQ(shareUrlOf(server->upload(
                  1, "secret-device-token", devToken("dev-7"), answerLog(1, {{11, true, 2000}}))),
              url)
        << "a re-send names the same page";

    const Fetched page = fetch(server->port(), pathOf(url));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    // Means something only after the line above, which shows that the policy header is there.
    EXPECT_EQ(page.header("Content-Security-Policy").find("script"), std::string::npos);
    EXPECT_EQ(page.header("Cache-Control"), "public, max-age=600");
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    const std::string score = std::to_string(server->count("SELECT score FROM results WHERE player_id = "
                                                           "(SELECT id FROM players WHERE device_token = "
                                                           "'secret-device-token')"));
    // The page pads the score with zeros to eight digits, so 1234 would be looked for as 00001234.
    // The score must have at most eight digits, or the unsigned subtraction wraps.
    EXPECT_NE(page.body.find(std::string(8 - score.size(), '0') + score), std::string::npos) << "as the card";
    EXPECT_NE(page.body.find("2nd of 2"), std::string::npos);
    EXPECT_NE(page.body.find("1 of 4"), std::string::npos);
    EXPECT_NE(page.body.find("Quiz 1"), std::string::npos);
    EXPECT_NE(page.body.find("Stage 1"), std::string::npos);
    // The name is escaped and the direction override is gone. The bdi element keeps right-to-left
    // letters in a name from reordering the text around it.
    EXPECT_NE(page.body.find("<bdi>&lt;img src=x onerror=alert(1)&gt;&quot;&#39; evil</bdi>"),
              std::string::npos);
    EXPECT_EQ(page.body.find("<img"), std::string::npos);
    // The name also goes into an attribute, where an unescaped quote would end the value early.
    EXPECT_NE(page.body.find("<meta property=\"og:title\" content=\"&lt;img"), std::string::npos);
    EXPECT_NE(page.body.find("<meta property=\"og:url\" content=\"" + url + "\">"), std::string::npos);
    EXPECT_NE(page.body.find("<meta property=\"og:image\" content=\"https://cdn.example.org/Icon-152.png\">"),
              std::string::npos);
    EXPECT_NE(page.body.find("name=\"twitter:card\""), std::string::npos);
    EXPECT_NE(page.body.find("href=\"http://127.0.0.1:" + std::to_string(server->port()) + "/play/\""),
              std::string::npos);
    for (const std::string& secret : {std::string("secret-device-token"), std::string("dev-7")})
        EXPECT_EQ(page.body.find(secret), std::string::npos) << secret;

    const Fetched css = fetch(server->port(), "/pages.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.header("Content-Type"), "text/css; charset=utf-8");

    // Unknown, malformed and guessed names all find nothing, and say so in a page.
    for (const std::string& path : {"/results/" + std::string(32, '0'),
                                    std::string("/results/1"),
                                    std::string("/results/secret-device-token"),
                                    std::string("/results/") + pathOf(url).substr(9, 31)})
    {
        // The four names are a well-formed token no result has, a plain number, a device token,
        // and the first 31 of the real token's 32 digits (the path's first 9 characters are
        // "/results/"). The last shows that a prefix does not match.
        const Fetched none = fetch(server->port(), path);
        EXPECT_EQ(none.status, 404) << path;
        EXPECT_NE(none.body.find("Nothing to see here"), std::string::npos) << path;
    }
    // The counts follow from the fetches above: one page found and the four names that were not.
    // Another fetch of a result page in this test changes them.
    const std::string metrics = fetch(server->port(), "/metrics").body;
    EXPECT_NE(metrics.find("endpoint=\"result_page\",status=\"200\"} 1"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("endpoint=\"result_page\",status=\"404\"} 4"), std::string::npos) << metrics;
    const std::vector<std::string> log = server->logLinesAtLeast(8);
    EXPECT_TRUE(std::any_of(log.begin(),
                            log.end(),
                            [&](const std::string& l)
                            {
                                return l.find("GET " + pathOf(url) + " 200") != std::string::npos &&
                                       l.find("result page, quiz 1") != std::string::npos;
                            }));
}

TEST_F(ResultPages, AResultHeldForReviewHasNoPublicPageUntilReleased)
{
    test::LogCapture quiet;
    // A right answer after 400 ms, with the fixture's threshold of one right answer, is held. The
    // next line makes sure of it, as the rest of the test would otherwise prove nothing.
    const ServerApi::Response answer = server->upload(2, "quick-device", "", answerLog(2, {{21, true, 400}}));
    ASSERT_EQ(server->count("SELECT COUNT(*) FROM results WHERE held = 1"), 1);
    const std::string url = shareUrlOf(answer);
    ASSERT_FALSE(url.empty()) << "the answer looks the same as for any result";
    EXPECT_EQ(fetch(server->port(), pathOf(url)).status, 404);
    EXPECT_EQ(fetch(server->port(), "/boards/2").body.find("Player "), std::string::npos);

    // Released straight in the database, so the page must appear on the next request: the "not
    // found" given a moment ago may not be kept and repeated.
    ASSERT_TRUE(server->execute("UPDATE results SET held = 0"));
    EXPECT_EQ(fetch(server->port(), pathOf(url)).status, 200);
}

TEST_F(ResultPages, BoardsListReleasedQuizzesAndTheirTopInPagesWithoutIdentifiers)
{
    test::LogCapture quiet;
    (void)server->upload(1, "secret-device-token", devToken("dev-7"), answerLog(1, {{11, true, 2000}}));
    // With the named player this makes 61: 30 right answers at 1000 to 1580 ms, the named player's
    // at 2000 ms in row 31, and 30 wrong ones in rows 32 to 61.
    for (int i = 0; i < 60; ++i)
        (void)server->upload(
            1, "device-" + std::to_string(i), "", answerLog(1, {{11, i % 2 == 0, 1000 + 10 * i}}));

    const Fetched index = fetch(server->port(), "/boards/");
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.header("Cache-Control"), "public, max-age=60");
    EXPECT_NE(index.body.find("href=\"/boards/1\""), std::string::npos);
    EXPECT_NE(index.body.find("href=\"/boards/2\""), std::string::npos);
    EXPECT_EQ(index.body.find("/boards/3\""), std::string::npos) << "the coming shootout is not listed";
    EXPECT_NE(index.body.find("Overall"), std::string::npos);
    // A quiz still to come answers just as one that does not exist, on the next line.
    EXPECT_EQ(fetch(server->port(), "/boards/3").status, 404);
    EXPECT_EQ(fetch(server->port(), "/boards/99").status, 404);
    EXPECT_EQ(fetch(server->port(), "/boards/x").status, 404);

    const Fetched first = fetch(server->port(), "/boards/1");
    ASSERT_EQ(first.status, 200);
    // A page holds 50 rows, so 61 players fill one page and leave 11 for the second.
    EXPECT_EQ(occurrences(first.body, "<tr><td"), 50u);
    EXPECT_NE(first.body.find("Top 61 of 61 players"), std::string::npos);
    EXPECT_NE(first.body.find("<bdi>&lt;img src=x"), std::string::npos);
    EXPECT_NE(first.body.find("href=\"/boards/1?page=2\""), std::string::npos);
    // The 30 who answered wrong share the last score; their rows are numbered on, one by one, as the
    // game numbers its rows.
    const Fetched second = fetch(server->port(), "/boards/1?page=2");
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(occurrences(second.body, "<tr><td"), 11u);
    // Row 32 is the first of the tied players and stands on page one. If tied players shared a
    // place number, the rows here would all read 32.
    EXPECT_EQ(occurrences(second.body, "<td class=\"num\">32.</td>"), 0u);
    EXPECT_EQ(occurrences(second.body, "<td class=\"num\">51.</td>"), 1u);
    EXPECT_EQ(occurrences(second.body, "<td class=\"num\">61.</td>"), 1u);
    // Past the last page there is no empty board but a 404, and the same for a page that is not a
    // number.
    EXPECT_EQ(fetch(server->port(), "/boards/1?page=3").status, 404);
    EXPECT_EQ(fetch(server->port(), "/boards/1?page=zero").status, 404);
    // "device-1" also stands for device-10 to device-19, whose tokens begin with it.
    for (const Fetched* page : {&index, &first, &second})
        for (const char* secret : {"secret-device-token", "device-1", "dev-7", "<img"})
            EXPECT_EQ(page->body.find(secret), std::string::npos) << secret;
}

TEST(PagesOff, ServeNothingAndTheUploadNamesNoPage)
{
    RunningServer::Options options;
    options.config.pages.enabled = false;
    const RunningServer server(options);
    test::LogCapture quiet;
    const ServerApi::Response answer = server.upload(1, "device-a", "", answerLog(1, {{11, true, 2000}}));
    // Turning the pages off must not touch the upload itself: the result is still accepted, and
    // only the address is left out.
    EXPECT_TRUE(ServerApi::readScoreUpload(answer).accepted);
    EXPECT_EQ(shareUrlOf(answer), "");
    EXPECT_EQ(fetch(server.port(), "/boards/").status, 404);
    EXPECT_EQ(fetch(server.port(), "/results/" + std::string(32, 'a')).status, 404);
}

TEST(PagesPublicUrl, TheSettingNamesThePagesAndTheirLinks)
{
    RunningServer::Options options;
    // The setting ends in a slash, and the addresses expected below have a single slash at the
    // join.
    options.config.pages.publicUrl = "https://quiz.example.org/";
    const RunningServer server(options);
    test::LogCapture quiet;
    const std::string url = shareUrlOf(server.upload(1, "device-a", "", answerLog(1, {{11, true, 2000}})));
    ASSERT_EQ(url.rfind("https://quiz.example.org/results/", 0), 0u) << url;
    // The public host is only written into links; the page itself is fetched from the local port
    // by its path.
    const Fetched page = fetch(server.port(), pathOf(url));
    EXPECT_NE(page.body.find("href=\"https://quiz.example.org/play/\""), std::string::npos);
    EXPECT_NE(page.body.find("href=\"https://quiz.example.org/boards/1\""), std::string::npos);
}

// A link is opened moments after its upload; a read replica that has not caught up yet must not
// make it "not found" (here the replica is a copy that never catches up).
TEST(SharedResults, APageTheReplicaLacksIsFoundWhereTheWritesWent)
{
    servertest::TestPostgres& postgres = servertest::TestPostgres::get();
    const std::string primary = postgres.newSchema();
    const std::string replica = postgres.newSchema();
    test::LogCapture quiet;
    const quizserver::LogSink log = [](const std::string&) {};
    std::string error;
    {
        // Opened once as a primary so that the replica's schema gets its tables. The lookup there
        // then finds no row, rather than failing on a missing table, and that is the case under
        // test.
        quizserver::PostgresStorage tables(log);
        ASSERT_TRUE(tables.open(postgres.conninfo(replica), "", error, 1)) << error;
    }
    quizserver::PostgresStorage storage(log);
    ASSERT_TRUE(storage.open(postgres.conninfo(primary), postgres.conninfo(replica), error, 1)) << error;
    quizserver::PlayerIdentity player;
    player.device_token = "device-a";
    quizserver::ResultRecord result;
    result.quiz_id = 1;
    result.score = 1234;
    result.correct_answers = 1;
    ASSERT_EQ(storage.saveResult(player, result), quizserver::SaveOutcome::Stored);
    std::string token;
    // Asks the primary by name, because this replica never receives the row.
    ASSERT_TRUE(storage.shareTokenOf("device-a", 1, token, quizserver::ReadFrom::Primary));
    ASSERT_EQ(token.size(), 32u);
    std::optional<quizserver::SharedResult> shared;
    // The return value says that the lookup worked, the optional whether there is such a result.
    ASSERT_TRUE(storage.sharedResult(token, shared));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->score, 1234);
    EXPECT_EQ(shared->rank, 1);
    EXPECT_EQ(shared->of, 1);
    // The optional still holds the result found above, so this also shows that an unknown token
    // empties it.
    ASSERT_TRUE(storage.sharedResult(std::string(32, 'f'), shared));
    EXPECT_FALSE(shared.has_value());
}

// A database of the servers before result pages: every result kept gets a page name of its own.
class PageMigration : public testing::TestWithParam<Backend>
{
};

// Builds the older database by undoing the change on a current one: a first server stores three
// results, the column is taken away and the version set back, and a second server then opens the
// same database.
TEST_P(PageMigration, GivesEveryKeptResultARandomPageName)
{
    test::TempDir dir;
    RunningServer::Options options;
    options.backend = GetParam();
    options.database =
        GetParam() == Backend::Sqlite ? dir.file("v5.db") : servertest::TestPostgres::get().newSchema();
    {
        // The first server must be gone before the second opens the database, hence the inner
        // scope.
        test::LogCapture quiet;
        const RunningServer server(options);
        for (const char* device : {"device-a", "device-b", "device-c"})
            ASSERT_TRUE(
                ServerApi::readScoreUpload(server.upload(1, device, "", answerLog(1, {{11, true, 2000}})))
                    .accepted);
        // The index goes first, since SQLite refuses to drop a column that an index still uses.
        for (const char* sql : {"DROP INDEX results_by_share_token",
                                "ALTER TABLE results DROP COLUMN share_token",
                                "UPDATE schema_version SET version = 5"})
            ASSERT_TRUE(server.execute(sql)) << sql;
        // SQLite has a second version number, in the database file itself, which has to go back to
        // 5 too.
        if (GetParam() == Backend::Sqlite)
        {
            ASSERT_TRUE(server.execute("PRAGMA user_version = 5"));
        }
    }
    test::LogCapture quiet;
    const RunningServer server(options);
    EXPECT_EQ(server.count("SELECT version FROM schema_version"), quizserver::SqlStorage::kSchemaVersion);
    // COUNT(DISTINCT) passes over nulls, so 3 means that every row has a name and no two share
    // one.
    EXPECT_EQ(server.count("SELECT COUNT(DISTINCT share_token) FROM results"), 3);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM results WHERE LENGTH(share_token) = 32"), 3);
    const std::string url = shareUrlOf(server.upload(1, "device-b", "", answerLog(1, {{11, true, 2000}})));
    ASSERT_FALSE(url.empty());
    const Fetched page = fetch(server.port(), pathOf(url));
    EXPECT_EQ(page.status, 200);
    // All three have the same score and so share first place on their pages, unlike the boards,
    // which number tied rows one by one.
    EXPECT_NE(page.body.find("1st of 3"), std::string::npos);
    // A new result after the migration is named the same way.
    const std::string fresh = shareUrlOf(server.upload(2, "device-d", "", answerLog(2, {{21, true, 2000}})));
    EXPECT_TRUE(std::regex_search(fresh, std::regex("/results/[0-9a-f]{32}$"))) << fresh;
}

// Runs the migration once for each backend allBackends() gives. The test treats whatever is not
// SQLite as PostgreSQL, so a further backend needs a database of its own there.
INSTANTIATE_TEST_SUITE_P(Backends,
                         PageMigration,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);
} // namespace
