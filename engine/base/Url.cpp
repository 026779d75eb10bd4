#include "engine/base/Url.h"

#include "engine/base/Text.h"

namespace engine
{
namespace
{
// Longer than any address a request needs; a longer one is a mistake or an attack on the parsers.
constexpr std::size_t kMaxUrlBytes = 2048;

// The reason the host part (with its port) is not one a request can go to, or nullopt.
std::optional<std::string> checkPort(const std::string& host)
{
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        return std::nullopt;
    const std::string port = host.substr(colon + 1);
    const bool digits =
        !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
        return std::string("its port is not a number from 1 to 65535");
    return std::nullopt;
}
} // namespace

std::optional<std::string> splitHttpUrl(const std::string& url, UrlParts& parts)
{
    if (url.empty())
        return std::string("it is empty");
    if (url.size() > kMaxUrlBytes)
        return std::string("it is longer than 2 KiB");
    if (!utf8Length(url))
        return std::string("it is not valid UTF-8");
    // Anywhere in the address: parsers disagree on which '@' ends a user name or password (one
    // inside the password, or after a '/' in it), so none is taken.
    if (url.find('@') != std::string::npos)
        return std::string("it carries a user name or password");
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return std::string("it contains spaces or control characters");
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::string("it is not an absolute URL (expected http:// or https://)");
    parts.scheme = url.substr(0, schemeEnd);
    if (parts.scheme != "http" && parts.scheme != "https")
        return "the scheme \"" + parts.scheme + "\" is not http or https";
    const auto hostStart = schemeEnd + 3;
    const auto pathStart = url.find('/', hostStart);
    parts.host =
        url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    parts.path = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    if (parts.host.empty())
        return std::string("it has no host");
    if (auto reason = checkPort(parts.host))
        return reason;
    if (parts.host.find_first_of("?#") != std::string::npos ||
        parts.path.find_first_of("?#") != std::string::npos)
        return std::string("it has a query or fragment");
    return std::nullopt;
}
} // namespace engine
