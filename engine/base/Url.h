#pragma once

#include <optional>
#include <string>

namespace engine
{
// An absolute http or https URL in its three parts.
struct UrlParts
{
    std::string scheme; // "http" or "https"
    std::string host;   // with its port, if it names one
    std::string path;   // from the first '/' after the host, "" when there is none
};

// Splits `url` into `parts` when it is an absolute http or https URL a request can safely go to:
// at most 2 KiB of valid UTF-8, no spaces or control characters, no user name or password (parsers
// disagree on where one ends), a host, a port (if any) from 1 to 65535, no query and no fragment.
// Returns nullopt then, else the reason in words for a person ("it has no host").
[[nodiscard]] std::optional<std::string> splitHttpUrl(const std::string& url, UrlParts& parts);
} // namespace engine
