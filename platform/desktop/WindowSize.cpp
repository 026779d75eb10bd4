/*
 * Reads a window size by splitting the text at the first x and checking each side on its own.
 */
#include "platform/desktop/WindowSize.h"

#include <cstdlib>

namespace
{

constexpr int kMaxWindowSide = 16384;

std::optional<int> parseSide(const std::string& text)
{
    // Five digits are enough for 16384 and keep atoi far from overflow.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int value = std::atoi(text.c_str());
    if (value < 1 || value > kMaxWindowSide)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<WindowSize> parseWindowSize(const std::string& text)
{
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos)
        return std::nullopt;
    // In "800x600x2" the second side is "600x2", which fails the digit check.
    const auto w = parseSide(text.substr(0, x));
    const auto h = parseSide(text.substr(x + 1));
    if (!w || !h)
        return std::nullopt;
    return WindowSize{*w, *h};
}
