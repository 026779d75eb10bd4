#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quizserver
{
// `text` with every "%XX" escape replaced by its byte and every '+' by a space, as forms encode
// them. False for an escape that is cut short or not hexadecimal; `out` is then unspecified.
[[nodiscard]] bool percentDecode(std::string_view text, std::string& out);

// The fields of a form body or a query text ("quiz[id]=3&device_token=abc"), names and values
// percent-decoded. Empty pieces ("a=1&&b=2", a trailing '&') are skipped. False, with the reason
// in `error`, for a piece without '=', an empty name, a bad escape or a name given twice: a field
// sent twice has no single meaning, so it is refused rather than one copy picked.
[[nodiscard]] bool
parseForm(std::string_view text, std::map<std::string, std::string>& fields, std::string& error);

// A decimal integer written as the game writes numbers: digits only, no sign, no leading zero
// (except "0" itself), at most `maxValue`. The fields of a request are checked with it, so "007",
// "+7", "7 " and "1e3" are all refused.
[[nodiscard]] bool parsePlainInt(const std::string& text, long long maxValue, long long& out);

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong form, no
// surrogate, nothing beyond U+10FFFF. What the server stores and sends on is checked with it.
[[nodiscard]] bool validUtf8(std::string_view text);
} // namespace quizserver
