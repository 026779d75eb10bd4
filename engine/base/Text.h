#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine
{

// One well-formed UTF-8 sequence: its code point and its length in bytes (1 to 4).
struct Utf8Sequence
{
    char32_t code = 0;
    std::size_t length = 0;
};
// The sequence that begins at byte `at` of `text`, or one of length 0 when the bytes there are not
// a well-formed one (a stray continuation byte, a cut sequence, an overlong form, a surrogate,
// beyond U+10FFFF) or `at` is past the end.
[[nodiscard]] Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at);

// The number of characters (Unicode code points) in `text`, or nullopt when it is not valid UTF-8
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
[[nodiscard]] std::optional<std::size_t> utf8Length(std::string_view text);

// `text` with every control character written out (\n, \r, \t, \0 and \xNN for the others, DEL
// included), so a value from outside the game cannot cut a log line short, start a new one or
// drive the terminal. Everything else, valid UTF-8 or not, is left as it is.
[[nodiscard]] std::string printable(std::string_view text);

} // namespace engine
