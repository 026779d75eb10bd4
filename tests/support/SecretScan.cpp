/*
 * Looks for tokens in two ways: exact matches against strings registered so far, then a pattern
 * for development tokens. The registered set is shared by the whole process and never emptied, so
 * a token from an earlier test still counts; a mutex guards it because lines may be checked from
 * several threads.
 */
#include "SecretScan.h"

#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>

namespace test
{
namespace
{
struct Secrets
{
    std::mutex mutex;
    std::set<std::string> known;
};

Secrets& secrets()
{
    static Secrets all;
    return all;
}
} // namespace

void registerSecret(const std::string& secret)
{
    // This also keeps out "", which find() would report in every text.
    if (secret.size() < 6)
        return;
    std::lock_guard<std::mutex> lock(secrets().mutex);
    secrets().known.insert(secret);
}

std::string secretIn(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(secrets().mutex);
        for (const std::string& secret : secrets().known)
            if (text.find(secret) != std::string::npos)
                return secret;
    }
    static const std::regex devToken("dev\\.[A-Za-z0-9_-]{1,64}\\.[0-9a-f]{32}");
    std::smatch found;
    // The cheap substring search spares most lines the regex.
    if (text.find("dev.") != std::string::npos && std::regex_search(text, found, devToken))
        return found.str();
    return {};
}

void checkLogLine(const std::string& line)
{
    const std::string secret = secretIn(line);
    if (!secret.empty())
        ADD_FAILURE() << "a Facebook token reached the log: \"" << secret << "\" in: " << line.substr(0, 300);
}

} // namespace test
