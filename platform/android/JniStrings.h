#pragma once

#include <string>
#include <string_view>

// Text between the game (UTF-8) and Java (UTF-16). The bridge goes through UTF-16 with NewString
// and GetStringRegion rather than JNI's "UTF" functions, which speak Java's modified UTF-8: that form
// writes a NUL as two bytes and a character outside the Basic Multilingual Plane as two three-byte
// surrogates, so standard UTF-8 would be misread on the way in and mangled on the way out.

// Ill-formed input (a stray continuation byte, an overlong form, an encoded surrogate, a truncated
// sequence) becomes U+FFFD for each offending byte, so whatever the game holds reaches Java as text.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view utf16);
