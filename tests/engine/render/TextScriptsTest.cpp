#include "engine/base/Text.h"
#include "engine/render/FallbackFonts.h"
#include "engine/render/FontCache.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/TextLayout.h"
#include "engine/render/TextShaping.h"
#include "engine/scene/Label.h"
#include "support/WidgetFixture.h"

#include <SDL.h>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>

using engine::Color4B;

namespace
{

struct NameCase
{
    const char* script;
    const char* name;
};

// A player's name in each script a leaderboard meets.
const NameCase kNames[] = {
    {"Latin with accents", "Zoë Ångström-Núñez"},
    {"Cyrillic", "Дмитрий Кузнецов"},
    {"Greek", "Γιώργος Παπαδόπουλος"},
    {"Arabic", "محمد الحسيني"},
    {"Hebrew", "יוסף כהן"},
    {"Devanagari", "अनुष्का शर्मा"},
    {"Thai", "สมชาย ใจดี"},
    {"Chinese", "王小明"},
    {"Japanese", "さくら 田中"},
    {"Korean", "김민준"},
    {"Emoji", "Leo ⚽😀"},
};

engine::Font& measuringFont(float points = 10)
{
    engine::Font* font = engine::fontCache().get(kTestFont, int(points * engine::kTextMeasureScale));
    EXPECT_NE(font, nullptr);
    return *font;
}

std::vector<char32_t> codePoints(const std::string& text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();)
    {
        const engine::Utf8Sequence s = engine::utf8SequenceAt(text, i);
        out.push_back(s.code);
        i += s.length ? s.length : 1;
    }
    return out;
}

// Draws one label at one pixel per point times `scale` into a frame and counts where its ink lands.
class TextScriptsTest : public WidgetTest, public ::testing::WithParamInterface<NameCase>
{
protected:
    struct Ink
    {
        int inside = 0;  // lit pixels inside the label's box
        int outside = 0; // lit pixels anywhere else
    };

    Ink draw(engine::Label* label, float scale, float margin)
    {
        const int w = int(480 * scale), h = int(320 * scale);
        auto renderer = engine::SdlRenderer::createOffscreen(w, h);
        EXPECT_NE(renderer, nullptr);
        if (!renderer)
            return {};
        renderer->setProjection(scale, 0.f, 0.f);
        label->setAnchorPoint({0.f, 0.f});
        label->setPosition(40, 150);
        auto* root = engine::Node::create();
        root->addChild(label);
        renderer->beginFrame(Color4B(0, 0, 0, 255));
        root->visit(*renderer, engine::Mat3::identity());
        const engine::Size box = label->getContentSize();
        Ink ink;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const Color4B c = renderer->readPixel(x, y);
                if (c.r < 60)
                    continue;
                const float px = float(x) / scale, py = 320.f - float(y) / scale;
                const bool in = px >= 40 - margin && px <= 40 + box.width + margin && py >= 150 - margin &&
                                py <= 150 + box.height + margin;
                ++(in ? ink.inside : ink.outside);
            }
        return ink;
    }
};

} // namespace

// Every character of the name is set in a face that has its glyph (no missing-glyph boxes), the
// name is drawn as wide as layout measured it at every drawing size, and its ink stays inside its
// box.
TEST_P(TextScriptsTest, ANameInAnyScriptIsSetInFacesThatHaveItsGlyphsAndDrawnInsideItsBox)
{
    const std::string name = GetParam().name;
    const engine::ShapedLine shaped = engine::shapeLine(measuringFont(), name);
    ASSERT_FALSE(shaped.runs.empty());
    for (const engine::TextRun& run : shaped.runs)
        for (char32_t c : codePoints(run.text))
            if (c != ' ' && !engine::extendsCluster(c))
            {
                EXPECT_TRUE(run.font->hasGlyph(c)) << "U+" << std::hex << unsigned(c);
            }
    EXPECT_GT(shaped.width, 0);

    for (float scale : {1.f, 2.5f})
    {
        auto* label = engine::Label::createWithTTF(name, kTestFont, 10);
        ASSERT_NE(label, nullptr);
        const engine::TextLayout& layout = label->getLayout();
        ASSERT_EQ(layout.lines.size(), 1u);
        // Shaped again at the drawing size, the line keeps the width layout measured.
        engine::Font* drawing = engine::fontCache().get(kTestFont, int(10 * scale));
        ASSERT_NE(drawing, nullptr);
        EXPECT_NEAR(float(engine::shapeLine(*drawing, name).width) / (10 * scale) * 10,
                    layout.lines[0].width,
                    0.06f * layout.lines[0].width + 0.5f)
            << scale;
        // Faces of other scripts reach a little further above and below the line than the label's
        // own font; a quarter of the size is room for that, not for a spilled line.
        const Ink ink = draw(label, scale, 2.5f);
        EXPECT_GT(ink.inside, int(15 * scale * scale)) << "the name is drawn at " << scale;
        EXPECT_EQ(ink.outside, 0) << "nothing outside the box at " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Names,
                         TextScriptsTest,
                         ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& param)
                         {
                             std::string n;
                             for (const char* p = param.param.script; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     n += *p;
                             return n;
                         });

// Arabic letters join: the shaped name is narrower than its letters set one by one (their isolated
// forms), it is one right-to-left run, and in a name mixing scripts each part keeps its place in
// the stored text while the Arabic part reads right to left on its own.
TEST(TextShaping, ArabicIsJoinedAndLaidOutRightToLeftInsideALeftToRightLine)
{
    engine::Font& font = measuringFont();
    const std::string arabic = "محمد";
    const engine::ShapedLine joined = engine::shapeLine(font, arabic);
    ASSERT_EQ(joined.runs.size(), 1u);
    EXPECT_TRUE(joined.runs[0].rightToLeft);
    EXPECT_STREQ(joined.runs[0].script, "Arab");
    int isolated = 0;
    for (const std::size_t at : {0, 2, 4, 6})
        isolated += engine::shapeLine(font, arabic.substr(at, 2)).width;
    EXPECT_GT(std::abs(joined.width - isolated), 4)
        << "joined forms are not the isolated letters side by side";

    // Logical "Ali محمد 7": the Latin part on the left, then the Arabic run, then the digit.
    const engine::ShapedLine mixed = engine::shapeLine(font, "Ali محمد 7");
    ASSERT_GE(mixed.runs.size(), 2u);
    EXPECT_FALSE(mixed.runs.front().rightToLeft);
    EXPECT_EQ(mixed.runs.front().text.rfind("Ali", 0), 0u);
    bool sawArabic = false;
    for (const engine::TextRun& run : mixed.runs)
        if (run.rightToLeft)
        {
            sawArabic = true;
            EXPECT_NE(run.text.find(arabic), std::string::npos);
        }
    EXPECT_TRUE(sawArabic);

    // Two Arabic words: the first one stored is drawn on the right.
    const engine::ShapedLine twoWords = engine::shapeLine(font, "محمد علي Ali");
    ASSERT_GE(twoWords.runs.size(), 2u);
    EXPECT_TRUE(twoWords.runs[0].rightToLeft);
    const std::string& rtl = twoWords.runs[0].text;
    EXPECT_LT(rtl.find("محمد"), rtl.find("علي"))
        << "the run keeps logical order; the shaper draws it reversed";

    // Drawn: the joined word's ink is one piece as wide as measured, not four letters' worth.
    font.setRun(true, "Arab");
    const engine::RenderedLine drawn = engine::renderLine(font, joined);
    ASSERT_NE(drawn.surface, nullptr);
    EXPECT_NEAR(drawn.surface->w, joined.width, 2);
    SDL_FreeSurface(drawn.surface);
}

struct HostileCase
{
    const char* what;
    std::string name;
    bool cut; // ends in an ellipsis
};

class HostileNameTest : public TextScriptsTest
{
};

std::string repeated(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A name from outside the game is one line that fits its width: long names end in an ellipsis,
// line breaks and control characters are spaces, piled-up marks are capped, and nothing spills
// out of the row.
TEST_F(HostileNameTest, HostileNamesAreCutToOneLineWithAnEllipsisAndStayInTheirRow)
{
    const std::string zalgo = "Z" + repeated("\xcc\x8d\xcc\x8e\xcc\x84\xcd\x85", 60) + "algo";
    const HostileCase cases[] = {
        {"3000 characters", repeated("Wolfeschlegelsteinhausen", 125), true},
        {"new lines", "First\nSecond\r\nThird", false},
        {"control characters", "Bad\x01\x07\x1b[31mName\x7f", false},
        {"piled-up combining marks", zalgo, false},
        {"right-to-left override",
         "\xe2\x80\xae"
         "evil.exe",
         false},
        {"not UTF-8", std::string("Jo\xff\xfe\xc3 Bloggs"), false},
        {"3000 Arabic letters", repeated("محمد ", 600), true},
        {"short", "Jo", false},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* label = engine::Label::createWithTTF(c.name, kTestFont, 8);
        ASSERT_NE(label, nullptr);
        label->enableWrap(false);
        label->setOverflow(engine::Label::Overflow::SHRINK);
        label->setMaxLineWidth(90);
        label->setSingleLine(true);
        const engine::TextLayout& layout = label->getLayout();
        ASSERT_EQ(layout.lines.size(), 1u);
        const std::string& line = layout.lines[0].text;
        EXPECT_LE(layout.lines[0].width, 90.f + 0.01f);
        EXPECT_GE(layout.fontSize, 8 * engine::kEllipsisShrinkFloor - 0.01f)
            << "readable, not shrunk to dots";
        EXPECT_EQ(line.find_first_of("\n\r\x01\x07\x1b\x7f"), std::string::npos);
        EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos);
        EXPECT_TRUE(engine::utf8Length(line).has_value());
        EXPECT_EQ(line.find("\xe2\x80\xa6") != std::string::npos, c.cut) << line;
        // The row is 20 points: the label's 8-point line sits in it with room to spare, so any ink
        // more than a few points off the box has spilled.
        const Ink ink = draw(label, 2.f, 3.f);
        EXPECT_GT(ink.inside, 20);
        EXPECT_EQ(ink.outside, 0);
    }
}

TEST(TextShaping, SingleLineTextCapsMarksAndLengthAndKeepsWhatANameNeeds)
{
    bool cut = false;
    EXPECT_EQ(engine::singleLineText("  Ana\n\n Maria\t ", &cut), "Ana Maria");
    EXPECT_FALSE(cut);
    // Vietnamese stacks two marks on a letter, and Devanagari a vowel sign and a nasal mark: kept.
    EXPECT_EQ(engine::singleLineText("Nguyê\xcc\x83n"), "Nguyê\xcc\x83n");
    EXPECT_EQ(engine::singleLineText("हिँदी"), "हिँदी");
    const std::string piled = "a" + repeated("\xcc\x81", 10);
    EXPECT_EQ(engine::singleLineText(piled), "a" + repeated("\xcc\x81", engine::kMaxMarksPerCluster));
    const std::string longName = engine::singleLineText(repeated("x", 3000), &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(longName.size(), engine::kMaxSingleLineCharacters);
}

// Fallback faces are looked up and opened only for text the label's font lacks: a player whose
// names are all Latin never loads one. Run in a fresh process, so earlier tests' fonts do not count.
TEST(TextShaping, FallbackFacesAreLookedUpOnlyWhenAGlyphIsMissing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto latin = engine::layoutText(
                []
                {
                    engine::TextLayoutRequest r;
                    r.text = "Zoë Ångström-Núñez 00097373";
                    r.fontPath = kTestFont;
                    r.fontSize = 8;
                    r.maxLineWidth = 90;
                    r.singleLine = true;
                    r.overflow = engine::LabelOverflow::SHRINK;
                    return r;
                }());
            if (!latin.fontLoaded || engine::fallbackFacesResolved())
                std::exit(1);
            engine::Font& font = measuringFont();
            if (engine::shapeLine(font, "王小明").width <= 0 || !engine::fallbackFacesResolved())
                std::exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "");
}

TEST(TextShaping, WithoutFallbackFacesAMissingGlyphIsTheFontsOwnBoxAndNothingBreaks)
{
    struct Restore
    {
        std::vector<engine::FallbackFace> saved = engine::fallbackFaces();
        ~Restore() { engine::setFallbackFaces(saved); }
    } restore;
    engine::setFallbackFaces({{"missing", "/nonexistent/font.ttf", 0}});
    engine::Font& font = measuringFont();
    const engine::ShapedLine line = engine::shapeLine(font, "王 Li");
    ASSERT_FALSE(line.runs.empty());
    for (const engine::TextRun& run : line.runs)
        EXPECT_EQ(run.font, &font);
    EXPECT_GT(line.width, 0);
}
