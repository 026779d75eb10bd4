/*
 * Converts text between UTF-8 and UTF-16 by decoding one code point at a time and encoding it
 * again, so both directions meet in char32_t. Neither direction reports failure: input that does
 * not decode turns into U+FFFD and the loop moves on.
 */
#include "platform/android/JniStrings.h"

#include "engine/base/Text.h"

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000)
        out += static_cast<char16_t>(c);
    else
    {
        // Above U+FFFF the code point is split over two units: U+1F600 minus 0x10000 is 0xF600,
        // whose top ten bits give 0xD83D and low ten bits 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input: a UTF-8 byte never yields more than one UTF-16 unit.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        const engine::Utf8Sequence sequence = engine::utf8SequenceAt(utf8, i);
        if (sequence.length > 0)
        {
            appendUtf16(out, sequence.code);
            i += sequence.length;
        }
        else
        {
            appendUtf16(out, kReplacement);
            ++i;
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i)
    {
        const char16_t unit = utf16[i];
        // The bound check comes before the look at the next unit, so a high surrogate that ends
        // the text falls to the replacement branch.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF)
        {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        }
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            appendUtf8(out, kReplacement);
        else
            appendUtf8(out, unit);
    }
    return out;
}
