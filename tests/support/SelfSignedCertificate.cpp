/*
 * Builds an X.509 certificate in memory with OpenSSL, signs it with its own fresh key and writes
 * only the certificate, not the key, to disk. The object owns both handles until it is destroyed.
 */
#include "SelfSignedCertificate.h"

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test
{

SelfSignedCertificate::SelfSignedCertificate(const std::string& pemPath)
    : m_key(EVP_EC_gen("P-256"))
    , m_cert(X509_new())
    , m_pemPath(pemPath)
{
    X509* c = m_cert;
    // Versions count from zero: 2 means v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    // Starting a minute back tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, m_key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tarncup test"), -1, -1, 0);
    X509_set_issuer_name(c, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, c, c, nullptr, nullptr, 0);
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    // Adds a copy, so the original is still ours to free.
    X509_add_ext(c, altName, -1);
    X509_EXTENSION_free(altName);
    // Signed last, because the signature covers every field set above.
    X509_sign(c, m_key, EVP_sha256());

    if (FILE* file = std::fopen(m_pemPath.c_str(), "w"))
    {
        PEM_write_X509(file, c);
        std::fclose(file);
    }
}

SelfSignedCertificate::~SelfSignedCertificate()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

} // namespace test
