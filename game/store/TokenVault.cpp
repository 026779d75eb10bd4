#include "game/store/TokenVault.h"

#include "engine/base/Log.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder
{
    Key bytes{};
    ~KeyHolder() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Writes a fresh key to a private temporary file and moves it into place: by link() when no key
// may exist yet, so a key another writer put there first is never replaced, or by rename() over a
// damaged key. The file is never readable by others, not even for a moment.
bool installNewKey(const std::string& path, const Key& key, bool replace)
{
    // A name of its own (mkostemp makes it 0600), so two launches never write into one file. A
    // writer killed before its rename left a key behind; it is of no use to anyone.
    engine::removeStaleTemporaries(path);
    std::string temporary = engine::temporaryPrefixFor(path) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        engine::log("Token key: cannot create %s: %s", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = engine::writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written)
    {
        engine::log("Token key: cannot write %s: %s", temporary.c_str(), std::strerror(savedErrno));
        ::unlink(temporary.c_str());
        return false;
    }
    const int moved =
        replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
    const int moveErrno = errno;
    ::unlink(temporary.c_str());
    if (moved != 0)
    {
        // Losing a race to another writer is fine: its key is read back by the caller.
        if (!replace && moveErrno == EEXIST)
            return true;
        engine::log("Token key: cannot install %s: %s", path.c_str(), std::strerror(moveErrno));
        return false;
    }
    return true;
}

// A key file other users could read or write is no secret any more: what it sealed may have been
// read, and a key put there by someone else would hand them every token sealed from now on. It is
// replaced, so the token sealed under it no longer opens and the player logs in to Facebook again.
bool exposedKey(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 077) == 0)
        return false;
    engine::log("Token key: %s was open to other users (mode %03o); replacing it, so Facebook asks for "
                "a new login",
                path.c_str(),
                static_cast<unsigned>(info.st_mode & 0777));
    return true;
}

// The key in the key file. A key open to other users is replaced first, whatever the caller
// wants. With `create`, a missing key file is created and a damaged one (wrong size) replaced;
// tokens sealed under a damaged key were unreadable anyway.
bool loadKey(Key& key, bool create)
{
    const std::string path = TokenVault::keyPath();
    if (exposedKey(path))
    {
        KeyHolder fresh;
        crypto_secretbox_keygen(fresh.bytes.data());
        if (!installNewKey(path, fresh.bytes, true))
            return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::optional<std::string> contents = engine::readWholeFile(path);
        if (contents && contents->size() == key.size())
        {
            std::memcpy(key.data(), contents->data(), key.size());
            sodium_memzero(contents->data(), contents->size());
            return true;
        }
        if (contents)
            sodium_memzero(contents->data(), contents->size());
        if (!create)
            return false;
        const bool damaged = contents.has_value();
        if (damaged)
            engine::log("Token key: %s is damaged; making a new key", path.c_str());
        KeyHolder fresh;
        crypto_secretbox_keygen(fresh.bytes.data());
        if (!installNewKey(path, fresh.bytes, damaged))
            return false;
    }
    return false;
}
} // namespace

std::string TokenVault::keyPath()
{
    return engine::files().getWritablePath() + kKeyFileName;
}

bool TokenVault::isProtected(const std::string& stored)
{
    return stored.compare(0, std::strlen(kProtectedPrefix), kProtectedPrefix) == 0;
}

std::string TokenVault::protect(const std::string& token)
{
    if (token.empty())
        return {};
    KeyHolder key;
    if (!sodiumReady() || !loadKey(key.bytes, true))
    {
        engine::log("fb_access_token not stored: no key to protect it with");
        return {};
    }

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(token.data()),
                          token.size(),
                          nonce,
                          key.bytes.data());

    const std::size_t textSize = sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    std::vector<char> text(textSize);
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    return std::string(kProtectedPrefix) + text.data();
}

std::string TokenVault::reveal(const std::string& stored)
{
    if (!isProtected(stored))
        return stored;

    const std::string encoded = stored.substr(std::strlen(kProtectedPrefix));
    std::vector<unsigned char> sealed(encoded.size());
    std::size_t sealedSize = 0;
    // An empty text has no buffer to decode into: the decoder must not be handed a null one.
    const bool decoded = !encoded.empty() && sodiumReady() &&
                         sodium_base642bin(sealed.data(),
                                           sealed.size(),
                                           encoded.c_str(),
                                           encoded.size(),
                                           nullptr,
                                           &sealedSize,
                                           nullptr,
                                           sodium_base64_VARIANT_ORIGINAL) == 0;
    if (!decoded || sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    {
        engine::log("fb_access_token in the database is damaged; reading it as empty");
        return {};
    }

    KeyHolder key;
    if (!loadKey(key.bytes, false))
    {
        engine::log("fb_access_token cannot be read: its key is missing; reading it as empty");
        return {};
    }
    const unsigned char* nonce = sealed.data();
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t boxSize = sealedSize - crypto_secretbox_NONCEBYTES;
    std::string token(boxSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(token.data()), box, boxSize, nonce, key.bytes.data()) != 0)
    {
        engine::log("fb_access_token does not open with the current key; reading it as empty");
        return {};
    }
    return token;
}
