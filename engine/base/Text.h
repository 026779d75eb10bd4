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

// The one form outside text (a player's name, a path, a server's answer) takes in a log line, so
// that no value can cut a line short, start a new one, drive the terminal, or turn, hide or reorder
// what the line shows, while names in any script read as typed:
//   - valid UTF-8 characters are kept as they are, except those below;
//   - the ASCII controls become \n, \r, \t, \0, or \xNN for the others and DEL (\x1b for ESC);
//   - the C1 controls (U+0080 to U+009F), the line and paragraph separators (U+2028, U+2029) and
//     the format controls that reorder or hide text (U+061C, U+200B, U+200E, U+200F, U+202A to
//     U+202E, U+2060 to U+2069, U+FEFF) become \u{XXXX}, the code point in upper-case hex; the
//     zero-width non-joiner and joiner (U+200C, U+200D) are kept, as Persian and Indic names and
//     emoji sequences are spelt with them;
//   - every byte that does not begin a well-formed UTF-8 sequence (a stray continuation byte, a
//     cut, overlong or surrogate sequence, beyond U+10FFFF) becomes \xNN in lower-case hex, one
//     escape a byte, and the decoding goes on at the next byte.
// A backslash in the text is left as it is, so an escape seen in a line may also have been typed.
[[nodiscard]] std::string printable(std::string_view text);

// printable() of the longest front part of `text` whose form fits in `limit` bytes: the form is
// cut only between characters (or escapes), never inside one. `consumed` is how many bytes of
// `text` that is, so the caller sees whether anything was left off and marks it in its own way.
struct PrintablePrefix
{
    std::string text;
    std::size_t consumed = 0;
};
[[nodiscard]] PrintablePrefix printablePrefix(std::string_view text, std::size_t limit);

} // namespace engine
