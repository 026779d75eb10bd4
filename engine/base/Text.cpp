/*
 * Decodes UTF-8 strictly and escapes control bytes. utf8Length walks a string by the lengths
 * utf8SequenceAt returns, so the two agree on what is well formed. printable looks at single bytes
 * and never decodes, so it accepts broken UTF-8 too.
 */
#include "engine/base/Text.h"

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

std::string printable(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f)
            out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\0')
            out += "\\0";
        else
        {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

} // namespace engine
