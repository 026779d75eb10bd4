/*
 * Builds sprite sheets as plist text, writes them with small generated pictures, and follows the
 * frames from the shared SpriteFrameCache into sprites, animations and rendered pixels. The string
 * helpers at the top assemble the plist, the fixture writes a spinner sheet before a test body
 * runs, and the tests then load a sheet and look its frames up by name. The order matters:
 * pictures and plists must be written before the sheet is loaded, and the sheet loaded before a
 * sprite asks for a frame. The frame cache, texture cache and Director are process-wide objects,
 * and the tests that compare cache sizes rely on starting with empty caches.
 */
#include "engine/actions/ActionInterval.h"
#include "engine/actions/Animate.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"
#include "support/LogCapture.h"
#include "support/WidgetFixture.h"

#include <cstdio>
#include <gtest/gtest.h>

using engine::Color4B;
using engine::Rect;
using engine::Size;
using engine::SpriteFrameCache;

namespace
{

// Both strings go into the XML unescaped, so a name or body containing a bare & or < would break
// the whole sheet. The body is a run of key and value pairs, without a dict of its own.
std::string frameEntry(const std::string& name, const std::string& body)
{
    return "<key>" + name + "</key><dict>" + body + "</dict>\n";
}

// Takes the insides of the two dicts, not the dicts themselves. An empty string therefore gives an
// empty dict, not a missing key.
std::string plist(const std::string& frames, const std::string& metadata)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>frames</key><dict>\n" +
           frames + "</dict><key>metadata</key><dict>" + metadata + "</dict></dict></plist>\n";
}

// Format 2: frame, offset, rotated, sourceColorRect, sourceSize.
std::string format2Frame(const std::string& name,
                         const std::string& rect,
                         bool rotated = false,
                         const std::string& offset = "{0,0}",
                         const std::string& source = "{10,10}")
{
    // The sourceColorRect stays 10 x 10 whatever source size is passed. The rendering test passes
    // 20 x 10 sources and still expects colour across the full width, so its result has to come
    // from the frame, offset and sourceSize values.
    return frameEntry(name,
                      "<key>frame</key><string>" + rect + "</string><key>offset</key><string>" + offset +
                          "</string><key>rotated</key>" + (rotated ? "<true/>" : "<false/>") +
                          "<key>sourceColorRect</key><string>{{0,0},{10,10}}</string>"
                          "<key>sourceSize</key><string>" +
                          source + "</string>");
}

// The picture is a bare name, looked for beside the plist: animation/loading.plist leads to
// animation/loading.png. A plist written elsewhere has to be given its picture in the load call.
const std::string kMetadata2 =
    "<key>format</key><integer>2</integer><key>textureFileName</key><string>loading.png</string>";

// Eight 10 x 10 frames in a 40 x 20 sheet, named as the loading spinner's.
std::string spinnerPlist()
{
    std::string frames;
    for (int i = 1; i <= 8; ++i)
    {
        // The longest text made here, "{{30,10},{10,10}}", has 17 characters, so 64 bytes leave
        // ample room.
        char rect[64];
        // Frames run left to right in rows of four. For i = 6 the column is 5 % 4 = 1 and the row
        // 5 / 4 = 1, giving {{10,10},{10,10}}; i = 8 ends at the sheet's corner with
        // {{30,10},{10,10}}.
        std::snprintf(rect, sizeof rect, "{{%d,%d},{10,10}}", ((i - 1) % 4) * 10, ((i - 1) / 4) * 10);
        frames += format2Frame("loading_" + std::to_string(i) + ".gif", rect);
    }
    return plist(frames, kMetadata2);
}

// Puts the spinner sheet on disk from the constructor, so it exists before a test body starts. It
// is only written, not loaded: a test that needs the frames calls addSpriteFramesWithFile itself,
// and one that expects an empty cache can still use this fixture.
class SpriteSheetTest : public WidgetTest
{
protected:
    SpriteSheetTest()
    {
        // The size has to match the plist's grid, four columns by two rows of 10 px, because a
        // frame reaching past the picture's edge is dropped as malformed.
        writePicture("animation/loading.png", 40, 20, Color4B(255, 255, 255, 255));
        writeFile("animation/loading.plist", spinnerPlist());
    }
    SpriteFrameCache& cache() { return *SpriteFrameCache::getInstance(); }
};

} // namespace

TEST_F(SpriteSheetTest, LoadsEveryFrameWithItsRectangleFromThePictureBesideThePlist)
{
    ASSERT_TRUE(cache().addSpriteFramesWithFile("animation/loading.plist"));
    EXPECT_TRUE(cache().isSpriteFramesWithFileLoaded("animation/loading.plist"));
    EXPECT_EQ(cache().size(), 8u);
    // Number six is the first frame with both a column and a row above zero, so it depends on both
    // halves of the rectangle's origin being read.
    const engine::SpriteFrame* sixth = cache().getSpriteFrameByName("loading_6.gif");
    ASSERT_NE(sixth, nullptr);
    EXPECT_EQ(sixth->getRectInPixels(), Rect(10, 10, 10, 10));
    EXPECT_EQ(sixth->getOriginalSizeInPixels(), (Size{10, 10}));
    // A frame refers to the whole sheet's texture and selects its part by rectangle, hence 40 and
    // not 10.
    EXPECT_EQ(sixth->getTexture()->getPixelsWide(), 40);
    EXPECT_EQ(cache().getSpriteFrameByName("loading_9.gif"), nullptr);
    // A second load of the same sheet changes nothing.
    EXPECT_TRUE(cache().addSpriteFramesWithFile("animation/loading.plist"));
    EXPECT_EQ(cache().size(), 8u);
}

// Format 3 names its keys differently: textureRect, spriteOffset, textureRotated and
// spriteSourceSize. The numbers in the entry differ from one another so that a value read from the
// wrong key would show.
TEST_F(SpriteSheetTest, ReadsTheFormatThreeKeys)
{
    // This plist sits at the root while its picture is in animation/, so textureFileName carries
    // the directory as well.
    writeFile("sheet3.plist",
              plist(frameEntry("a.png",
                               "<key>textureRect</key><string>{{2,4},{6,8}}</string>"
                               "<key>spriteOffset</key><string>{1,-1}</string>"
                               "<key>textureRotated</key><true/>"
                               "<key>spriteSourceSize</key><string>{10,12}</string>"),
                    "<key>format</key><integer>3</integer><key>textureFileName</key><string>animation/"
                    "loading.png</string>"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("sheet3.plist"));
    const engine::SpriteFrame* a = cache().getSpriteFrameByName("a.png");
    ASSERT_NE(a, nullptr);
    // The rectangle is kept as written although the frame is rotated: 6 x 8 is not turned into 8 x
    // 6 at load.
    EXPECT_EQ(a->getRectInPixels(), Rect(2, 4, 6, 8));
    EXPECT_TRUE(a->isRotated());
    // The offset keeps its sign, so y is not flipped while loading.
    EXPECT_EQ(a->getOffsetInPixels(), (engine::Vec2{1, -1}));
    EXPECT_EQ(a->getOriginalSizeInPixels(), (Size{10, 12}));
}

TEST_F(SpriteSheetTest, SkipsMalformedFramesAndKeepsTheRest)
{
    // Three of the four entries are bad in different ways. One has letters for numbers, one ends
    // at x 45 and y 25 in a 40 x 20 picture, and one is a string where a dict belongs.
    writeFile("broken.plist",
              plist(format2Frame("good.png", "{{0,0},{10,10}}") + format2Frame("words.png", "{{a,b},{c,d}}") +
                        format2Frame("outside.png", "{{35,15},{10,10}}") +
                        "<key>notadict</key><string>x</string>",
                    kMetadata2 + std::string()));
    // The plist sits beside no loading.png: name the picture explicitly.
    test::LogCapture log;
    // The picture passed here takes precedence over the metadata's loading.png. The load still
    // succeeds, because bad frames cost only themselves and not the sheet.
    ASSERT_TRUE(cache().addSpriteFramesWithFile("broken.plist", "animation/loading.png"));
    EXPECT_NE(cache().getSpriteFrameByName("good.png"), nullptr);
    EXPECT_EQ(cache().getSpriteFrameByName("words.png"), nullptr);
    EXPECT_EQ(cache().getSpriteFrameByName("outside.png"), nullptr);
    // The skipped frames are reported as a count, which must include the entry that is not a dict.
    EXPECT_TRUE(log.contains("3 malformed frames"));
}

// One row for a sheet that has to be refused as a whole, unlike the sheet above that loses single
// frames.
struct BadSheet
{
    const char* why;
    const char* contents; // null: no file at all
};

// Inherits the spinner files too, but since nothing loads them the cache holds no frames when the
// bad sheet is tried.
class BadSheetTest : public SpriteSheetTest, public ::testing::WithParamInterface<BadSheet>
{
};

TEST_P(BadSheetTest, FailsWithALogLineAndLoadsNothing)
{
    const BadSheet c = GetParam();
    // With null contents bad.plist is never written, which is how the missing-file row differs
    // from one with unusable text.
    if (c.contents)
        writeFile("bad.plist", c.contents);
    test::LogCapture log;
    EXPECT_FALSE(cache().addSpriteFramesWithFile("bad.plist")) << c.why;
    // A refused sheet must leave nothing half loaded. This also needs the shared cache to have
    // been empty before the call.
    EXPECT_EQ(cache().size(), 0u);
    EXPECT_FALSE(log.lines().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sheets, BadSheetTest, ::testing::Values(
    BadSheet{"missing file",   nullptr},
    BadSheet{"not XML",        "{ \"frames\": [] }"},
    BadSheet{"no frames",      "<plist><dict><key>metadata</key><dict/></dict></plist>"},
    BadSheet{"missing picture","<plist><dict><key>frames</key><dict/><key>metadata</key><dict>"
                               "<key>textureFileName</key><string>nowhere.png</string></dict></dict></plist>"},
    BadSheet{"deep nesting",   "<plist><array><array><array><array><array><array><array><array><array><array>"
                               "<array><array><array><array><array><array><array><array><array><array><array>"
                               "<array><array><array><array><array><array><array><array><array><array><array>"
                               "<array><array></array></array></array></array></array></array></array></array>"
                               "</array></array></array></array></array></array></array></array></array></array>"
                               "</array></array></array></array></array></array></array></array></array></array>"
                               "</array></array></array></array></array></array></plist>"}));
// clang-format on

TEST_F(SpriteSheetTest, SpriteSizeFollowsItsPictureAndTheContentScaleFactor)
{
    ASSERT_TRUE(cache().addSpriteFramesWithFile("animation/loading.plist"));
    writePicture("wide.png", 64, 32, Color4B(0, 0, 0, 255));
    // Sizes in points are pixels divided by this factor, so a 10 x 10 frame measures 5 x 5 and the
    // 64 x 32 picture 32 x 16. The factor is set after the sheet was loaded, which shows that it
    // applies to frames already in the cache.
    engine::Director::getInstance()->setContentScaleFactor(2.f);
    auto* sprite = engine::Sprite::createWithSpriteFrameName("loading_1.gif");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), (Size{5, 5}));
    // Switching from a frame to a whole picture has to replace both the size and the reported
    // name; a leftover frame rectangle would keep the size at 5 x 5.
    sprite->setTexture("wide.png");
    EXPECT_EQ(sprite->getContentSize(), (Size{32, 16}));
    EXPECT_EQ(sprite->getPictureName(), "wide.png");
    // Going back to a frame must undo the full-picture size again, and the reported name becomes
    // the frame's and not the sheet's.
    sprite->setSpriteFrame(cache().getSpriteFrameByName("loading_3.gif"));
    EXPECT_EQ(sprite->getContentSize(), (Size{5, 5}));
    EXPECT_EQ(sprite->getPictureName(), "loading_3.gif");
}

TEST_F(SpriteSheetTest, BatchNodeKeepsTheSheetPictureLoaded)
{
    auto* batch = engine::SpriteBatchNode::create("animation/loading.png", 29);
    ASSERT_NE(batch, nullptr);
    // The new node belongs to the autorelease pool. Without this retain, clearing the pool on the
    // next line would destroy it.
    batch->retain();
    // Drops the pool's reference, leaving the one taken above as the node's last. The release
    // further down can then really destroy the node.
    engine::AutoreleasePool::current().clear();
    engine::textureCache().removeUnusedTextures();
    // The purge must spare the sheet's texture while the batch node lives. The exact count also
    // requires that no other texture is still in use.
    EXPECT_EQ(engine::textureCache().size(), 1u);
    // With the node gone nothing uses the texture, but it leaves the cache only at the next purge,
    // so the second removeUnusedTextures call is needed.
    batch->release();
    engine::textureCache().removeUnusedTextures();
    EXPECT_EQ(engine::textureCache().size(), 0u);
    EXPECT_EQ(engine::SpriteBatchNode::create("missing.png"), nullptr);
}

TEST_F(SpriteSheetTest, AnimationShowsEachFrameForItsDelayAndRepeatsFromTheFirst)
{
    ASSERT_TRUE(cache().addSpriteFramesWithFile("animation/loading.plist"));
    // Plain pointers that take no reference of their own; the frames come from the cache, so it
    // must not be emptied while the list is being filled and handed over.
    std::vector<engine::SpriteFrame*> frames;
    for (int i = 1; i <= 8; ++i)
        frames.push_back(cache().getSpriteFrameByName("loading_" + std::to_string(i) + ".gif"));
    auto* scene = engine::Scene::create();
    auto* sprite = engine::Sprite::createWithSpriteFrame(frames[0]);
    scene->addChild(sprite);
    m_host.runScene(scene);
    auto* animation = engine::Animation::createWithSpriteFrames(frames, 0.1f);
    // Eight frames of 0.1 s make one turn of 0.8 s.
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.8f);
    sprite->runAction(engine::RepeatForever::create(engine::Animate::create(animation)));

    // Sample the middle of every 0.1 s slot over two turns.
    std::vector<std::string> seen;
    // Moves to the middle of the first slot, so the samples fall at 0.05, 0.15 and so on up to
    // 1.55 s. Sampling on the slot borders would let rounding decide which frame is seen. The
    // ninth sample, at 0.85 s, lies in the second turn and must show loading_1 again.
    m_host.advance(0.05);
    for (int slot = 0; slot < 16; ++slot)
    {
        seen.push_back(sprite->getPictureName());
        m_host.advance(0.1);
    }
    std::vector<std::string> expected;
    for (int turn = 0; turn < 2; ++turn)
        for (int i = 1; i <= 8; ++i)
            expected.push_back("loading_" + std::to_string(i) + ".gif");
    EXPECT_EQ(seen, expected);
}

TEST_F(SpriteSheetTest, AnimateOnceEndsOnTheLastFrameOrRestoresTheOriginal)
{
    ASSERT_TRUE(cache().addSpriteFramesWithFile("animation/loading.plist"));
    // Neither animation contains loading_1, the frame both sprites start with, so a restored
    // original cannot be mistaken for an animation frame.
    std::vector<engine::SpriteFrame*> frames{cache().getSpriteFrameByName("loading_2.gif"),
                                             cache().getSpriteFrameByName("loading_3.gif")};
    auto* scene = engine::Scene::create();
    auto* kept = engine::Sprite::createWithSpriteFrameName("loading_1.gif");
    auto* restored = engine::Sprite::createWithSpriteFrameName("loading_1.gif");
    scene->addChild(kept);
    scene->addChild(restored);
    m_host.runScene(scene);
    // Two loops of two frames give four slots in 0.4 s: loading_2, loading_3, loading_2,
    // loading_3.
    kept->runAction(engine::Animate::create(engine::Animation::createWithSpriteFrames(frames, 0.1f, 2)));
    auto* restoring = engine::Animation::createWithSpriteFrames(frames, 0.1f);
    // This animation plays a single loop and is over after 0.2 s, when the sprite should return to
    // the frame it had before the action.
    restoring->setRestoreOriginalFrame(true);
    restored->runAction(engine::Animate::create(restoring));
    // At 0.25 s one sprite is in its third slot, 0.2 to 0.3 s, while the other has already
    // finished. One moment therefore checks both a running and an ended action.
    m_host.advance(0.25);
    EXPECT_EQ(kept->getPictureName(), "loading_2.gif"); // third slot of two loops
    EXPECT_EQ(restored->getPictureName(), "loading_1.gif");
    // The total is now 0.45 s, past the 0.4 s of both loops. The sprite must stay on the last
    // frame, and the ended action must be gone from it.
    m_host.advance(0.2);
    EXPECT_EQ(kept->getPictureName(), "loading_3.gif");
    EXPECT_EQ(kept->getNumberOfRunningActions(), 0u);
}

namespace
{

class SheetRenderTest : public SpriteSheetTest
{
protected:
    // Scene y grows upwards while pixel rows count from the top. For the 320 px high target, y 115
    // is row 319 - 115 = 204. The 319 ties this helper to that height.
    Color4B at(engine::SdlRenderer& r, float x, float y) { return r.readPixel(int(x), 319 - int(y)); }
};

} // namespace

TEST_F(SheetRenderTest, RotatedAndTrimmedFramesDrawUprightInTheirPlace)
{
    const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255), white(255, 255, 255, 255);
    // The picture 20 wide, 10 high (red top-left, green top-right, blue bottom-left, white
    // bottom-right) stored turned 90 degrees clockwise: 10 wide, 20 high in the sheet, so its top
    // row runs down the right-hand column: red over green on the right, blue over white on the left.
    writeQuadrantPicture("turned.png", 10, 20, blue, red, white, green);
    // The same picture trimmed to its top half (20 x 5), with its centre 2.5 px above the original's.
    writeQuadrantPicture("trimmed.png", 20, 5, red, green, red, green);
    // The rectangle states the upright size, 20 x 10, while the stored area is 10 wide and 20
    // high. The rotated flag is what reconciles the two, and the bounds check has to swap the
    // sides as well.
    writeFile(
        "parts.plist",
        plist(format2Frame("turned", "{{0,0},{20,10}}", true, "{0,0}", "{20,10}"),
              "<key>format</key><integer>2</integer><key>textureFileName</key><string>turned.png</string>"));
    // A 5 px high strip in a 10 px high original: raising its centre by 2.5 from the middle, 5,
    // puts it at 7.5, so it covers heights 5 to 10, the top half.
    writeFile(
        "trim.plist",
        plist(format2Frame("trimmed", "{{0,0},{20,5}}", false, "{0,2.5}", "{20,10}"),
              "<key>format</key><integer>2</integer><key>textureFileName</key><string>trimmed.png</string>"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("parts.plist"));
    ASSERT_TRUE(cache().addSpriteFramesWithFile("trim.plist"));

    auto renderer = engine::SdlRenderer::createOffscreen(480, 320);
    auto* root = engine::Node::create();
    auto* turned = engine::Sprite::createWithSpriteFrameName("turned");
    turned->setScale(4);
    turned->setPosition(100, 100); // covers x 60..140, y 80..120
    auto* trimmed = engine::Sprite::createWithSpriteFrameName("trimmed");
    trimmed->setScale(4);
    // The untrimmed box covers x 260..340 and y 80..120, and the strip fills y 100..120 of it.
    trimmed->setPosition(300, 100);
    root->addChild(turned);
    root->addChild(trimmed);
    // Both sprites report the size of the original picture, neither the turned storage nor the
    // trimmed strip, so layouts do not depend on how a sheet was packed.
    EXPECT_EQ(turned->getContentSize(), (Size{20, 10}));
    EXPECT_EQ(trimmed->getContentSize(), (Size{20, 10}));
    // The black background is what the empty half of the trimmed frame is compared with below.
    renderer->beginFrame(Color4B(0, 0, 0, 255));
    root->visit(*renderer, engine::Mat3::identity());

    // Allows a difference of up to 7 per colour channel, so small rounding in drawing does not
    // fail a test that is about placement.
    auto near = [](Color4B a, Color4B b)
    { return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8; };
    // The points lie 10 px in from the sides and 5 px from the top or bottom, well away from the
    // seams at x 100 and y 100, where scaling could blend two colours.
    EXPECT_TRUE(near(at(*renderer, 70, 115), red));
    EXPECT_TRUE(near(at(*renderer, 130, 115), green));
    EXPECT_TRUE(near(at(*renderer, 70, 85), blue));
    EXPECT_TRUE(near(at(*renderer, 130, 85), white));
    // The trimmed frame fills the top half of its 20 x 10 box and leaves the bottom half empty.
    EXPECT_TRUE(near(at(*renderer, 270, 115), red));
    EXPECT_TRUE(near(at(*renderer, 330, 115), green));
    EXPECT_TRUE(near(at(*renderer, 270, 85), Color4B(0, 0, 0, 255)));
}
