#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test
{

// One request as the server received it. Header names are lower-case.
struct RecordedRequest
{
    std::string method; // "GET", "POST"
    std::string path;   // without the query: "/api/v1/quiz/score/save"
    std::string query;  // the raw text after '?', not decoded; "" without one
    std::string body;
    std::map<std::string, std::string> headers;

    // The header's value, "" when it did not come.
    [[nodiscard]] std::string header(const std::string& lowerCaseName) const;
    // The decoded value of the first field `name` of the query, else of a form body ('+' and %XX
    // undone, as a form-reading server sees it); "" when there is none.
    [[nodiscard]] std::string param(const std::string& name) const;
};

// The fields of an application/x-www-form-urlencoded text, decoded, in order.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> formFields(const std::string& text);

// The answer a route gives. `delay` is slept on the server's thread before answering; `hold` keeps
// the answer back until release() (bounded at 60 s, far beyond any client timeout, so a forgotten
// hold cannot hang a run). With `chunked` the body goes out in 512-byte chunks without a length.
struct ScriptedResponse
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};
    bool hold = false;
    bool chunked = false;
    std::vector<std::pair<std::string, std::string>> headers{}; // extra header lines of the answer
};

// A real HTTP server (cpp-httplib) on 127.0.0.1 and a free port, on its own threads for the life of
// the object, whose routes each test scripts:
//
//     test::LoopbackServer server;
//     server.reply("GET", "/api/v1/quiz/ridizoroQuizzes", {200, R"({"success":true})"});
//     server.route("POST", "/echo", [](const test::RecordedRequest& r) { return test::ScriptedResponse{200,
//     r.body}; });
//     ... send to server.url("/api/v1/quiz/") ...
//     EXPECT_EQ(server.requests().at(0).query, "device_token=d&...");
//
// Routes match method and exact path and can be changed while requests are in flight; a request
// without a route gets 404 "no route". Every request is recorded, in arrival order, before its
// answer is made.
class LoopbackServer
{
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>" + pathAndQuery.
    [[nodiscard]] std::string url(const std::string& pathAndQuery) const;

    // Answers every `method` request to `path` through `handler` (runs on a server thread).
    void route(const std::string& method, const std::string& path, Handler handler);
    // Answers every `method` request to `path` with `response`.
    void reply(const std::string& method, const std::string& path, ScriptedResponse response);
    // Answers the next requests to `path` with `responses`, one each in order; the last one then
    // answers every later request.
    void replySequence(const std::string& method,
                       const std::string& path,
                       std::vector<ScriptedResponse> responses);

    // Lets every held answer go, and every later `hold` answer at once.
    void release();

    // Copies, safe to call while requests arrive.
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    [[nodiscard]] std::size_t requestCount() const;
    // Requests that reached a `hold` answer so far.
    [[nodiscard]] int heldArrived() const;
    // The most requests whose handlers ran at the same time.
    [[nodiscard]] int maxConcurrent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace test
