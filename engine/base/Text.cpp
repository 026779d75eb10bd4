#include "engine/base/Text.h"

#include <algorithm>
#include <iterator>

namespace engine
{

Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return {};
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (lead < 0x80)
        code = lead;
    else if ((lead & 0xe0) == 0xc0)
        extra = 1, code = lead & 0x1f;
    else if ((lead & 0xf0) == 0xe0)
        extra = 2, code = lead & 0x0f;
    else if ((lead & 0xf8) == 0xf0)
        extra = 3, code = lead & 0x07;
    else
        return {};
    // With a three-byte lead and only two bytes left, 2 <= 2 returns here, before the loop could
    // read past the end.
    if (text.size() - at <= extra)
        return {}; // cut short
    for (std::size_t k = 1; k <= extra; ++k)
    {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xc0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3f);
    }
    // Indexed by `extra`: the smallest code point that needs that many continuation bytes. C0 80
    // decodes to 0, below 0x80, so it is refused as overlong.
    constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return {};
    return {code, extra + 1};
}

std::optional<std::size_t> utf8Length(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters)
    {
        const std::size_t length = utf8SequenceAt(text, i).length;
        // A zero length must stop the walk, as adding it to `i` would loop forever.
        if (length == 0)
            return std::nullopt;
        i += length;
    }
    return characters;
}

namespace
{
constexpr char kHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Code points past ASCII that a log line never shows as themselves: [first, last] ranges.
struct Range
{
    char32_t first;
    char32_t last;
};
constexpr Range kEscaped[] = {
    {0x0080, 0x009f}, // C1 controls (NEL among them)
    {0x061c, 0x061c}, // Arabic letter mark
    {0x200b, 0x200b}, // zero-width space
    {0x200e, 0x200f}, // left-to-right and right-to-left marks
    {0x2028, 0x2029}, // line and paragraph separators
    {0x202a, 0x202e}, // bidirectional embeddings and overrides
    {0x2060, 0x2069}, // word joiner, invisible operators, bidirectional isolates
    {0xfeff, 0xfeff}, // zero-width no-break space (byte order mark)
};
static_assert(std::size(kEscaped) == 8 && kEscaped[7].last <= 0xffff, "escapes are written with four digits");

bool escaped(char32_t code)
{
    for (const Range& range : kEscaped)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

void appendByte(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

// The form of the character (or of the one bad byte) at `at` of `text`; `length` is set to the
// bytes it takes up.
void appendForm(std::string& out, std::string_view text, std::size_t at, std::size_t& length)
{
    const Utf8Sequence sequence = utf8SequenceAt(text, at);
    if (sequence.length == 0)
    {
        length = 1;
        appendByte(out, static_cast<unsigned char>(text[at]));
        return;
    }
    length = sequence.length;
    const char32_t code = sequence.code;
    if (code < 0x80)
    {
        if (code >= 0x20 && code != 0x7f)
            out += static_cast<char>(code);
        else if (code == '\n')
            out += "\\n";
        else if (code == '\r')
            out += "\\r";
        else if (code == '\t')
            out += "\\t";
        else if (code == 0)
            out += "\\0";
        else
            appendByte(out, static_cast<unsigned char>(code));
        return;
    }
    if (!escaped(code))
    {
        out.append(text, at, length);
        return;
    }
    out += "\\u{";
    for (int shift = 12; shift >= 0; shift -= 4) // every escaped code point is in the BMP
        out += kUpperHex[(code >> shift) & 0xf];
    out += '}';
}
} // namespace

PrintablePrefix printablePrefix(std::string_view text, std::size_t limit)
{
    PrintablePrefix prefix;
    prefix.text.reserve(std::min(text.size(), limit));
    std::string form;
    while (prefix.consumed < text.size())
    {
        form.clear();
        std::size_t length = 0;
        appendForm(form, text, prefix.consumed, length);
        if (prefix.text.size() + form.size() > limit)
            break;
        prefix.text += form;
        prefix.consumed += length;
    }
    return prefix;
}

std::string printable(std::string_view text)
{
    return printablePrefix(text, std::string::npos).text;
}

} // namespace engine
