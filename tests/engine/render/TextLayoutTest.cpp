#include "engine/render/TextLayout.h"

#include "engine/render/FontCache.h"
#include "support/TempDir.h"
#include "support/WidgetFixture.h"

#include <SDL.h>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

using engine::LabelOverflow;
using engine::Size;
using engine::TextHAlignment;
using engine::TextLayoutRequest;
using engine::TextVAlignment;

namespace
{

TextLayoutRequest request(const std::string& text, float size)
{
    TextLayoutRequest r;
    r.text = text;
    r.fontPath = kTestFont;
    r.fontSize = size;
    return r;
}

float widthOf(const std::string& text, float size)
{
    return engine::layoutText(request(text, size)).size.width;
}

std::vector<std::string> linesOf(const engine::TextLayout& layout)
{
    std::vector<std::string> lines;
    for (const auto& line : layout.lines)
        lines.push_back(line.text);
    return lines;
}

} // namespace

// A launch opened the game's fonts at eleven sizes, each open reading the file again through
// thousands of seeks. A font file is read once and every size opens from its bytes: even with the
// file gone, another size opens and measures as the first did.
TEST(FontCache, EverySizeOfAFontOpensFromTheBytesReadAtItsFirstOpen)
{
    test::TempDir dir;
    const std::string copy = dir.file("font.ttf");
    {
        std::ifstream in(kTestFont, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    engine::FontCache cache;
    engine::Font* small = cache.get(copy, 12);
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(std::remove(copy.c_str()), 0);
    engine::Font* large = cache.get(copy, 24);
    ASSERT_NE(large, nullptr);
    engine::Font* original = engine::fontCache().get(kTestFont, 24);
    ASSERT_NE(original, nullptr);
    EXPECT_GT(large->textWidth("WARM UP STAGES"), small->textWidth("WARM UP STAGES"));
    EXPECT_EQ(large->textWidth("WARM UP STAGES"), original->textWidth("WARM UP STAGES"));
    EXPECT_TRUE(large->hasGlyph(U'W'));
}

// All sizes of a file share one open face, set to each size and run as it is used: whatever the
// order, each size measures and draws as a face opened at that size alone does, and a run set on
// one size (right to left, a script) does not reach another.
TEST(FontCache, SizesSharingOneFaceMeasureAndDrawAsFacesOfTheirOwn)
{
    engine::FontCache shared, alone12, alone24;
    engine::Font* small = shared.get(kTestFont, 12);
    engine::Font* large = shared.get(kTestFont, 24);
    engine::Font* ref12 = alone12.get(kTestFont, 12);
    engine::Font* ref24 = alone24.get(kTestFont, 24);
    ASSERT_TRUE(small && large && ref12 && ref24);
    const auto drawn = [](const engine::Font& font, const std::string& text)
    {
        SDL_Surface* s = font.renderLine(text);
        const std::pair<int, int> size = s ? std::make_pair(s->w, s->h) : std::make_pair(0, 0);
        SDL_FreeSurface(s);
        return size;
    };
    EXPECT_EQ(large->textWidth("CONTINUE"), ref24->textWidth("CONTINUE"));
    EXPECT_EQ(small->textWidth("PLAY NOW"), ref12->textWidth("PLAY NOW"));
    EXPECT_EQ(drawn(*large, "Stage 12"), drawn(*ref24, "Stage 12"));
    EXPECT_EQ(small->lineSkip(), ref12->lineSkip());
    EXPECT_EQ(large->ascent(), ref24->ascent());
    EXPECT_TRUE(small->scalable());
    EXPECT_EQ(drawn(*small, "Stage 12"), drawn(*ref12, "Stage 12")) << "after the size check";
    large->setRun(true, "Arab");
    ref24->setRun(true, "Arab");
    EXPECT_EQ(drawn(*small, "abc"), drawn(*ref12, "abc")) << "the other size's run";
    EXPECT_EQ(large->textWidth("محمد"), ref24->textWidth("محمد"));
    EXPECT_EQ(drawn(*large, "محمد"), drawn(*ref24, "محمد"));
}

TEST(TextLayout, UnconstrainedTextIsOneLineAsWideAsTheFontMeasuresIt)
{
    const auto layout = engine::layoutText(request("Tarncup quiz", 10));
    ASSERT_TRUE(layout.fontLoaded);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_GT(layout.size.width, 40.f);
    EXPECT_FLOAT_EQ(layout.size.height, layout.lineHeight);
    // Sizes are design points: twice the size is (close to) twice the width, whatever the screen.
    EXPECT_NEAR(widthOf("Tarncup quiz", 20), 2 * layout.size.width, 0.05f * layout.size.width);
}

TEST(TextLayout, WrapsAtSpacesWithinTheLineWidth)
{
    const float width = widthOf("one two", 10) + 1.f;
    auto r = request("one two three four five", 10);
    r.maxLineWidth = width;
    const auto layout = engine::layoutText(r);
    EXPECT_EQ(linesOf(layout), (std::vector<std::string>{"one two", "three", "four five"}));
    for (const auto& line : layout.lines)
        EXPECT_LE(line.width, width);
    // The box is the line width, not the widest line, so alignment inside it means something.
    EXPECT_FLOAT_EQ(layout.size.width, width);
    EXPECT_FLOAT_EQ(layout.size.height, 3 * layout.lineHeight);
}

TEST(TextLayout, NewlinesBreakLinesAndAWordWiderThanTheLineIsCut)
{
    auto r = request("ab\nSupercalifragilistic", 10);
    r.maxLineWidth = widthOf("Supercali", 10);
    const auto layout = engine::layoutText(r);
    ASSERT_GE(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines[0].text, "ab");
    std::string rejoined;
    for (std::size_t i = 1; i < layout.lines.size(); ++i)
    {
        EXPECT_LE(layout.lines[i].width, r.maxLineWidth + 0.01f);
        rejoined += layout.lines[i].text;
    }
    EXPECT_EQ(rejoined, "Supercalifragilistic");
}

TEST(TextLayout, WithoutWrapALongLineStaysWhole)
{
    auto r = request("a long player name", 10);
    r.maxLineWidth = 20;
    r.wrap = false;
    const auto layout = engine::layoutText(r);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_GT(layout.lines[0].width, 20.f);
}

struct AlignCase
{
    TextHAlignment h;
    TextVAlignment v;
    float xShare; // the share of the free width left of the line
    float yShare; // the share of the free height above the text
};

class TextAlignmentTest : public ::testing::TestWithParam<AlignCase>
{
};

TEST_P(TextAlignmentTest, PlacesTheLineInsideTheBox)
{
    const AlignCase c = GetParam();
    auto r = request("Hi", 10);
    r.dimensions = Size{100, 40};
    r.hAlignment = c.h;
    r.vAlignment = c.v;
    const auto layout = engine::layoutText(r);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.size, (Size{100, 40}));
    const auto& line = layout.lines[0];
    EXPECT_NEAR(line.x, c.xShare * (100 - line.width), 0.01f);
    EXPECT_NEAR(line.top, c.yShare * (40 - layout.lineHeight), 0.01f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Alignments, TextAlignmentTest, ::testing::Values(
    AlignCase{TextHAlignment::LEFT,   TextVAlignment::TOP,    0.f,  0.f},
    AlignCase{TextHAlignment::CENTER, TextVAlignment::CENTER, 0.5f, 0.5f},
    AlignCase{TextHAlignment::RIGHT,  TextVAlignment::BOTTOM, 1.f,  1.f},
    AlignCase{TextHAlignment::RIGHT,  TextVAlignment::TOP,    1.f,  0.f}));
// clang-format on

struct ShrinkCase
{
    const char* text;
    Size box;
    bool wrap;
    bool shrinks;
};

class ShrinkToFitTest : public ::testing::TestWithParam<ShrinkCase>
{
};

TEST_P(ShrinkToFitTest, ShrinksUntilTheTextFitsAndNeverGrows)
{
    const ShrinkCase c = GetParam();
    auto r = request(c.text, 10);
    r.dimensions = c.box;
    r.wrap = c.wrap;
    r.overflow = LabelOverflow::SHRINK;
    const auto layout = engine::layoutText(r);
    if (c.shrinks)
    {
        EXPECT_LT(layout.fontSize, 10.f);
    }
    else
    {
        EXPECT_FLOAT_EQ(layout.fontSize, 10.f);
    }
    for (const auto& line : layout.lines)
        EXPECT_LE(line.width, c.box.width + 0.01f);
    if (c.box.height > 0)
    {
        EXPECT_LE(layout.lines.size() * layout.lineHeight, c.box.height + 0.01f);
    }
    // Shrinking keeps the box.
    EXPECT_FLOAT_EQ(layout.size.width, c.box.width);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ShrinkToFitTest, ::testing::Values(
    ShrinkCase{"00097373",                        {50, 0},  true,  false}, // a score that fits
    ShrinkCase{"000000000000000973731234",        {50, 0},  true,  true},  // one word wider than the line
    ShrinkCase{"A very long player display name", {90, 0},  false, true},  // a leaderboard name, no wrap
    ShrinkCase{"Which club won the league in the year the stadium opened its doors?",
                                                  {120, 20}, true, true},  // an answer that wraps past its height
    ShrinkCase{"Short answer",                    {120, 20}, true, false}));
// clang-format on

TEST(TextLayout, ResizeHeightGrowsTheBoxToTheWrappedText)
{
    auto r = request("one two three four five six seven", 10);
    r.dimensions = Size{60, 5};
    r.overflow = LabelOverflow::RESIZE_HEIGHT;
    const auto layout = engine::layoutText(r);
    EXPECT_GT(layout.lines.size(), 2u);
    EXPECT_FLOAT_EQ(layout.size.width, 60.f);
    EXPECT_FLOAT_EQ(layout.size.height, layout.lines.size() * layout.lineHeight);
}

// Text is laid out once, in design points, and drawn at whatever density the screen has; a line that
// grew with the drawing size ran past its box, and the end of a wrapped answer was cut off.
TEST(FontCache, ALineIsAsWideAtEveryDrawingSizeAsLayoutMeasuredIt)
{
    const std::string line = "The club that finished level on points but scored more goals away from home";
    engine::Font* measure = engine::fontCache().get(kTestFont, 10 * engine::kTextMeasureScale);
    ASSERT_NE(measure, nullptr);
    const double perPixel = double(measure->textWidth(line)) / measure->pixelSize();
    for (int pixels : {9, 20, 25, 45, 50, 61, 100})
    {
        engine::Font* font = engine::fontCache().get(kTestFont, pixels);
        ASSERT_NE(font, nullptr);
        EXPECT_NEAR(double(font->textWidth(line)) / pixels, perPixel, perPixel * 0.004) << pixels << " px";
    }
}
