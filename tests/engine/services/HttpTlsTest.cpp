#include "ServicesTestSupport.h"
#include "engine/services/Http.h"
#include "server/Httplib.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace
{
using servicestest::TempDir;

struct FreeKey
{
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct FreeCert
{
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};

// A self-signed certificate for 127.0.0.1 only, written as PEM so a client can be told to trust it.
struct TestCertificate
{
    std::unique_ptr<EVP_PKEY, FreeKey> key{EVP_EC_gen("P-256")};
    std::unique_ptr<X509, FreeCert> cert{X509_new()};
    std::string pemPath;

    explicit TestCertificate(const std::string& path)
        : pemPath(path)
    {
        X509* c = cert.get();
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        X509_gmtime_adj(X509_getm_notBefore(c), -60);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600);
        X509_set_pubkey(c, key.get());
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tarncup test"), -1, -1, 0);
        X509_set_issuer_name(c, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, c, c, nullptr, nullptr, 0);
        X509_EXTENSION* altName =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(c, altName, -1);
        X509_EXTENSION_free(altName);
        X509_sign(c, key.get(), EVP_sha256());

        FILE* file = std::fopen(pemPath.c_str(), "w");
        PEM_write_X509(file, c);
        std::fclose(file);
    }
};

class HttpTlsTest : public testing::Test
{
protected:
    HttpTlsTest()
        : certificate(dir.file("server.pem"))
        , server(certificate.cert.get(), certificate.key.get())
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
    TestCertificate certificate;
    httplib::SSLServer server;
    int port = 0;
    std::thread thread;
};

TEST_F(HttpTlsTest, PeerAndHostNameAreVerified)
{
    EXPECT_EQ(fetch("127.0.0.1", certificate.pemPath), "") << "a trusted certificate for this address";
    const std::string untrusted = fetch("127.0.0.1", "");
    EXPECT_NE(untrusted.find("certificate"), std::string::npos)
        << "self-signed, not in the system store: " << untrusted;
    const std::string wrongName = fetch("localhost", certificate.pemPath);
    EXPECT_NE(wrongName.find("host name"), std::string::npos)
        << "trusted, but not issued for this name: " << wrongName;
    const std::string missingBundle = fetch("127.0.0.1", dir.file("absent.pem"));
    EXPECT_NE(missingBundle.find("failed: "), std::string::npos)
        << "a CA bundle that cannot be read fails the request instead of trusting anyone: " << missingBundle;
}

} // namespace
