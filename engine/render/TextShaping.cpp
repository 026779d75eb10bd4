#include "engine/render/TextShaping.h"

#include "engine/base/Text.h"
#include "engine/render/FallbackFonts.h"
#include "engine/render/FontCache.h"

#include <SDL.h>
#include <algorithm>
#include <fribidi.h>
#include <limits>
#include <unordered_map>

namespace engine
{
namespace
{

struct Range
{
    // Both ends are inclusive, so a single code point is written with the same value twice.
    char32_t first, last;
};

template <std::size_t N> bool inRanges(const Range (&ranges)[N], char32_t c)
{
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The scripts whose runs are shaped with their own tag. Latin is shaped as it always was (no tag);
// Common (spaces, digits, punctuation) and marks take the script of the text around them.
enum class Script
{
    COMMON,
    INHERITED,
    LATIN,
    GREEK,
    CYRILLIC,
    HEBREW,
    ARABIC,
    DEVANAGARI,
    THAI,
    HAN,
    HIRAGANA,
    KATAKANA,
    HANGUL,
    OTHER,
};

// shapeLine compares these tags by pointer, not by content, so each script needs one literal of
// its own here. Scripts that give null (Latin, OTHER, unresolved Common) do not split a run from
// one another.
const char* tagOf(Script s)
{
    switch (s)
    {
    case Script::GREEK:
        return "Grek";
    case Script::CYRILLIC:
        return "Cyrl";
    case Script::HEBREW:
        return "Hebr";
    case Script::ARABIC:
        return "Arab";
    case Script::DEVANAGARI:
        return "Deva";
    case Script::THAI:
        return "Thai";
    case Script::HAN:
        return "Hani";
    case Script::HIRAGANA:
        return "Hira";
    case Script::KATAKANA:
        return "Kana";
    case Script::HANGUL:
        return "Hang";
    default:
        return nullptr;
    }
}

Script scriptOf(char32_t c)
{
    // Must come first: many marks lie inside the blocks tested below (0x64b is in the Arabic
    // block), and a mark has to follow its base instead of claiming a script.
    if (extendsCluster(c))
        return Script::INHERITED;
    // 0xd7 and 0xf7 are the multiplication and division signs, which stay COMMON and take the
    // script around them.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xaa || c == 0xba ||
        (c >= 0xc0 && c <= 0x24f && c != 0xd7 && c != 0xf7) || (c >= 0x1e00 && c <= 0x1eff))
        return Script::LATIN;
    if ((c >= 0x370 && c <= 0x3ff) || (c >= 0x1f00 && c <= 0x1fff))
        return Script::GREEK;
    if ((c >= 0x400 && c <= 0x52f) || (c >= 0x2de0 && c <= 0x2dff) || (c >= 0xa640 && c <= 0xa69f))
        return Script::CYRILLIC;
    if ((c >= 0x591 && c <= 0x5ff) || (c >= 0xfb1d && c <= 0xfb4f))
        return Script::HEBREW;
    // Arabic digits and punctuation count as Arabic: the shaper needs them inside the run.
    if ((c >= 0x600 && c <= 0x6ff) || (c >= 0x750 && c <= 0x77f) || (c >= 0x8a0 && c <= 0x8ff) ||
        (c >= 0xfb50 && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfeff))
        return c == 0x60c || c == 0x61b || c == 0x61f || c == 0x640 ? Script::COMMON : Script::ARABIC;
    if ((c >= 0x900 && c <= 0x97f) || (c >= 0xa8e0 && c <= 0xa8ff))
        return c == 0x964 || c == 0x965 ? Script::COMMON : Script::DEVANAGARI;
    if (c >= 0xe00 && c <= 0xe7f)
        return Script::THAI;
    if ((c >= 0x3040 && c <= 0x309f))
        return Script::HIRAGANA;
    // The long vowel mark 0x30fc follows hiragana as well as katakana, so it is COMMON and does
    // not split a hiragana word.
    if ((c >= 0x30a0 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff) || (c >= 0xff66 && c <= 0xff9f))
        return c == 0x30fc ? Script::COMMON : Script::KATAKANA;
    if ((c >= 0x1100 && c <= 0x11ff) || (c >= 0x3130 && c <= 0x318f) || (c >= 0xac00 && c <= 0xd7af))
        return Script::HANGUL;
    if ((c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) ||
        (c >= 0x20000 && c <= 0x3134f))
        return Script::HAN;
    // These scripts get no tag, but unlike COMMON they do not take over a neighbour's script, so a
    // run tagged for Arabic ends before them.
    if ((c >= 0x530 && c <= 0x58f) || (c >= 0x980 && c <= 0xdff) || (c >= 0xe80 && c <= 0x109f) ||
        (c >= 0x10a0 && c <= 0x10ff))
        return Script::OTHER;
    return Script::COMMON;
}

// Characters that can make a run right to left: the Hebrew and Arabic blocks (and their
// presentation forms), the other right-to-left scripts, and the marks that force a direction. A
// line without any is left to right throughout, and the bidirectional pass is skipped.
bool mayBeRightToLeft(char32_t c)
{
    return (c >= 0x590 && c <= 0x8ff) || (c >= 0xfb1d && c <= 0xfdff) || (c >= 0xfe70 && c <= 0xfeff) ||
           (c >= 0x10800 && c <= 0x10fff) || (c >= 0x1e800 && c <= 0x1efff) || c == 0x200f || c == 0x202b ||
           c == 0x202e || c == 0x2067;
}

// Format characters no face needs a glyph for: they stay in the run they stand in.
bool isDefaultIgnorable(char32_t c)
{
    return (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0xfeff || c == 0xad;
}

std::vector<char32_t> decode(std::string_view utf8)
{
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        const Utf8Sequence s = utf8SequenceAt(utf8, i);
        out.push_back(s.length ? s.code : char32_t(0xfffd));
        // An invalid sequence has length 0; stepping one byte keeps the loop moving and gives one
        // U+FFFD per bad byte.
        i += s.length ? s.length : 1;
    }
    return out;
}

// The inverse of decode for a valid code point. For example 0x20ac takes the three-byte branch and
// becomes 0xe2 0x82 0xac.
void append(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
    else
    {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Which fallback face a code point is set in does not depend on the size, so it is worked out once
// on a face opened at one small size, and only the face chosen is opened at the sizes drawn.
class FallbackChooser
{
public:
    // Index into fallbackFaces(), or -1 when none has the glyph.
    int faceFor(char32_t c)
    {
        const std::vector<FallbackFace>& faces = fallbackFaces();
        if (&faces != m_faces || faces.size() != m_usable.size())
        {
            m_faces = &faces;
            m_chosen.clear();
            m_usable.assign(faces.size(), -1);
        }
        if (auto it = m_chosen.find(c); it != m_chosen.end())
            return it->second;
        int chosen = -1;
        for (std::size_t k = 0; k < faces.size() && chosen < 0; ++k)
        {
            ensureFallbackFace(faces[k]);
            Font* probe = fontCache().get(faces[k].path, kProbeSize, faces[k].index);
            if (!probe)
                continue;
            // A bitmap-only face (colour emoji strikes) would be drawn at its strike's size, many
            // times the line's: it is never used.
            if (m_usable[k] < 0)
                m_usable[k] = probe->scalable() ? 1 : 0;
            if (m_usable[k] == 1 && probe->hasGlyph(c))
                chosen = int(k);
        }
        m_chosen.emplace(c, chosen);
        return chosen;
    }

private:
    static constexpr int kProbeSize = 16;
    // The list the cached answers belong to; only its address is compared.
    const std::vector<FallbackFace>* m_faces = nullptr;
    // One entry per face: -1 not yet known, 0 bitmap only, 1 scalable.
    std::vector<int> m_usable;
    std::unordered_map<char32_t, int> m_chosen;
};

FallbackChooser& chooser()
{
    static FallbackChooser c;
    return c;
}

// The face that sets `c`, at the primary's pixel size. The result is never null: the primary
// stands in when no fallback has the glyph or the chosen one cannot be opened.
Font* faceFor(Font& primary, char32_t c)
{
    if (primary.hasGlyph(c))
        return &primary;
    const int k = chooser().faceFor(c);
    if (k < 0)
        return &primary; // its missing-glyph box: something is there, and it is measured
    const FallbackFace& face = fallbackFaces()[std::size_t(k)];
    Font* font = fontCache().get(face.path, primary.pixelSize(), face.index);
    return font ? font : &primary;
}

// One embedding level per code point: even is left to right, odd is right to left.
std::vector<FriBidiLevel> bidiLevels(const std::vector<char32_t>& text)
{
    std::vector<FriBidiLevel> levels(text.size(), 0);
    if (std::none_of(text.begin(), text.end(), mayBeRightToLeft))
        return levels;
    const auto n = FriBidiStrIndex(text.size());
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    // The paragraph direction is fixed, so a line that starts with Hebrew is still laid out as a
    // left-to-right line.
    FriBidiParType base = FRIBIDI_PAR_LTR;
    // A result of 0 means failure; the line is then treated as left to right throughout.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    return levels;
}

} // namespace

bool extendsCluster(char32_t c)
{
    static constexpr Range kExtend[] = {
        {0x300, 0x36f},     {0x483, 0x489},     {0x591, 0x5bd},     {0x5bf, 0x5bf},   {0x5c1, 0x5c2},
        {0x5c4, 0x5c5},     {0x5c7, 0x5c7},     {0x610, 0x61a},     {0x64b, 0x65f},   {0x670, 0x670},
        {0x6d6, 0x6dc},     {0x6df, 0x6e4},     {0x6e7, 0x6e8},     {0x6ea, 0x6ed},   {0x711, 0x711},
        {0x730, 0x74a},     {0x8d3, 0x8e1},     {0x8e3, 0x8ff},     {0x900, 0x903},   {0x93a, 0x93c},
        {0x93e, 0x94f},     {0x951, 0x957},     {0x962, 0x963},     {0x981, 0x983},   {0x9bc, 0x9bc},
        {0x9be, 0x9cd},     {0xe31, 0xe31},     {0xe34, 0xe3a},     {0xe47, 0xe4e},   {0xeb1, 0xeb1},
        {0xeb4, 0xebc},     {0xec8, 0xecd},     {0x1ab0, 0x1aff},   {0x1dc0, 0x1dff}, {0x200c, 0x200d},
        {0x20d0, 0x20ff},   {0x302a, 0x302f},   {0x3099, 0x309a},   {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f},
        {0x1f3fb, 0x1f3ff}, {0xe0020, 0xe007f}, {0xe0100, 0xe01ef},
    };
    // The table starts at 0x300, so ASCII and Latin-1 text skips the scan.
    return c >= 0x300 && inRanges(kExtend, c);
}

std::vector<std::size_t> clusterBoundaries(std::string_view utf8)
{
    std::vector<std::size_t> out;
    bool afterJoiner = false;
    for (std::size_t i = 0; i < utf8.size();)
    {
        const Utf8Sequence s = utf8SequenceAt(utf8, i);
        const char32_t c = s.length ? s.code : char32_t(0xfffd);
        // A mark at the very start has no base and opens a cluster itself. For "e", U+0301, "x" (1
        // + 2 + 1 bytes) the result is 0, 3, 4; an empty text gives just 0.
        if (out.empty() || (!extendsCluster(c) && !afterJoiner))
            out.push_back(i);
        afterJoiner = c == 0x200d; // an emoji sequence joined by ZWJ is one picture
        i += s.length ? s.length : 1;
    }
    out.push_back(utf8.size());
    return out;
}

std::string singleLineText(std::string_view utf8, bool* cut)
{
    if (cut)
        *cut = false;
    std::string out;
    out.reserve(std::min(utf8.size(), kMaxSingleLineCharacters * 4));
    std::size_t characters = 0;
    int marks = 0;
    // A space is only noted here and written once a later character is kept, which collapses runs
    // and trims both ends: "  a \n b " becomes "a b".
    bool space = false;
    for (const char32_t c : decode(utf8))
    {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
        if (control || c == ' ')
        {
            space = true;
            marks = 0;
            continue;
        }
        // Direction controls, isolates included, are skipped before the mark count and pending
        // space are touched, so they cannot be used to restart the count.
        if ((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
            continue;
        if (extendsCluster(c))
        {
            if (++marks > kMaxMarksPerCluster)
                continue;
        }
        else
            marks = 0;
        // A pending space counts together with the character after it: with 255 written, a plain
        // character still fits (256), but a space and a character (257) do not. Trailing spaces
        // never reach this test, so they do not report a cut.
        if (characters + (space && !out.empty() ? 2 : 1) > kMaxSingleLineCharacters)
        {
            if (cut)
                *cut = true;
            break;
        }
        if (space && !out.empty())
        {
            out += ' ';
            ++characters;
        }
        space = false;
        append(out, c);
        ++characters;
    }
    return out;
}

ShapedLine shapeLine(Font& primary, std::string_view utf8)
{
    ShapedLine line;
    const std::vector<char32_t> text = decode(utf8);
    const std::size_t n = text.size();
    if (n == 0)
        return line;
    const std::vector<FriBidiLevel> levels = bidiLevels(text);

    // Scripts: a character of no script of its own joins the run before it, or the one after it
    // at the start of the line.
    std::vector<Script> scripts(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        scripts[i] = scriptOf(text[i]);
        if ((scripts[i] == Script::COMMON || scripts[i] == Script::INHERITED) && i > 0)
            scripts[i] = scripts[i - 1];
    }
    for (std::size_t i = n; i-- > 1;)
        if (scripts[i - 1] == Script::COMMON || scripts[i - 1] == Script::INHERITED)
            scripts[i - 1] = scripts[i];

    std::vector<Font*> fonts(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const char32_t c = text[i];
        const bool inherits = extendsCluster(c) || isDefaultIgnorable(c) || (i > 0 && text[i - 1] == 0x200d);
        if (i > 0 && (inherits || (scriptOf(c) == Script::COMMON && fonts[i - 1]->hasGlyph(c))))
            fonts[i] = fonts[i - 1];
        else
            fonts[i] = faceFor(primary, c);
    }

    struct Piece
    {
        std::size_t begin, end;
        FriBidiLevel level;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i == 0 || fonts[i] != fonts[i - 1] || levels[i] != levels[i - 1] ||
            tagOf(scripts[i]) != tagOf(scripts[i - 1]))
            pieces.push_back({i, i + 1, levels[i]});
        else
            pieces.back().end = i + 1;
    }
    // Visual order: from the highest level down to the lowest odd one, every stretch of pieces at
    // that level or above is reversed (the bidirectional algorithm's rule L2, run by run; inside a
    // right-to-left run the shaper reverses the glyphs).
    // In int: FriBidiLevel is a signed char, where 255 would be -1.
    int highest = 0, lowestOdd = std::numeric_limits<int>::max();
    for (const Piece& p : pieces)
    {
        highest = std::max(highest, int(p.level));
        if (p.level % 2)
            lowestOdd = std::min(lowestOdd, int(p.level));
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (std::size_t i = 0; i < pieces.size();)
        {
            if (pieces[i].level < level)
            {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < pieces.size() && pieces[j].level >= level)
                ++j;
            std::reverse(pieces.begin() + std::ptrdiff_t(i), pieces.begin() + std::ptrdiff_t(j));
            i = j;
        }

    for (const Piece& p : pieces)
    {
        TextRun run;
        run.font = fonts[p.begin];
        run.rightToLeft = p.level % 2 == 1;
        run.script = tagOf(scripts[p.begin]);
        for (std::size_t i = p.begin; i < p.end; ++i)
            append(run.text, text[i]);
        run.font->setRun(run.rightToLeft, run.script);
        run.width = run.font->textWidth(run.text);
        line.width += run.width;
        line.runs.push_back(std::move(run));
    }
    return line;
}

RenderedLine renderLine(Font& primary, const ShapedLine& line)
{
    RenderedLine out;
    // The usual case needs no compositing: the run's own surface goes to the caller and `top`
    // stays 0.
    if (line.runs.size() == 1 && line.runs[0].font == &primary)
    {
        const TextRun& run = line.runs[0];
        primary.setRun(run.rightToLeft, run.script);
        out.surface = primary.renderLine(run.text);
        return out;
    }
    struct Placed
    {
        SDL_Surface* surface;
        int x, y;
    };
    std::vector<Placed> placed;
    const int baseline = primary.ascent();
    // minY starts at 0, the primary's line top, so `top` cannot become negative.
    int x = 0, minY = 0, maxY = 0, maxX = 0;
    for (const TextRun& run : line.runs)
    {
        run.font->setRun(run.rightToLeft, run.script);
        SDL_Surface* s = run.font->renderLine(run.text);
        if (s)
        {
            // Every face sits on the primary face's baseline.
            const int y = baseline - run.font->ascent();
            placed.push_back({s, x, y});
            minY = std::min(minY, y);
            maxY = std::max(maxY, y + s->h);
            maxX = std::max(maxX, x + s->w);
        }
        // Advances by the shaped width even when nothing was drawn, so later runs stay where the
        // layout measured them.
        x += run.width;
    }
    maxX = std::max(maxX, x);
    if (!placed.empty() && maxX > 0 && maxY > minY)
    {
        out.surface = SDL_CreateRGBSurfaceWithFormat(0, maxX, maxY - minY, 32, SDL_PIXELFORMAT_ARGB8888);
        if (out.surface)
        {
            // Transparent white rather than transparent black, so blending soft glyph edges does
            // not darken them.
            SDL_FillRect(out.surface, nullptr, SDL_MapRGBA(out.surface->format, 255, 255, 255, 0));
            for (const Placed& p : placed)
            {
                // Blending keeps a run's transparent pixels from erasing a neighbour it overlaps.
                SDL_SetSurfaceBlendMode(p.surface, SDL_BLENDMODE_BLEND);
                SDL_Rect dst{p.x, p.y - minY, p.surface->w, p.surface->h};
                SDL_BlitSurface(p.surface, nullptr, out.surface, &dst);
            }
            out.top = -minY;
        }
    }
    // The per-run surfaces are temporary and are freed even when no combined surface was made.
    for (const Placed& p : placed)
        SDL_FreeSurface(p.surface);
    return out;
}

} // namespace engine
