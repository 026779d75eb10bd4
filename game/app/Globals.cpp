/*
 * Resolves the quiz server, share link and share image URLs, each from the first non-empty source:
 * the override, the stored setting, then the build default. The getters resolve again on every
 * call, so a changed setting shows at the next one. configureUrls replaces the shared overrides
 * and then checks the values now in effect, wherever they came from. Its result is the error text,
 * one line per bad URL and empty when all pass; the getters themselves check nothing.
 */
#include "game/app/Globals.h"

#include "engine/base/Text.h"
#include "engine/base/Url.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"

#include <cctype>

#ifndef TARNCUP_DEFAULT_SERVER_URL
#define TARNCUP_DEFAULT_SERVER_URL "http://127.0.0.1:8642/api/v1/quiz/"
#endif

namespace
{
// The reserved ".example" domain: a build that ships without its own page shares a link that
// clearly goes nowhere rather than someone else's site.
constexpr const char* kDefaultShareLinkUrl = "https://quiz.tarncup.example";
constexpr const char* kDefaultShareImageUrl = "https://quiz.tarncup.example/Icon-152.png";

Globals::UrlOverrides& overrides()
{
    // Built on first use and shared by the getters and configureUrls; until that one runs, its
    // fields decide nothing unless they have non-empty defaults.
    static Globals::UrlOverrides value;
    return value;
}

// Whether `host` (with its port, as split from a URL) names this machine: "localhost", an address
// of 127.0.0.0/8 or [::1].
bool isLoopbackHost(std::string host)
{
    // Handled before the port is cut off, because the first colon here lies inside the brackets.
    // "[::1]" and "[::1]:8642" pass, "[::1]x" does not.
    if (host.rfind("[::1]", 0) == 0)
        return host.size() == 5 || host[5] == ':';
    if (const std::size_t colon = host.find(':'); colon != std::string::npos)
        host.resize(colon);
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost")
        return true;
    int parts = 0;
    std::size_t at = 0;
    while (at <= host.size())
    {
        const std::size_t dot = host.find('.', at);
        const std::string part = host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // The order matters: std::stoi throws on text without digits, so it runs only on one to
        // three digits, which cannot overflow either.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return parts == 4;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first, since the unsigned subtraction would wrap for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Source
{
    std::string value;
    const char* origin;
};

Source effective(const std::string& override, const char* settingsKey, const char* buildDefault)
{
    // Empty means not given, so an override cannot blank out a stored setting.
    if (!override.empty())
        return {override, "the command line or environment"};
    const std::string stored = engine::settings().getStringForKey(settingsKey, "");
    if (!stored.empty())
        return {stored, "the settings"};
    return {buildDefault, "the build default"};
}
} // namespace

namespace Globals
{
std::string BASE_URL()
{
    return effective(overrides().serverUrl, kServerUrlKey, TARNCUP_DEFAULT_SERVER_URL).value;
}

std::string SHARE_LINK_URL()
{
    return effective(overrides().shareLinkUrl, kShareLinkUrlKey, kDefaultShareLinkUrl).value;
}

std::string SHARE_IMAGE_URL()
{
    return effective(overrides().shareImageUrl, kShareImageUrlKey, kDefaultShareImageUrl).value;
}

std::optional<std::string> checkBaseUrl(const std::string& url)
{
    engine::UrlParts parts;
    if (auto reason = engine::splitHttpUrl(url, parts))
        return reason;
    if (!endsWith(parts.path, kQuizApiPath))
        return std::string("its path does not end in \"") + kQuizApiPath + "\"";
    return std::nullopt;
}

std::optional<std::string> checkShareLinkUrl(const std::string& url)
{
    engine::UrlParts parts;
    if (auto reason = engine::splitHttpUrl(url, parts))
        return reason;
    if (!parts.path.empty() && parts.path != "/")
        return std::string("it has a path; the game's page is a bare site address");
    return std::nullopt;
}

std::optional<std::string> checkShareImageUrl(const std::string& url)
{
    engine::UrlParts parts;
    return engine::splitHttpUrl(url, parts);
}

std::string configureUrls(const UrlOverrides& newOverrides)
{
    // Stored before the checks and kept even when they fail, so a caller must look at the returned
    // text.
    overrides() = newOverrides;
    std::string errors;
    const auto check = [&errors](const char* what, const Source& source, auto checker)
    {
        if (auto reason = checker(source.value))
        {
            // A value with credentials in it is not echoed, nor more of a long one than a person reads.
            std::string shown = "(hidden)";
            // An "@" anywhere hides the whole value, even one in the path.
            if (source.value.find('@') == std::string::npos)
            {
                const engine::PrintablePrefix prefix = engine::printablePrefix(source.value, 120);
                // Fewer bytes consumed than the value holds means the text was cut, which the dots
                // show.
                shown = prefix.consumed < source.value.size() ? prefix.text + "..." : prefix.text;
            }
            errors += std::string("invalid ") + what + " \"" + shown + "\" (from " + source.origin +
                      "): " + *reason + "\n";
        }
    };
    check("quiz server URL",
          effective(newOverrides.serverUrl, kServerUrlKey, TARNCUP_DEFAULT_SERVER_URL),
          [&newOverrides](const std::string& url) -> std::optional<std::string>
          {
              if (auto reason = checkBaseUrl(url))
                  return reason;
              // This split repeats one that checkBaseUrl has just passed, so its result needs no
              // test.
              engine::UrlParts parts;
              (void)engine::splitHttpUrl(url, parts);
              if (parts.scheme == "http" && !isLoopbackHost(parts.host) && !newOverrides.allowInsecure)
                  return std::string("plain http to a host other than this machine would carry the player's "
                                     "Facebook token and device id in the clear; use https, or "
                                     "--allow-insecure to accept that");
              return std::nullopt;
          });
    check("share link URL",
          effective(newOverrides.shareLinkUrl, kShareLinkUrlKey, kDefaultShareLinkUrl),
          checkShareLinkUrl);
    check("share image URL",
          effective(newOverrides.shareImageUrl, kShareImageUrlKey, kDefaultShareImageUrl),
          checkShareImageUrl);
    return errors;
}
} // namespace Globals
