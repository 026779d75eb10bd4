/*
 * Decodes form bodies and query texts and checks single values. parseForm cuts the text at '&' and
 * at the first '=', and only then hands each half to percentDecode, so an escaped separator such
 * as %26 stays part of a name or value. parsePlainInt and validUtf8 each judge one text by itself,
 * and no state is kept between calls.
 */
#include "server/Form.h"

#include "engine/base/Text.h"
#include "server/Log.h"

namespace quizserver
{
namespace
{
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool percentDecode(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '+')
            out += ' ';
        else if (c != '%')
            out += c;
        else
        {
            // Two characters must follow the '%': "%41" has size 3 and passes with i + 2 = 2,
            // while "%4" has size 2 and is refused before anything past its end is read.
            if (i + 2 >= text.size())
                return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return true;
}

bool parseForm(std::string_view text, std::map<std::string, std::string>& fields, std::string& error)
{
    fields.clear();
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop; a trailing '&' gives one more
    // piece, an empty one.
    while (start <= text.size())
    {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        const std::size_t equals = piece.find('=');
        std::string name;
        std::string value;
        if (equals == std::string_view::npos || equals == 0)
        {
            error = "a form field has no name or no '='";
            return false;
        }
        if (!percentDecode(piece.substr(0, equals), name) || !percentDecode(piece.substr(equals + 1), value))
        {
            error = "a form field has a broken %-escape";
            return false;
        }
        // Names are compared once decoded, so "a=1&%61=2" gives a twice.
        if (fields.count(name))
        {
            error = "the field " + logSafe(name, 60) + " is given twice";
            return false;
        }
        fields.emplace(std::move(name), std::move(value));
    }
    return true;
}

bool parsePlainInt(const std::string& text, long long maxValue, long long& out)
{
    // Eighteen digits reach 999999999999999999 at most, which fits a long long, so the loop below
    // cannot overflow before the comparison with maxValue.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0'))
        return false;
    long long value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > maxValue)
        return false;
    out = value;
    return true;
}
bool validUtf8(std::string_view text)
{
    return engine::utf8Length(text).has_value();
}

} // namespace quizserver
