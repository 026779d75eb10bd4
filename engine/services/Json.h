#pragma once

#include <rapidjson/document.h>
#include <string>
#include <string_view>

namespace engine
{

// Deeper than any file or answer the game reads; a deeper document is refused as damaged, so no
// later walk over it (a copy, a write, a comparison) can recurse without bound.
constexpr int kMaxJsonDepth = 64;

// What the strings of a document may hold.
enum class JsonStrings
{
    Utf8,     // text for people and peers: invalid UTF-8 is refused
    AnyBytes, // a store that writes back whatever bytes it was handed and must read them again
};

// Parses `text` as one JSON document into `document`, for every JSON file and server answer the
// game reads. The parser keeps its own stack on the heap, so a hostile nesting cannot overflow the
// call stack; nesting beyond kMaxJsonDepth, a raw NUL and trailing garbage are refused, and so is
// invalid UTF-8 unless `strings` allows any bytes. On failure `document` is null, `problem` (when
// given) says what and where, e.g. "Invalid value at offset 12", and false is returned.
[[nodiscard]] bool parseJson(std::string_view text,
                             rapidjson::Document& document,
                             std::string* problem = nullptr,
                             JsonStrings strings = JsonStrings::Utf8);

} // namespace engine
