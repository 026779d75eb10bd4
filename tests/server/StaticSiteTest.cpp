// The web build's site at /play/ and the API's CORS answers, over real HTTP to the whole server.

#include "server/StaticSite.h"

#include "ServerHarness.h"
#include "server/Httplib.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
using servertest::RunningServer;

// Makes the parent folders first, so a nested name such as fonts/face.ttf needs no other
// preparation. Opening the stream empties an existing file, so a second call replaces its text,
// and the temporary stream closes at the end of the statement, before any request can ask for the
// file.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A site folder beside a folder that must never be reached from it.
class WebSite : public testing::Test
{
protected:
    void SetUp() override
    {
        site = dir.file("site");
        writeFile(site + "/index.html", "<!doctype html><title>game</title>");
        writeFile(site + "/tarncup.wasm", "WASM-BYTES");
        writeFile(site + "/tarncup.wasm.gz", "GZIPPED-WASM");
        writeFile(site + "/tarncup.js", "var Module;");
        writeFile(site + "/fonts/face.ttf", "TTF");
        writeFile(site + "/.hidden", "hidden");
        // A sibling of the site folder, so one step up from the site reaches it. That is what the
        // dot dot paths try.
        writeFile(dir.file("private/secret.txt"), "SECRET");
        // A failed link ends SetUp and the test body is not run. Otherwise the link cases would
        // pass merely because there was nothing to follow.
        ASSERT_EQ(::symlink(dir.file("private").c_str(), (site + "/out").c_str()), 0);
        ASSERT_EQ(::symlink(dir.file("private/secret.txt").c_str(), (site + "/secret-link.txt").c_str()), 0);
        ASSERT_EQ(::symlink((site + "/tarncup.js").c_str(), (site + "/inside-link.js").c_str()), 0);

        RunningServer::Options options;
        options.config.web.root = site;
        options.config.web.corsOrigins = {"https://games.example.org"};
        // Started last: the root has to be a folder by the time the site is opened.
        server = std::make_unique<RunningServer>(options);
    }

    // A request sent exactly as written (no encoding of the path by the client).
    httplib::Result get(const std::string& target, const httplib::Headers& headers = {})
    {
        httplib::Client client("127.0.0.1", server->port());
        client.set_url_encode(false);
        // The body must arrive as sent. GZIPPED-WASM is plain text and no real gzip stream, so a
        // client that unpacked it would fail.
        client.set_decompress(false);
        return client.Get(target, headers);
    }

    // Declared before the server, so it is destroyed after it and the folder outlives the process
    // serving from it.
    test::TempDir dir;
    std::string site;
    std::unique_ptr<RunningServer> server;
};

TEST_F(WebSite, ServesThePageItsPartsAndTheirTypes)
{
    const httplib::Result page = get("/play/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html><title>game</title>");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");

    const httplib::Result wasm = get("/play/tarncup.wasm");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->body, "WASM-BYTES");
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_EQ(get("/play/fonts/face.ttf")->get_header_value("Content-Type"), "font/ttf");

    // Without the final slash a browser would resolve a relative tarncup.js to /tarncup.js instead
    // of /play/tarncup.js, hence the redirect. The client does not follow redirects by default, so
    // the 301 itself is seen here.
    const httplib::Result bare = get("/play");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 301);
    EXPECT_EQ(bare->get_header_value("Location"), "/play/");
}

TEST_F(WebSite, SendsThePrecompressedCopyOnlyToClientsThatTakeIt)
{
    // The q=0 belongs to br alone; gzip has no q and so counts as accepted. Applying the first q
    // to the whole header would wrongly send the plain file.
    const httplib::Result packed = get("/play/tarncup.wasm", {{"Accept-Encoding", "br;q=0, gzip"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->body, "GZIPPED-WASM");
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    // Tells a shared cache to keep the two forms apart, or it could hand the packed one to a
    // client that cannot read it.
    EXPECT_EQ(packed->get_header_value("Vary"), "Accept-Encoding");

    // The header names gzip but refuses it, so looking for the word alone is not enough.
    const httplib::Result refused = get("/play/tarncup.wasm", {{"Accept-Encoding", "gzip;q=0"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body, "WASM-BYTES");
    EXPECT_FALSE(refused->has_header("Content-Encoding"));
}

TEST_F(WebSite, AnUnchangedFileIsNotSentAgain)
{
    const httplib::Result first = get("/play/tarncup.js");
    ASSERT_TRUE(first);
    const std::string etag = first->get_header_value("ETag");
    // With an empty tag the conditional requests below would prove nothing.
    ASSERT_FALSE(etag.empty());
    const httplib::Result again = get("/play/tarncup.js", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());

    // The new text is 16 bytes against 11, so the file differs in size as well as content, even if
    // both writes fall within one tick of the file system's clock.
    writeFile(site + "/tarncup.js", "var Module = {};");
    const httplib::Result changed = get("/play/tarncup.js", {{"If-None-Match", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "var Module = {};");
}

struct Escape
{
    const char* what;
    const char* target;
};
// GoogleTest finds this by the argument's type and prints the case's name on a failure instead of
// the struct's raw bytes. It has to stay in the same namespace as Escape.
void PrintTo(const Escape& e, std::ostream* os)
{
    *os << e.what;
}

// WebSite already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base. Each case gets its own folder and server.
class WebSiteEscape : public WebSite, public testing::WithParamInterface<Escape>
{
};

TEST_P(WebSiteEscape, NothingOutsideTheFolderIsReachable)
{
    const httplib::Result answer = get(GetParam().target);
    ASSERT_TRUE(answer);
    // The refusing status may differ from case to case, so anything but 200 will do. For the NUL
    // case this is the check that counts, as index.html holds neither of the words searched for
    // below.
    EXPECT_NE(answer->status, 200);
    EXPECT_EQ(answer->body.find("SECRET"), std::string::npos);
    EXPECT_EQ(answer->body.find("hidden"), std::string::npos);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, WebSiteEscape, testing::Values(
    Escape{"dot dot",                  "/play/../private/secret.txt"},
    Escape{"encoded dots",             "/play/%2e%2e/private/secret.txt"},
    Escape{"encoded dots and slash",   "/play/%2E%2E%2Fprivate%2Fsecret.txt"},
    Escape{"dots then encoded slash",  "/play/..%2fprivate/secret.txt"},
    Escape{"dot dot deeper",           "/play/fonts/../../private/secret.txt"},
    Escape{"a backslash",              "/play/..%5cprivate%5csecret.txt"},
    Escape{"a NUL",                    "/play/index.html%00.txt"},
    Escape{"a hidden file",            "/play/.hidden"},
    Escape{"a link to a folder out",   "/play/out/secret.txt"},
    Escape{"a link to a file out",     "/play/secret-link.txt"},
    Escape{"a folder",                 "/play/fonts"},
    Escape{"a missing file",           "/play/nothing.js"}));
// clang-format on

TEST_F(WebSite, ALinkInsideTheFolderIsServed)
{
    // The counterpart of the link cases above: a link is judged by where it leads, not refused for
    // being one.
    const httplib::Result answer = get("/play/inside-link.js");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "var Module;");
}

TEST_F(WebSite, AnswersTheApiPreflightForTheNamedOriginsOnly)
{
    httplib::Client client("127.0.0.1", server->port());
    const httplib::Result allowed =
        client.Options("/api/v1/quiz/score/save",
                       {{"Origin", "https://games.example.org"}, {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "https://games.example.org");
    // Searched rather than compared, since the header may list several methods.
    EXPECT_NE(allowed->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);

    const httplib::Result other =
        client.Options("/api/v1/quiz/score/save",
                       {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
    EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));

    // The answers themselves carry the origin and let the page read the server's clock.
    const httplib::Result download =
        client.Get("/api/v1/quiz/ridizoroQuizzes", {{"Origin", "https://games.example.org"}});
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->get_header_value("Access-Control-Allow-Origin"), "https://games.example.org");
    // Date is not among the response headers a script may read across origins by default, so it
    // has to be exposed by name.
    EXPECT_EQ(download->get_header_value("Access-Control-Expose-Headers"), "Date");
    const httplib::Result foreign =
        client.Get("/api/v1/quiz/ridizoroQuizzes", {{"Origin", "https://evil.example"}});
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
}

TEST(WebSiteOff, WithoutTheFlagsThereIsNoSiteAndNoCors)
{
    // Default options: neither a site folder nor an allowed origin is given.
    RunningServer server;
    httplib::Client client("127.0.0.1", server.port());
    const httplib::Result page = client.Get("/play/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 404);
    const httplib::Result download =
        client.Get("/api/v1/quiz/ridizoroQuizzes", {{"Origin", "https://games.example.org"}});
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->has_header("Access-Control-Allow-Origin"));
}

TEST(WebSiteRoot, RefusesWhatIsNotAFolder)
{
    test::TempDir dir;
    std::ofstream(dir.file("file")) << "x";
    std::string error;
    EXPECT_FALSE(quizserver::StaticSite::open(dir.file("missing"), error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
    EXPECT_FALSE(quizserver::StaticSite::open(dir.file("file"), error));
    // A real folder, yet refused as a root, so being a folder is not sufficient.
    EXPECT_FALSE(quizserver::StaticSite::open("/", error));
    EXPECT_TRUE(quizserver::StaticSite::open(dir.path(), error));
}

} // namespace
