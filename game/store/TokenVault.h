#pragma once

#include <string>

// Keeps the Facebook access token protected at rest in the users table. A protected value is
// kProtectedPrefix followed by the base64 text of a random nonce and the libsodium secretbox
// (XSalsa20-Poly1305) ciphertext of the token. The key never enters the database: on the desktop it
// is a 32-byte file, kKeyFileName in the writable directory, created with mode 0600, standing in for
// a platform key store.
//
// A stored value without the prefix is a plain token written by an older version of the game; it is
// read as it is and protected again at the next save. The token itself never reaches the log.
class TokenVault final
{
public:
    static constexpr const char* kProtectedPrefix = "enc1:";
    static constexpr const char* kKeyFileName = "token.key";

    // The text to store for `token`: "" stays "" (logged out), anything else is sealed under the key,
    // which is created on first use. "" with a log line when no key can be had or sealing fails, so a
    // token is never stored in the clear.
    [[nodiscard]] static std::string protect(const std::string& token);
    // The token a stored value stands for: a plain value as it is, a protected one opened with the
    // key. "" with a log line when it cannot be opened (the key is lost or the value damaged); the
    // player then simply logs in again.
    [[nodiscard]] static std::string reveal(const std::string& stored);
    [[nodiscard]] static bool isProtected(const std::string& stored);
    [[nodiscard]] static std::string keyPath();
};
