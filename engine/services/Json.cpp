/*
 * Turns text into a rapidjson document through a stream of parse events. parseJson() wraps the
 * text in a Generator, Document::Populate calls that with the document as the event sink, and a
 * DepthLimitedHandler sits between reader and document to count open containers. A handler that
 * returns false ends the parse with a generic termination error, so the reason is kept in a
 * separate flag, copied out before the handler goes away. parseJson() then reads the generator's
 * result and flag to choose its answer.
 */
#include "engine/services/Json.h"

#include <cstdint>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace engine
{
namespace
{
// kParseStopWhenDoneFlag is left out, so the reader reports an error when anything but whitespace
// follows the root value.
constexpr unsigned kAnyBytesFlags = rapidjson::kParseIterativeFlag;
// Parse flags are template arguments, which is why the choice made at run time selects between two
// instantiations in Generator.
constexpr unsigned kUtf8Flags = kAnyBytesFlags | rapidjson::kParseValidateEncodingFlag;

// Hands every event on to the document and stops the parse once the nesting passes the limit.
class DepthLimitedHandler
{
public:
    explicit DepthLimitedHandler(rapidjson::Document& document)
        : m_document(document)
    {
    }

    [[nodiscard]] bool tooDeep() const { return m_tooDeep; }

    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned u) { return m_document.Uint(u); }
    bool Int64(int64_t i) { return m_document.Int64(i); }
    bool Uint64(uint64_t u) { return m_document.Uint64(u); }
    bool Double(double d) { return m_document.Double(d); }
    // The reader calls this only with kParseNumbersAsStringsFlag, which neither flag set has, but
    // its template needs the member to compile.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.RawNumber(text, length, copy);
    }
    // The parse is not in situ, so `copy` arrives true and the document keeps its own characters
    // after the caller's text is gone.
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        return m_document.Key(text, length, copy);
    }
    // enter() comes first, so a container past the limit never reaches the document.
    bool StartObject() { return enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        // Leaving a container gives its level back, so siblings do not add up: [[],[]] peaks at
        // depth 2.
        --m_depth;
        return m_document.EndObject(members);
    }
    bool StartArray() { return enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --m_depth;
        return m_document.EndArray(elements);
    }

private:
    // Counts the container being opened. With a limit of 64, the 64th open container passes and
    // the 65th sets the flag; plain values are not counted.
    bool enter()
    {
        if (++m_depth <= kMaxJsonDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    rapidjson::Document& m_document;
    int m_depth = 0;
    bool m_tooDeep = false;
};

// Feeds the document through Populate, which moves the finished root out of the document's stack.
class Generator
{
public:
    Generator(std::string_view text, JsonStrings strings)
        : m_text(text)
        , m_strings(strings)
    {
    }

    // Populate takes the root from the document's stack only when this returns true; after false
    // it just clears that stack.
    bool operator()(rapidjson::Document& document)
    {
        DepthLimitedHandler handler(document);
        rapidjson::MemoryStream stream(m_text.data(), m_text.size());
        rapidjson::Reader reader;
        m_result = m_strings == JsonStrings::Utf8 ? reader.Parse<kUtf8Flags>(stream, handler)
                                                  : reader.Parse<kAnyBytesFlags>(stream, handler);
        m_tooDeep = handler.tooDeep();
        return !m_result.IsError();
    }

    [[nodiscard]] const rapidjson::ParseResult& result() const { return m_result; }
    [[nodiscard]] bool tooDeep() const { return m_tooDeep; }

private:
    std::string_view m_text;
    JsonStrings m_strings;
    rapidjson::ParseResult m_result;
    bool m_tooDeep = false;
};

} // namespace

bool parseJson(std::string_view text,
               rapidjson::Document& document,
               std::string* problem,
               JsonStrings strings)
{
    // Empties a reused document up front, so the early return below leaves it null too.
    document.SetNull();
    // A raw NUL is never valid JSON, but the reader would take it for the end of the text and accept
    // whatever came before it.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    {
        if (problem)
            *problem = "NUL byte at offset " + std::to_string(nul);
        return false;
    }
    Generator generator(text, strings);
    document.Populate(generator);
    if (!generator.result().IsError())
        return true;
    document.SetNull();
    if (problem)
    {
        const std::string where = " at offset " + std::to_string(generator.result().Offset());
        // Checked before the error code, because a stop by the handler carries only the reader's
        // general termination code.
        if (generator.tooDeep())
            *problem = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels" + where;
        else
            *problem = rapidjson::GetParseError_En(generator.result().Code()) + where;
    }
    return false;
}

} // namespace engine
