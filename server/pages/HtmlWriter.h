#pragma once

#include <string>
#include <string_view>

namespace quizserver::pages
{
// Text as it may stand in HTML, between tags or inside a double-quoted attribute: markup characters
// and both quotes become references; control characters, line and paragraph separators become
// spaces; the bidi embeddings, overrides and isolates are dropped (a name that opens one and never
// closes it would turn the rest of its row around); bytes that are not UTF-8 become U+FFFD. Every
// letter of every script, and the joiners and marks that shape them, pass unchanged.
[[nodiscard]] std::string escapeText(std::string_view text);

// Builds one page. Markup comes only from the page's own literals (`raw`); everything else goes
// through `text`, so no value can open a tag, end an attribute or run a script.
class HtmlWriter
{
public:
    // The page's own markup, written as it stands.
    HtmlWriter& raw(std::string_view markup)
    {
        m_out.append(markup);
        return *this;
    }
    // A value, escaped.
    HtmlWriter& text(std::string_view value)
    {
        m_out += escapeText(value);
        return *this;
    }
    // A player's text, escaped and isolated in its own direction, so an Arabic or Hebrew name
    // cannot reorder the numbers beside it.
    HtmlWriter& playerText(std::string_view value)
    {
        m_out += "<bdi>";
        m_out += escapeText(value);
        m_out += "</bdi>";
        return *this;
    }
    // ` name="value"`, the value escaped.
    HtmlWriter& attribute(std::string_view name, std::string_view value)
    {
        m_out += ' ';
        m_out.append(name);
        m_out += "=\"";
        m_out += escapeText(value);
        m_out += '"';
        return *this;
    }

    [[nodiscard]] const std::string& html() const { return m_out; }
    [[nodiscard]] std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};
} // namespace quizserver::pages
