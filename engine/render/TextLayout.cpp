/*
 * Turns a text request into lines with widths and positions, measured in design points. layoutText
 * sets the limits and tries the requested size through layoutAt, which fetches a font, breaks or
 * shortens the text and measures the resulting lines. Under SHRINK, a failed try starts a search
 * over smaller sizes, repeating the whole layout because line breaks change with size. Only when
 * size and box are settled are the lines aligned, since their offsets depend on both.
 */
#include "engine/render/TextLayout.h"

#include "engine/render/FontCache.h"
#include "engine/render/TextShaping.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace
{

// Shrinking stops here: text at a tenth of a point is unreadable anyway, and the search must end.
constexpr float kMinimumShrinkSize = 0.5f;

// Splits at '\n' and drops '\r', so "a\r\n\nb" gives "a", "" and "b". Empty text still gives one
// empty paragraph.
std::vector<std::string> splitParagraphs(const std::string& text)
{
    std::vector<std::string> paragraphs(1);
    for (char c : text)
    {
        if (c == '\n')
            paragraphs.emplace_back();
        else if (c != '\r')
            paragraphs.back() += c;
    }
    return paragraphs;
}

constexpr const char* kEllipsis = "\u2026";

// Measures with a font opened larger than the text and divides back to design points. The font
// must be set before width is called on non-empty text.
struct Measurer
{
    Font* font = nullptr;
    float scale = 1.f; // pixels per design point of the measuring font

    [[nodiscard]] float width(const std::string& s) const
    {
        return s.empty() ? 0.f : float(shapeLine(*font, s).width) / scale;
    }
};

// wordTooWide records that something did not fit the width; a shrinking layout rejects the size
// because of it.
struct Wrapped
{
    std::vector<std::string> lines;
    bool wordTooWide = false;
};

// Greedy wrap of one paragraph at spaces; `cutWords` breaks a too-wide word between characters.
void wrapParagraph(const Measurer& m, const std::string& paragraph, float width, bool cutWords, Wrapped& out)
{
    // Runs of spaces count as one break, and leading or trailing ones vanish: "a  b " gives "a"
    // and "b".
    std::vector<std::string> words;
    std::string word;
    for (char c : paragraph)
    {
        if (c == ' ')
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
        else
            word += c;
    }
    if (!word.empty())
        words.push_back(word);
    // A blank paragraph still takes up a line, which keeps the gap between its neighbours.
    if (words.empty())
    {
        out.lines.emplace_back();
        return;
    }

    std::string line;
    for (const std::string& w : words)
    {
        // The joined text is shaped as a whole, because the widths of separately shaped words need
        // not add up to it.
        const std::string candidate = line.empty() ? w : line + " " + w;
        if (m.width(candidate) <= width)
        {
            line = candidate;
            continue;
        }
        if (!line.empty())
        {
            out.lines.push_back(line);
            line.clear();
        }
        if (m.width(w) <= width)
        {
            line = w;
            continue;
        }
        out.wordTooWide = true;
        if (!cutWords)
        {
            line = w;
            continue;
        }
        // Cut the word into pieces that fit, at least one cluster each.
        std::string piece;
        const std::vector<std::size_t> cuts = clusterBoundaries(w);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            const std::string cluster = w.substr(cuts[k], cuts[k + 1] - cuts[k]);
            const std::string next = piece + cluster;
            // The first cluster is accepted even when it alone is too wide, so no empty line is
            // pushed. With width 10 and clusters 4 wide, "abcde" gives "ab" and "cd", leaving "e".
            if (!piece.empty() && m.width(next) > width)
            {
                out.lines.push_back(piece);
                piece = cluster;
            }
            else
                piece = next;
        }
        // The last piece stays open, so the next word may still join it.
        line = piece;
    }
    out.lines.push_back(line);
}

// One complete layout at one font size; widths runs parallel to lines.
struct Attempt
{
    std::vector<std::string> lines;
    std::vector<float> widths;
    float lineHeight = 0.f;
    float widest = 0.f;
    bool wordTooWide = false;
};

// The longest start of `line` that fits `width` with an ellipsis after it, cut between clusters.
// The ellipsis follows the text's direction at the cut, so a right-to-left name ends in it on the
// left.
std::string withEllipsis(const Measurer& m, const std::string& line, float width)
{
    const std::vector<std::size_t> cuts = clusterBoundaries(line);
    auto candidate = [&](std::size_t k)
    {
        std::string start = line.substr(0, cuts[k]);
        // Trailing spaces go first, so the ellipsis touches the last visible character.
        while (!start.empty() && start.back() == ' ')
            start.pop_back();
        const ShapedLine shaped = shapeLine(*m.font, start);
        // Mixed text gets no mark. The test for empty runs is needed because all_of is true for an
        // empty range.
        const bool rightToLeft = !shaped.runs.empty() && shaped.runs.front().rightToLeft &&
                                 std::all_of(shaped.runs.begin(),
                                             shaped.runs.end(),
                                             [](const TextRun& run) { return run.rightToLeft; });
        // A right-to-left mark keeps the ellipsis inside the right-to-left run before it.
        return start + kEllipsis + (rightToLeft ? "\u200f" : "");
    };
    // Widths grow with the number of clusters kept: the largest count that fits, by halving.
    std::size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi)
    {
        // Rounding up guarantees progress: with lo 3 and hi 4, rounding down would pick 3 again
        // and never end. If nothing fits, lo stays 0 and that candidate is returned although it is
        // too wide.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (m.width(candidate(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

// Lays out the whole text at fontSize, with lineWidth 0 meaning no limit. Returns false, leaving
// `a` untouched, when the font cannot be had.
bool layoutAt(const TextLayoutRequest& r, float fontSize, float lineWidth, Attempt& a)
{
    Measurer m;
    m.font = fontCache().get(r.fontPath, int(std::lround(fontSize * kTextMeasureScale)));
    if (!m.font)
        return false;
    // Taken from the font's real pixel size, so rounding it to whole pixels does not skew the
    // measurements.
    m.scale = float(m.font->pixelSize()) / fontSize;
    a = Attempt{};
    a.lineHeight = float(m.font->lineSkip()) / m.scale;
    Wrapped wrapped;
    if (r.singleLine)
    {
        bool cut = false;
        std::string line = singleLineText(r.text, &cut);
        if (lineWidth > 0.f && (cut || m.width(line) > lineWidth))
        {
            // Shrinking is tried before cutting: the line only counts as too wide while it may
            // still shrink.
            wrapped.wordTooWide = true;
            // Above the floor a shrinking line is left whole and marked too wide, which sends the
            // search lower. The 0.01 tolerance lets sizes practically at the floor take the
            // ellipsis.
            if (r.overflow != LabelOverflow::SHRINK || fontSize <= r.fontSize * kEllipsisShrinkFloor + 0.01f)
            {
                line = withEllipsis(m, line, lineWidth);
                wrapped.wordTooWide = r.overflow == LabelOverflow::SHRINK && m.width(line) > lineWidth;
            }
        }
        wrapped.lines.push_back(line);
    }
    else
        for (const std::string& paragraph : splitParagraphs(r.text))
        {
            // Under SHRINK words stay whole, so a long one forces a smaller size instead of being
            // cut.
            if (r.wrap && lineWidth > 0.f)
                wrapParagraph(m, paragraph, lineWidth, r.overflow != LabelOverflow::SHRINK, wrapped);
            else
            {
                wrapped.lines.push_back(paragraph);
                if (lineWidth > 0.f && m.width(paragraph) > lineWidth)
                    wrapped.wordTooWide = true;
            }
        }
    a.wordTooWide = wrapped.wordTooWide;
    a.lines = std::move(wrapped.lines);
    for (const std::string& line : a.lines)
    {
        a.widths.push_back(m.width(line));
        a.widest = std::max(a.widest, a.widths.back());
    }
    return true;
}

} // namespace

TextLayout layoutText(const TextLayoutRequest& r)
{
    TextLayout result;
    // An explicit width wins over maxLineWidth; if neither is positive, lines are unlimited.
    const float lineWidth = r.dimensions.width > 0.f ? r.dimensions.width : r.maxLineWidth;
    result.size = {lineWidth > 0.f ? lineWidth : 0.f, r.dimensions.height};

    Attempt a;
    float fontSize = r.fontSize > 0.f ? r.fontSize : 1.f;
    if (r.text.empty() || !layoutAt(r, fontSize, lineWidth, a))
    {
        result.fontSize = fontSize;
        // Empty text needs no layout, so the font is merely probed at an arbitrary size. Non-empty
        // text gets here only after its font failed.
        result.fontLoaded = !r.text.empty() ? false : fontCache().get(r.fontPath, 12) != nullptr;
        if (result.fontLoaded && r.overflow == LabelOverflow::RESIZE_HEIGHT)
            result.size.height = 0.f;
        return result;
    }

    // A height of zero or less is no limit. The small tolerance absorbs float rounding when the
    // lines fill the box exactly.
    auto fits = [&](const Attempt& at)
    {
        if (at.wordTooWide)
            return false;
        return r.dimensions.height <= 0.f ||
               float(at.lines.size()) * at.lineHeight <= r.dimensions.height + 1e-3f;
    };
    if (r.overflow == LabelOverflow::SHRINK && lineWidth > 0.f && !fits(a))
    {
        // The largest size that fits, to a hundredth of a point.
        float lo = r.singleLine ? fontSize * kEllipsisShrinkFloor : kMinimumShrinkSize, hi = fontSize;
        Attempt best;
        bool found = false;
        // Halving from 0.5 to 20 points takes 11 trials to get within 0.01. The starting size is
        // not retried, having already failed.
        while (hi - lo > 0.01f)
        {
            const float mid = (lo + hi) / 2;
            Attempt trial;
            if (!layoutAt(r, mid, lineWidth, trial))
                break;
            if (fits(trial))
            {
                lo = mid;
                best = std::move(trial);
                found = true;
            }
            else
                hi = mid;
        }
        // lo and best move together, so best matches this size. If no trial fitted, the lower
        // bound is laid out and used even if it overflows.
        fontSize = lo;
        if (!found && !layoutAt(r, fontSize, lineWidth, best))
            return result;
        a = std::move(best);
    }

    result.fontLoaded = true;
    result.fontSize = fontSize;
    result.lineHeight = a.lineHeight;
    const float textHeight = float(a.lines.size()) * a.lineHeight;
    if (result.size.width <= 0.f)
        result.size.width = a.widest;
    if (result.size.height <= 0.f || r.overflow == LabelOverflow::RESIZE_HEIGHT)
        result.size.height = textHeight;

    // Text taller than the box gets a negative top: 70 in a box of 50 starts at -10 centred, or
    // -20 at the bottom.
    float top = 0.f;
    if (r.vAlignment == TextVAlignment::CENTER)
        top = (result.size.height - textHeight) / 2;
    else if (r.vAlignment == TextVAlignment::BOTTOM)
        top = result.size.height - textHeight;
    for (std::size_t i = 0; i < a.lines.size(); ++i)
    {
        TextLine line;
        line.text = a.lines[i];
        line.width = a.widths[i];
        line.top = top + float(i) * a.lineHeight;
        // In a box 100 wide, a line of 60 starts at 20 centred or 40 right-aligned.
        if (r.hAlignment == TextHAlignment::CENTER)
            line.x = (result.size.width - line.width) / 2;
        else if (r.hAlignment == TextHAlignment::RIGHT)
            line.x = result.size.width - line.width;
        result.lines.push_back(std::move(line));
    }
    return result;
}

} // namespace engine
