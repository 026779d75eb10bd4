// The pages' escaping of players' texts on any bytes: the result is valid UTF-8 with no character
// that could open or close markup or an attribute, no control character and no bidi embedding,
// override or isolate; and text that needs none of this passes unchanged.
#include "FuzzSupport.h"
#include "server/Form.h"
#include "server/pages/HtmlWriter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string in = fuzz::text(data, size);
    const std::string out = quizserver::pages::escapeText(in);
    FUZZ_CHECK(quizserver::validUtf8(out));
    bool plain = quizserver::validUtf8(in);
    for (const char c : in)
        if (c == '<' || c == '>' || c == '"' || c == '\'' || c == '&' ||
            static_cast<unsigned char>(c) < 0x20 || c == 0x7f || static_cast<unsigned char>(c) >= 0x80)
            plain = false;
    FUZZ_CHECK(!plain || out == in);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        FUZZ_CHECK(c != '<' && c != '>' && c != '"' && c != '\'' && c >= 0x20 && c != 0x7f);
        if (c == '&')
            FUZZ_CHECK(out.compare(i, 5, "&amp;") == 0 || out.compare(i, 4, "&lt;") == 0 ||
                       out.compare(i, 4, "&gt;") == 0 || out.compare(i, 6, "&quot;") == 0 ||
                       out.compare(i, 5, "&#39;") == 0);
        // U+0080 to U+009F (C2 80 to C2 9F), U+202A to U+202E (E2 80 AA to AE), U+2028 and U+2029
        // (E2 80 A8, A9) and U+2066 to U+2069 (E2 81 A6 to A9).
        if (c == 0xC2 && i + 1 < out.size())
            FUZZ_CHECK(static_cast<unsigned char>(out[i + 1]) > 0x9F);
        if (c == 0xE2 && i + 2 < out.size())
        {
            const unsigned char b1 = static_cast<unsigned char>(out[i + 1]);
            const unsigned char b2 = static_cast<unsigned char>(out[i + 2]);
            FUZZ_CHECK(!(b1 == 0x80 && b2 >= 0xA8 && b2 <= 0xAE));
            FUZZ_CHECK(!(b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9));
        }
    }
    return 0;
}
