/*
 * Makes any byte string fit to stand in HTML. escapeText() walks the input one code point at a
 * time: decode() reports the value and how many bytes it took, and that value decides whether the
 * bytes are copied, replaced or dropped.
 */
#include "server/pages/HtmlWriter.h"

namespace quizserver::pages
{
namespace
{
// The code point at `at` and its length in bytes; -1 for a byte that starts no valid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
long decode(std::string_view s, std::size_t at, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // Stays 1 on every failure, so the caller skips a single byte and tries again at the next. A
    // broken sequence therefore never swallows the markup character after it: E2 followed by '<'
    // gives U+FFFD and then "&lt;".
    length = 1;
    if (lead < 0x80)
        return lead;
    int more = 0;
    long cp = 0;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    long least = 0;
    if ((lead & 0xE0) == 0xC0)
        more = 1, cp = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        more = 2, cp = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        more = 3, cp = lead & 0x07, least = 0x10000;
    else
        return -1;
    if (at + more >= s.size())
        return -1;
    for (int i = 1; i <= more; ++i)
    {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return -1;
        // Each following byte adds six bits: C3 A9 starts as 3 and becomes 0xC0 | 0x29 = 0xE9.
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    length = static_cast<std::size_t>(more) + 1;
    return cp;
}

bool directionControl(long cp)
{
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool breaksTheLine(long cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}
} // namespace

std::string escapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();)
    {
        std::size_t length = 1;
        const long cp = decode(text, at, length);
        if (cp < 0)
            out += "\xEF\xBF\xBD";
        else if (breaksTheLine(cp))
            out += ' ';
        else if (directionControl(cp))
        {
        }
        else if (cp == '&')
            out += "&amp;";
        else if (cp == '<')
            out += "&lt;";
        else if (cp == '>')
            out += "&gt;";
        else if (cp == '"')
            out += "&quot;";
        else if (cp == '\'')
            out += "&#39;";
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}
} // namespace quizserver::pages
