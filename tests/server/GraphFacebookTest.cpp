// The Graph API resolver against a loopback stand-in of Facebook's Graph API: known, refused,
// expired and slow tokens, and the short cache in front of it.

#include "server/FacebookResolver.h"
#include "server/Httplib.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace
{
using quizserver::GraphFacebookResolver;

// Answers "/v19.0/me" as Graph does, by the bearer token; counts the calls.
class GraphStandIn
{
public:
    GraphStandIn()
    {
        m_server.Get(
            "/v19.0/me",
            [this](const httplib::Request& req, httplib::Response& res)
            {
                ++calls;
                {
                    // Requests come on the stand-in's own threads, several at once.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    lastTarget = req.target;
                }
                const std::string auth = req.get_header_value("Authorization");
                const std::string token = auth.compare(0, 7, "Bearer ") == 0 ? auth.substr(7) : "";
                if (token == "alex-token")
                    res.set_content(R"({"id": "1001", "name": "Alex",
                                 "picture": {"data": {"url": "https://pictures.example/alex.png"}},
                                 "friends": {"data": [{"id": "1002", "name": "Sam"}, {"id": "1003"}]}})",
                                    "application/json");
                else if (token == "slow-token")
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    res.set_content(R"({"id": "1009"})", "application/json");
                }
                else if (token == "broken-token")
                    res.set_content("<html>maintenance</html>", "text/html");
                else
                {
                    res.status = token == "expired-token" ? 400 : 401;
                    res.set_content(
                        token == "expired-token"
                            ? R"({"error": {"message": "Error validating access token: Session has expired", "type": "OAuthException", "code": 190, "error_subcode": 463}})"
                            : R"({"error": {"message": "Invalid OAuth access token.", "type": "OAuthException", "code": 190}})",
                        "application/json");
                }
            });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GraphStandIn()
    {
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] GraphFacebookResolver::Settings settings() const
    {
        GraphFacebookResolver::Settings s;
        s.baseUrl = "http://127.0.0.1:" + std::to_string(m_port) + "/v19.0/";
        s.timeout = std::chrono::milliseconds(500);
        return s;
    }

    std::atomic<int> calls{0};
    std::string lastTarget; // read once the calls are over
    std::mutex m_mutex;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST(GraphFacebook, AKnownTokenGivesItsUserAndFriendsAndStaysCached)
{
    GraphStandIn graph;
    const GraphFacebookResolver resolver(graph.settings());
    const auto alex = resolver.resolve("alex-token");
    ASSERT_TRUE(alex);
    EXPECT_EQ(alex->user_id, "1001");
    EXPECT_EQ(alex->name, "Alex");
    EXPECT_EQ(alex->picture_url, "https://pictures.example/alex.png");
    // The second friend in the answer has no name, and its id has to be taken all the same.
    EXPECT_EQ(alex->friend_ids, (std::vector<std::string>{"1002", "1003"}));
    // The token travels as a bearer credential, never in the address that servers log.
    EXPECT_EQ(graph.lastTarget.find("alex-token"), std::string::npos) << graph.lastTarget;
    ASSERT_TRUE(resolver.resolve("alex-token"));
    // Still one call after two lookups, so the second answer came from the cache.
    EXPECT_EQ(graph.calls.load(), 1);
}

TEST(GraphFacebook, WithoutACacheEveryRequestAsksGraph)
{
    GraphStandIn graph;
    GraphFacebookResolver::Settings settings = graph.settings();
    // A cache time of zero turns the cache off, so the same two lookups now cost two calls.
    settings.cacheFor = std::chrono::seconds(0);
    const GraphFacebookResolver resolver(settings);
    ASSERT_TRUE(resolver.resolve("alex-token"));
    ASSERT_TRUE(resolver.resolve("alex-token"));
    EXPECT_EQ(graph.calls.load(), 2);
}

struct Unresolved
{
    const char* token;
    int callsForTwo; // Graph calls for two requests with it: refusals are remembered a while
};
void PrintTo(const Unresolved& u, std::ostream* os)
{
    *os << u.token;
}
class GraphRefusals : public testing::TestWithParam<Unresolved>
{
};
// Both lookups must give no user, and the number of calls tells the two kinds of failure apart. A
// refusal is an answer about the token and is remembered: one call. A timeout or an unreadable
// page says nothing about the token, so the second lookup asks again: two calls.
TEST_P(GraphRefusals, CountAsLoggedOut)
{
    GraphStandIn graph;
    const GraphFacebookResolver resolver(graph.settings());
    EXPECT_FALSE(resolver.resolve(GetParam().token));
    EXPECT_FALSE(resolver.resolve(GetParam().token));
    EXPECT_EQ(graph.calls.load(), GetParam().callsForTwo);
}
INSTANTIATE_TEST_SUITE_P(
    GraphFacebook,
    GraphRefusals,
    testing::Values(Unresolved{"expired-token", 1},
                    Unresolved{"revoked-token", 1},
                    // Slower than the timeout, or not Graph's answer: asked again next time.
                    Unresolved{"slow-token", 2},
                    Unresolved{"broken-token", 2}));

TEST(GraphFacebook, NoGraphAnsweringIsNotAnIdentity)
{
    GraphFacebookResolver::Settings settings;
    // Nothing normally listens on port 1, so the connection fails and there is no Graph answer at
    // all. That must count as logged out, not as some user.
    settings.baseUrl = "http://127.0.0.1:1/";
    settings.timeout = std::chrono::milliseconds(500);
    EXPECT_FALSE(GraphFacebookResolver(settings).resolve("alex-token"));
    std::string error;
    EXPECT_FALSE(GraphFacebookResolver::validBaseUrl("graph.facebook.com", error));
    EXPECT_TRUE(GraphFacebookResolver::validBaseUrl("https://graph.facebook.com", error));
}
} // namespace
