#include "ServicesTestSupport.h"
#include "engine/services/Http.h"
#include "server/Httplib.h"
#include "support/SelfSignedCertificate.h"

#include <gtest/gtest.h>

namespace
{
using servicestest::TempDir;

class HttpTlsTest : public testing::Test
{
protected:
    HttpTlsTest()
        : certificate(dir.file("server.pem"))
        , server(certificate.cert(), certificate.key())
    {
        server.Get("/ok",
                   [](const httplib::Request&, httplib::Response& res)
                   { res.set_content("secure", "text/plain"); });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpTlsTest() override
    {
        server.stop();
        thread.join();
    }

    // Sends one GET and polls until its callback ran; returns the error text ("" on success).
    std::string fetch(const std::string& host, const std::string& caBundle)
    {
        engine::HttpClientOptions options;
        options.caBundlePath = caBundle;
        engine::HttpClient client(options);
        bool called = false;
        std::string outcome;
        auto* request = new engine::HttpRequest();
        request->setUrl("https://" + host + ":" + std::to_string(port) + "/ok");
        request->setResponseCallback(
            [&](engine::HttpClient*, engine::HttpResponse* response)
            {
                called = true;
                outcome = response->isSucceed() && response->getResponseDataString() == "secure"
                              ? ""
                              : "failed: " + response->getErrorBuffer();
            });
        client.send(request);
        request->release();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!called && std::chrono::steady_clock::now() < deadline)
        {
            client.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return called ? outcome : "no callback";
    }

    TempDir dir;
    test::SelfSignedCertificate certificate;
    httplib::SSLServer server;
    int port = 0;
    std::thread thread;
};

TEST_F(HttpTlsTest, PeerAndHostNameAreVerified)
{
    EXPECT_EQ(fetch("127.0.0.1", certificate.pemPath()), "") << "a trusted certificate for this address";
    const std::string untrusted = fetch("127.0.0.1", "");
    EXPECT_NE(untrusted.find("certificate"), std::string::npos)
        << "self-signed, not in the system store: " << untrusted;
    const std::string wrongName = fetch("localhost", certificate.pemPath());
    EXPECT_NE(wrongName.find("host name"), std::string::npos)
        << "trusted, but not issued for this name: " << wrongName;
    const std::string missingBundle = fetch("127.0.0.1", dir.file("absent.pem"));
    EXPECT_NE(missingBundle.find("failed: "), std::string::npos)
        << "a CA bundle that cannot be read fails the request instead of trusting anyone: " << missingBundle;
}

} // namespace
