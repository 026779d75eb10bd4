/*
 * Checks how a text label measures itself: from its string, font size and fixed dimensions, from a
 * box it must shrink into, and from font files that exist or are missing. Each test creates a
 * label, changes one input at a time and reads the size straight back, so a setter has to take
 * effect without a frame being run.
 */
#include "engine/scene/Label.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WidgetFixture.h"

#include <fstream>
#include <gtest/gtest.h>

using engine::Size;

namespace
{
class LabelTest : public WidgetTest
{
};
} // namespace

TEST_F(LabelTest, ContentSizeFollowsTextAndStyleChanges)
{
    auto* label = engine::Label::createWithTTF("Hello", kTestFont, 10);
    ASSERT_NE(label, nullptr);
    const Size small = label->getContentSize();
    EXPECT_GT(small.width, 0.f);
    label->setString("Hello, world");
    EXPECT_GT(label->getContentSize().width, small.width);
    label->setFontSize(20);
    // The font size doubles from 10 to 20; asking for 1.8 times the height leaves slack for
    // rounding.
    EXPECT_GT(label->getContentSize().height, small.height * 1.8f);
    label->setDimensions(200, 0);
    EXPECT_FLOAT_EQ(label->getContentSize().width, 200.f);
    EXPECT_EQ(label->getDescriptionText(), "Hello, world");
    EXPECT_EQ(label->getAnchorPoint(), (engine::Vec2{0.5f, 0.5f}));
}

TEST_F(LabelTest, ContentSizeSetByTheCallerIsTheBoxTheTextShrinksInto)
{
    // As an answer button sizes its label to itself.
    auto* label = engine::Label::createWithTTF("A much too long answer for this button", kTestFont, 6);
    label->setOverflow(engine::Label::Overflow::SHRINK);
    label->setContentSize(Size{60, 8});
    EXPECT_EQ(label->getContentSize(), (Size{60, 8}));
    EXPECT_LT(label->getRenderingFontSize(), 6.f);
    // The short text fits 60 x 8, so the size must climb back to the requested 6 instead of
    // staying at the shrunk value.
    label->setString("Yes");
    EXPECT_FLOAT_EQ(label->getRenderingFontSize(), 6.f);
}

TEST_F(LabelTest, FontsResolveThroughTheAssetsAndAMissingOneIsLoggedNotFatal)
{
    writeFile("fonts/test.ttf", "");
    {
        // The inner scope closes both streams, so the copied bytes are flushed before the label
        // opens the font.
        std::ifstream in(kTestFont, std::ios::binary);
        std::ofstream out(m_assets.file("fonts/test.ttf"), std::ios::binary);
        out << in.rdbuf();
    }
    auto* found = engine::Label::createWithTTF("Found", "fonts/test.ttf", 10);
    EXPECT_GT(found->getContentSize().width, 0.f);

    test::LogCapture log;
    auto* missing = engine::Label::createWithTTF("Lost", "fonts/none.ttf", 10, Size{30, 10});
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getContentSize(), (Size{30, 10}));
    EXPECT_TRUE(log.contains("fonts/none.ttf"));
}
