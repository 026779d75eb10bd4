#pragma once

#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

// Decimal text of a number for SQL, form and share text. Written through a string stream so that
// every caller formats numbers the same way; a bool is written as 1 or 0, the form the database
// stores flags in and the quiz server reads them in.
namespace patch
{
template <typename T> [[nodiscard]] std::string to_string(const T& value)
{
    static_assert(std::is_arithmetic_v<T>, "patch::to_string writes numbers only");
    std::ostringstream stream;
    // The classic locale: a host that installs a global locale with digit grouping or another
    // decimal mark must not change what SQL and the server receive.
    stream.imbue(std::locale::classic());
    if constexpr (std::is_same_v<T, bool>)
        stream << (value ? 1 : 0);
    else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                       std::is_same_v<T, unsigned char>)
        stream << static_cast<int>(value);
    else
        stream << value;
    return stream.str();
}
} // namespace patch
