#include "ServicesTestSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/services/Http.h"
#include "support/LoopbackServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using servicestest::LogCapture;
using test::RecordedRequest;
using test::ScriptedResponse;

// What a callback saw, copied out so the test can look after the response is gone.
struct Seen
{
    bool called = false;
    bool succeed = false;
    long code = -1;
    std::string body;
    std::string error;
    std::string tag;
    void* userData = nullptr;
    std::thread::id thread;
};

std::string text(std::size_t size, char fill)
{
    return std::string(size, fill);
}

class HttpClientTest : public testing::Test
{
protected:
    // The routes every test here may use:
    //   GET  /ok?token=T          200 "hello T"
    //   POST /echo                200 with the request body, after "X-Test=<value>;" when that header came
    //   GET  /fail                500 "boom"
    //   GET  /slow                held until server.release(), then 200 "late"
    //   GET  /big?n=N             200 with N bytes, Content-Length known in advance
    //   GET  /chunked?n=N         200 with N bytes in chunks, no Content-Length
    //   GET  /item?i=I&d=MS       waits MS milliseconds, then 200 "item I"
    HttpClientTest()
    {
        server.route("GET",
                     "/ok",
                     [](const RecordedRequest& r) {
                         return ScriptedResponse{200, "hello " + r.param("token")};
                     });
        server.route(
            "POST",
            "/echo",
            [](const RecordedRequest& r)
            {
                const std::string header = r.header("x-test");
                return ScriptedResponse{200, header.empty() ? r.body : "X-Test=" + header + ";" + r.body};
            });
        server.reply("GET", "/fail", {500, "boom", "text/plain"});
        ScriptedResponse late{200, "late"};
        late.hold = true;
        server.reply("GET", "/slow", late);
        server.route("GET",
                     "/big",
                     [](const RecordedRequest& r) {
                         return ScriptedResponse{200, text(std::stoul(r.param("n")), 'x')};
                     });
        server.route("GET",
                     "/chunked",
                     [](const RecordedRequest& r)
                     {
                         ScriptedResponse chunked{200, text(std::stoul(r.param("n")), 'y')};
                         chunked.chunked = true;
                         return chunked;
                     });
        server.route("GET",
                     "/item",
                     [](const RecordedRequest& r)
                     {
                         ScriptedResponse item{200, "item " + r.param("i")};
                         item.delay = std::chrono::milliseconds(std::stoi(r.param("d")));
                         return item;
                     });
    }

    void TearDown() override { engine::AutoreleasePool::current().clear(); }

    // Sends a request and returns the slot its callback fills.
    std::shared_ptr<Seen> send(engine::HttpClient& client,
                               const std::string& url,
                               engine::HttpRequest::Type type = engine::HttpRequest::Type::GET,
                               const std::string& body = "",
                               const engine::HttpOwner* owner = nullptr)
    {
        auto seen = std::make_shared<Seen>();
        auto* request = new engine::HttpRequest();
        request->setUrl(url);
        request->setRequestType(type);
        request->setRequestData(body);
        request->setTag("test request");
        if (owner)
            request->setOwner(*owner);
        request->setResponseCallback(
            [seen](engine::HttpClient*, engine::HttpResponse* response)
            {
                seen->called = true;
                seen->succeed = response->isSucceed();
                seen->code = response->getResponseCode();
                seen->body = response->getResponseDataString();
                seen->error = response->getErrorBuffer();
                seen->tag = response->getHttpRequest()->getTag();
                seen->userData = response->getHttpRequest()->getUserData();
                seen->thread = std::this_thread::get_id();
            });
        client.send(request);
        request->release(); // the client keeps its own reference
        return seen;
    }

    // Polls as the Director would, with short real sleeps, until `done` or a deadline. The deadline
    // only bounds a hung test: it is far beyond what a loaded CI machine needs, and a passing test
    // returns as soon as `done` holds.
    static bool pollUntil(engine::HttpClient& client,
                          const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            client.poll();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    test::LoopbackServer server;
};

TEST_F(HttpClientTest, GetAndPostSucceedWithTheBodyOnTheMainThread)
{
    engine::HttpClient client;
    const auto get = send(client, server.url("/ok?token=abc"));
    // create() hands its reference to the frame's pool; the client's own keeps it alive after the
    // pool is drained.
    bool createdDone = false;
    engine::HttpRequest* created = engine::HttpRequest::create();
    created->setUrl(server.url("/ok?token=created"));
    created->setResponseCallback([&](engine::HttpClient*, engine::HttpResponse* response)
                                 { createdDone = response->getResponseDataString() == "hello created"; });
    client.send(created);
    engine::AutoreleasePool::current().clear();
    const std::string binary("a\0b\r\n\xff end", 10);
    auto* post = new engine::HttpRequest();
    auto seenPost = std::make_shared<Seen>();
    int marker = 0;
    post->setRequestType(engine::HttpRequest::Type::POST);
    post->setUrl(server.url("/echo"));
    post->setRequestData(binary.data(), binary.size());
    post->setHeaders({"X-Test: forty-two"});
    post->setUserData(&marker);
    post->setResponseCallback(
        [&](engine::HttpClient* from, engine::HttpResponse* response)
        {
            EXPECT_EQ(from, &client);
            seenPost->called = true;
            seenPost->succeed = response->isSucceed();
            seenPost->body = response->getResponseDataString();
            seenPost->userData = response->getHttpRequest()->getUserData();
        });
    client.send(post);
    post->release();

    ASSERT_TRUE(pollUntil(client, [&] { return get->called && seenPost->called && createdDone; }));
    EXPECT_TRUE(get->succeed);
    EXPECT_EQ(get->code, 200);
    EXPECT_EQ(get->body, "hello abc");
    EXPECT_EQ(get->thread, std::this_thread::get_id());
    EXPECT_TRUE(seenPost->succeed);
    EXPECT_EQ(seenPost->body, "X-Test=forty-two;" + binary) << "headers and body bytes arrive unchanged";
    EXPECT_EQ(seenPost->userData, &marker);
    EXPECT_EQ(client.pendingCount(), 0u);
}

// curl announces a large body with "Expect: 100-continue" (from 1 KiB or 1 MiB up, by version) and
// holds it for a second waiting for a server that may never say "continue"; it must go out at once.
TEST_F(HttpClientTest, PostBodiesGoOutAtOnceWithoutExpectContinue)
{
    engine::HttpClient client;
    // Not form-encoded: the loopback server caps form bodies at 8 KiB.
    const std::string body(2u << 20, 'f');
    bool called = false;
    bool intact = false;
    auto* post = new engine::HttpRequest();
    post->setRequestType(engine::HttpRequest::Type::POST);
    post->setUrl(server.url("/echo"));
    post->setRequestData(body);
    post->setHeaders({"Content-Type: application/octet-stream"});
    post->setResponseCallback(
        [&](engine::HttpClient*, engine::HttpResponse* response)
        {
            called = true;
            intact = response->isSucceed() && response->getResponseData().size() == body.size();
        });
    client.send(post);
    post->release();
    ASSERT_TRUE(pollUntil(client, [&] { return called; }));
    EXPECT_TRUE(intact);
    const auto posts = server.requestsTo("/echo");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("expect"), "");
}

// Every failure answers once, with isSucceed() false; never silence, never a crash.
struct Failure
{
    const char* why;
    // A path on the loopback server, or a whole URL when it has "://", where {closed} stands for a
    // port nobody listens on. The test appends a secret query to the path or URL.
    std::string target;
    long expectedCode;
    const char* errorPart;
    std::size_t cap = 1 << 20;
    // Only the row that tests the timeout has a short one; the others must not hit it however slow
    // the machine is.
    long totalTimeoutMs = 60'000;
};

void PrintTo(const Failure& row, std::ostream* out)
{
    *out << row.why;
}

class HttpClientFailureTest : public HttpClientTest, public testing::WithParamInterface<Failure>
{
};

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_P(HttpClientFailureTest, DeliversAFailedResponseAndNeverLogsTheUrl)
{
    const Failure& row = GetParam();
    engine::HttpClientOptions options;
    options.totalTimeoutMs = row.totalTimeoutMs;
    options.maxResponseBytes = row.cap;
    engine::HttpClient client(options);
    const std::string secret = "token=SECRET-7f3a";
    std::string target = row.target;
    if (const auto at = target.find("{closed}"); at != std::string::npos)
        target.replace(at, 8, std::to_string(closedPort()));
    target += (target.find('?') == std::string::npos ? "?" : "&") + secret;
    const std::string url = target.find("://") == std::string::npos ? server.url(target) : target;

    LogCapture log;
    const auto seen = send(client, url);
    ASSERT_TRUE(pollUntil(client, [&] { return seen->called; })) << row.why;
    EXPECT_FALSE(seen->succeed) << row.why;
    EXPECT_EQ(seen->code, row.expectedCode) << row.why;
    EXPECT_NE(seen->error.find(row.errorPart), std::string::npos) << row.why << ": " << seen->error;
    EXPECT_EQ(seen->error.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.joined().find("SECRET"), std::string::npos) << log.joined();
    EXPECT_EQ(log.joined().find(url), std::string::npos);
    EXPECT_EQ(client.pendingCount(), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Http, HttpClientFailureTest, testing::Values(
    Failure{"server error keeps status and body",  "/fail",                           500, "HTTP status 500"},
    Failure{"connection refused",                  "http://127.0.0.1:{closed}/ok",    0,   "onnect"},
    Failure{"refused, password in the URL",        "http://u:SECRET@127.0.0.1:{closed}/ok", 0, "onnect"},
    Failure{"slower than the total timeout",       "/slow",                           0,   "timed out", 1 << 20, 300},
    Failure{"over the cap, length announced",      "/big?n=1001",                     200, "larger than 1000", 1000},
    Failure{"over the cap, chunked",               "/chunked?n=5000",                 200, "larger than 1000", 1000},
    Failure{"a scheme other than http(s)",         "ftp://127.0.0.1:{closed}/ok",     0,   "not supported"},
    Failure{"a local file is never read",          "file:///etc/hostname",            0,   "not supported"},
    Failure{"malformed URL",                       "http://127.0.0.1:99999/ok",       0,   "URL"}));
// clang-format on

TEST_F(HttpClientTest, ServerErrorStillCarriesTheBodyAndAResponseAtTheCapIsWhole)
{
    engine::HttpClientOptions options;
    options.maxResponseBytes = 1000;
    engine::HttpClient client(options);
    const auto failed = send(client, server.url("/fail"));
    const auto exact = send(client, server.url("/big?n=1000"));
    const auto chunked = send(client, server.url("/chunked?n=1000"));
    ASSERT_TRUE(pollUntil(client, [&] { return failed->called && exact->called && chunked->called; }));
    EXPECT_EQ(failed->body, "boom");
    EXPECT_TRUE(exact->succeed);
    EXPECT_EQ(exact->body.size(), 1000u);
    EXPECT_TRUE(chunked->succeed) << chunked->error;
    EXPECT_EQ(chunked->body.size(), 1000u);
}

TEST_F(HttpClientTest, ARequestMayTakeLessThanTheClientsCapButNeverMore)
{
    engine::HttpClientOptions options;
    options.maxResponseBytes = 1000;
    engine::HttpClient client(options);
    struct Row
    {
        std::string path;
        std::size_t cap;
        bool whole;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"/big?n=500", 500, true, ""},                     // at its own cap
        {"/big?n=501", 500, false, "larger than 500"},     // over its own cap, under the client's
        {"/chunked?n=600", 500, false, "larger than 500"}, // the same without a length announced
        {"/big?n=1001", 5000, false, "larger than 1000"},  // a request cannot raise the client's cap
    };
    std::vector<std::shared_ptr<Seen>> seen;
    for (const Row& row : rows)
    {
        auto result = std::make_shared<Seen>();
        auto* request = new engine::HttpRequest();
        request->setUrl(server.url(row.path));
        request->setMaxResponseBytes(row.cap);
        request->setResponseCallback(
            [result](engine::HttpClient*, engine::HttpResponse* response)
            {
                result->called = true;
                result->succeed = response->isSucceed();
                result->error = response->getErrorBuffer();
            });
        client.send(request);
        request->release();
        seen.push_back(result);
    }
    ASSERT_TRUE(pollUntil(
        client, [&] { return std::all_of(seen.begin(), seen.end(), [](auto& s) { return s->called; }); }));
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(seen[i]->succeed, rows[i].whole) << rows[i].path;
        EXPECT_NE(seen[i]->error.find(rows[i].error), std::string::npos)
            << rows[i].path << ": " << seen[i]->error;
    }
}

TEST_F(HttpClientTest, RequestWithoutUrlFailsAtTheNextPoll)
{
    engine::HttpClient client;
    LogCapture log;
    const auto seen = send(client, "");
    EXPECT_FALSE(seen->called) << "never called back from inside send";
    client.poll();
    EXPECT_TRUE(seen->called);
    EXPECT_FALSE(seen->succeed);
    EXPECT_EQ(seen->code, 0);
}

TEST_F(HttpClientTest, TwentyConcurrentRequestsAllAnswerOnTheMainThreadInTheirOwnOrder)
{
    engine::HttpClientOptions options;
    options.maxConcurrentTransfers = 20;
    engine::HttpClient client(options);
    std::vector<std::shared_ptr<Seen>> seen;
    std::vector<int> order;
    for (int i = 0; i < 20; ++i)
    {
        // Later requests answer sooner, so completion order is the reverse of sending order.
        seen.push_back(
            send(client, server.url("/item?i=" + std::to_string(i) + "&d=" + std::to_string((20 - i) * 10))));
    }
    ASSERT_TRUE(pollUntil(
        client,
        [&] { return std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s->called; }); }));
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(seen[i]->succeed) << i << ": " << seen[i]->error;
        EXPECT_EQ(seen[i]->body, "item " + std::to_string(i)) << "each callback gets its own answer";
        EXPECT_EQ(seen[i]->thread, std::this_thread::get_id());
    }
    EXPECT_GT(server.maxConcurrent(), 1) << "the requests were in flight together";
}

// Twenty at once under the default cap, as when many finished quizzes are re-sent together.
TEST_F(HttpClientTest, TransfersBeyondTheCapWaitInTheQueueAndAllAreAnswered)
{
    engine::HttpClient client;
    const std::size_t cap = client.getOptions().maxConcurrentTransfers;
    ASSERT_LT(cap, 20u);
    std::vector<std::shared_ptr<Seen>> seen;
    for (int i = 0; i < 20; ++i)
        seen.push_back(send(client, server.url("/item?i=" + std::to_string(i) + "&d=20")));
    EXPECT_EQ(client.queuedCount(), 20u) << "send only queues";
    std::size_t mostRunning = 0;
    ASSERT_TRUE(pollUntil(client,
                          [&]
                          {
                              mostRunning = std::max(mostRunning, client.runningCount());
                              return std::all_of(
                                  seen.begin(), seen.end(), [](const auto& s) { return s->called; });
                          }));
    EXPECT_LE(mostRunning, cap);
    EXPECT_LE(server.maxConcurrent(), static_cast<int>(cap));
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(seen[i]->succeed) << i << ": " << seen[i]->error;
        EXPECT_EQ(seen[i]->body, "item " + std::to_string(i));
    }
    EXPECT_EQ(client.pendingCount(), 0u);
}

// A host holds the launch's requests until its first frame is drawn: nothing leaves while held, and
// everything sent meanwhile goes out, in order, once released.
TEST_F(HttpClientTest, HeldTransfersWaitInTheQueueUntilReleased)
{
    engine::HttpClient client;
    client.holdTransfers(true);
    const auto first = send(client, server.url("/ok?token=a"));
    const auto second = send(client, server.url("/item?i=2&d=0"));
    EXPECT_FALSE(pollUntil(
        client, [&] { return first->called || server.requestCount() > 0; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(client.queuedCount(), 2u);
    EXPECT_EQ(client.runningCount(), 0u);

    client.holdTransfers(false);
    ASSERT_TRUE(pollUntil(client, [&] { return first->called && second->called; }));
    EXPECT_EQ(first->body, "hello a");
    EXPECT_EQ(second->body, "item 2");
    EXPECT_EQ(client.pendingCount(), 0u);
}

// The connect timeout bounds the connection only: a server that takes longer than it to answer an
// established request is still heard.
TEST_F(HttpClientTest, ConnectTimeoutDoesNotCutOffASlowAnswer)
{
    engine::HttpClientOptions options;
    options.connectTimeoutMs = 200;
    engine::HttpClient client(options);
    const auto seen = send(client, server.url("/slow"));
    ASSERT_TRUE(pollUntil(client, [&] { return server.heldArrived() == 1; }));
    const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    EXPECT_FALSE(pollUntil(
        client, [&] { return seen->called; }, std::chrono::milliseconds(600)));
    while (std::chrono::steady_clock::now() < holdUntil)
        client.poll();
    server.release();
    ASSERT_TRUE(pollUntil(client, [&] { return seen->called; }));
    EXPECT_TRUE(seen->succeed) << seen->error;
    EXPECT_EQ(seen->body, "late");
}

// An object that sends requests and is deleted while they are in flight. Its destructor marks it
// dead in a flag the callback can still read, so a callback into a destroyed receiver fails the test
// in every build, not only under ASan.
struct Receiver
{
    engine::HttpOwner owner;
    int calls = 0;
    std::function<void()> onCall;
    std::shared_ptr<bool> dead = std::make_shared<bool>(false);
    std::shared_ptr<int> callsAfterDeath = std::make_shared<int>(0);
    ~Receiver() { *dead = true; }
};

engine::HttpRequest* requestFor(Receiver* receiver, const std::string& url)
{
    auto* request = new engine::HttpRequest();
    request->setUrl(url);
    request->setOwner(receiver->owner);
    request->setResponseCallback(
        [receiver, dead = receiver->dead, afterDeath = receiver->callsAfterDeath](engine::HttpClient*,
                                                                                  engine::HttpResponse*)
        {
            if (*dead)
            {
                ++*afterDeath;
                return;
            }
            ++receiver->calls;
            if (receiver->onCall)
                receiver->onCall();
        });
    return request;
}

TEST_F(HttpClientTest, DestroyedOwnerCancelsItsRunningAndQueuedRequests)
{
    engine::HttpClientOptions options;
    options.maxConcurrentTransfers = 1;
    engine::HttpClient client(options);
    auto receiver = std::make_unique<Receiver>();
    for (const char* path : {"/slow", "/ok"})
    {
        engine::HttpRequest* request = requestFor(receiver.get(), server.url(path));
        client.send(request);
        request->release();
    }
    const auto bystander = send(client, server.url("/ok"));
    ASSERT_TRUE(pollUntil(client, [&] { return server.heldArrived() == 1; }));
    EXPECT_EQ(client.queuedCount(), 2u);

    const std::shared_ptr<int> callsAfterDeath = receiver->callsAfterDeath;
    receiver.reset();
    client.poll();
    server.release();
    ASSERT_TRUE(pollUntil(client, [&] { return bystander->called; }));
    EXPECT_TRUE(bystander->succeed) << "other senders are unaffected";
    EXPECT_EQ(client.pendingCount(), 0u);
    for (int i = 0; i < 20; ++i)
        client.poll();
    EXPECT_EQ(*callsAfterDeath, 0) << "no callback reached the destroyed owner";
}

TEST_F(HttpClientTest, ACallbackMayDestroyAnotherOwnerWhoseAnswerIsAlsoReady)
{
    engine::HttpClient client;
    auto first = std::make_unique<Receiver>();
    auto second = std::make_unique<Receiver>();
    int delivered = 0;
    first->onCall = [&]
    {
        ++delivered;
        second.reset();
    };
    second->onCall = [&]
    {
        ++delivered;
        first.reset();
    };
    // The first callback to run destroys the other receiver; the other must then stay silent,
    // whether its answer arrives in the same poll or a later one.
    for (Receiver* receiver : {first.get(), second.get()})
    {
        engine::HttpRequest* request = requestFor(receiver, server.url("/ok"));
        client.send(request);
        request->release();
    }
    ASSERT_TRUE(pollUntil(client, [&] { return client.pendingCount() == 0 && delivered > 0; }));
    for (int i = 0; i < 10; ++i)
        client.poll();
    EXPECT_EQ(delivered, 1);
}

TEST_F(HttpClientTest, CancelRequestsDropsEarlierOnesOnlyAndCancelAllDropsEverything)
{
    engine::HttpClient client;
    Receiver receiver;
    engine::HttpRequest* early = requestFor(&receiver, server.url("/ok"));
    client.send(early);
    early->release();
    receiver.owner.cancelRequests();
    engine::HttpRequest* late = requestFor(&receiver, server.url("/ok"));
    client.send(late);
    late->release();
    ASSERT_TRUE(pollUntil(client, [&] { return client.pendingCount() == 0; }));
    EXPECT_EQ(receiver.calls, 1);

    // One transfer surely in flight (the server holds it) and one still queued behind it.
    client.setMaxConcurrentTransfers(1);
    const auto running = send(client, server.url("/slow"));
    const auto queued = send(client, server.url("/ok"));
    ASSERT_TRUE(pollUntil(client, [&] { return server.heldArrived() == 1; }));
    EXPECT_EQ(client.queuedCount(), 1u);
    client.cancelAll();
    EXPECT_EQ(client.pendingCount(), 0u);
    server.release();
    // Long enough for the released answer to have come back, were the transfer still there.
    pollUntil(
        client, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(running->called);
    EXPECT_FALSE(queued->called);
}

TEST_F(HttpClientTest, DestroyingTheClientWithTransfersInFlightCallsNobody)
{
    auto client = std::make_unique<engine::HttpClient>();
    const auto seen = send(*client, server.url("/slow"));
    ASSERT_TRUE(pollUntil(*client, [&] { return server.heldArrived() == 1; }));
    client.reset();
    server.release();
    EXPECT_FALSE(seen->called);
}

TEST_F(HttpClientTest, CallbacksMaySendFollowUpRequests)
{
    engine::HttpClient client;
    std::shared_ptr<Seen> second;
    auto* request = new engine::HttpRequest();
    request->setUrl(server.url("/ok?token=one"));
    request->setResponseCallback([&](engine::HttpClient* from, engine::HttpResponse*)
                                 { second = send(*from, server.url("/ok?token=two")); });
    client.send(request);
    request->release();
    ASSERT_TRUE(pollUntil(client, [&] { return second && second->called; }));
    EXPECT_EQ(second->body, "hello two");
}

} // namespace

namespace
{
TEST_F(HttpClientTest, TheAnswersHeadersAreReadAndTheObserverHearsEveryDeliveredAnswer)
{
    test::ScriptedResponse dated{200, "dated"};
    dated.headers = {{"Date", "Fri, 01 Jan 2027 00:00:00 GMT"}};
    server.reply("GET", "/dated", dated);
    engine::HttpClient client;
    std::vector<std::string> observed;
    client.setResponseObserver([&](const engine::HttpResponse& response)
                               { observed.push_back(response.getHeader("date")); });

    std::string date;
    auto* request = new engine::HttpRequest();
    request->setUrl(server.url("/dated"));
    request->setResponseCallback([&](engine::HttpClient*, engine::HttpResponse* response)
                                 { date = response->getHeader("DATE"); });
    client.send(request);
    request->release();
    const auto plain = send(client, server.url("/ok?token=t"));
    ASSERT_TRUE(pollUntil(client, [&] { return observed.size() == 2; }));
    EXPECT_EQ(date, "Fri, 01 Jan 2027 00:00:00 GMT");
    std::sort(observed.begin(), observed.end());
    EXPECT_EQ(observed, (std::vector<std::string>{"", "Fri, 01 Jan 2027 00:00:00 GMT"}));
}
} // namespace
