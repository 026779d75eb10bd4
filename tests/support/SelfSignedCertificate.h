#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace test
{

// A self-signed certificate for 127.0.0.1 only (an EC P-256 key, valid for an hour), with its PEM
// written to `pemPath` so a client can be told to trust it, or left untrusted to be refused.
class SelfSignedCertificate
{
public:
    explicit SelfSignedCertificate(const std::string& pemPath);
    ~SelfSignedCertificate();
    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

    [[nodiscard]] X509* cert() const { return m_cert; }
    [[nodiscard]] EVP_PKEY* key() const { return m_key; }
    [[nodiscard]] const std::string& pemPath() const { return m_pemPath; }

private:
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    std::string m_pemPath;
};

} // namespace test
