#include "TestPaths.h"
#include "engine/core/Director.h"
#include "engine/core/Screenshot.h"
#include "engine/render/PngWriter.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/ClippingRectangleNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"
#include "support/LogCapture.h"
#include "support/RecordingRenderer.h"
#include "support/ScreenShapes.h"
#include "support/TempDir.h"
#include "support/WidgetFixture.h"

#include <SDL_image.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using engine::Color4B;
using engine::Vec2;

namespace
{

const Color4B kRed(255, 0, 0, 255);
const Color4B kGreen(0, 255, 0, 255);
const Color4B kBlue(0, 0, 255, 255);
const Color4B kWhite(255, 255, 255, 255);
const Color4B kBlack(0, 0, 0, 255);

// Draws a tree into a 480 x 320 offscreen frame at one pixel per design point, so design (x, y) is
// pixel (x, 319 - y) counted from the top row.
class RenderTest : public WidgetTest
{
protected:
    RenderTest()
        : m_renderer(engine::SdlRenderer::createOffscreen(480, 320))
    {
        m_root = engine::Node::create();
        m_root->retain();
    }
    ~RenderTest() override { m_root->release(); }

    void render()
    {
        ASSERT_NE(m_renderer, nullptr);
        m_renderer->beginFrame(kBlack);
        m_root->visit(*m_renderer, engine::Mat3::identity());
    }
    // The colour at the centre of the design point (x, y).
    [[nodiscard]] Color4B at(float x, float y) const { return m_renderer->readPixel(int(x), 319 - int(y)); }

    std::unique_ptr<engine::SdlRenderer> m_renderer;
    engine::Node* m_root = nullptr;
};

::testing::AssertionResult near(Color4B actual, Color4B expected, int tolerance = 3)
{
    auto d = [](int a, int b) { return std::abs(a - b); };
    if (d(actual.r, expected.r) <= tolerance && d(actual.g, expected.g) <= tolerance &&
        d(actual.b, expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << int(actual.r) << "," << int(actual.g) << "," << int(actual.b) << ") expected ("
           << int(expected.r) << "," << int(expected.g) << "," << int(expected.b) << ")";
}

} // namespace

TEST_F(RenderTest, ColourLayerCoversExactlyItsRectangle)
{
    auto* layer = engine::LayerColor::create(kRed, 100, 50);
    layer->setPosition(40, 30);
    m_root->addChild(layer);
    render();
    EXPECT_TRUE(near(at(41, 31), kRed));
    EXPECT_TRUE(near(at(139, 79), kRed));
    EXPECT_TRUE(near(at(38, 31), kBlack));
    EXPECT_TRUE(near(at(141, 50), kBlack));
    EXPECT_TRUE(near(at(60, 81), kBlack));
}

struct AnchorCase
{
    Vec2 anchor;
    float left;   // where the picture's left edge lands, for a sprite at x = 100
    float bottom; // and its bottom edge, at y = 100
};

class SpriteAnchorTest : public RenderTest, public ::testing::WithParamInterface<AnchorCase>
{
};

TEST_P(SpriteAnchorTest, PictureLandsWhereTheAnchorPutsIt)
{
    const AnchorCase c = GetParam();
    // 40 x 20 pixels: red top-left, green top-right, blue bottom-left, white bottom-right.
    auto* sprite =
        engine::Sprite::create(writeQuadrantPicture("quad.png", 40, 20, kRed, kGreen, kBlue, kWhite));
    ASSERT_NE(sprite, nullptr);
    sprite->setAnchorPoint(c.anchor);
    sprite->setPosition(100, 100);
    m_root->addChild(sprite);
    render();
    EXPECT_TRUE(near(at(c.left + 5, c.bottom + 15), kRed));
    EXPECT_TRUE(near(at(c.left + 35, c.bottom + 15), kGreen));
    EXPECT_TRUE(near(at(c.left + 5, c.bottom + 5), kBlue));
    EXPECT_TRUE(near(at(c.left + 35, c.bottom + 5), kWhite));
    EXPECT_TRUE(near(at(c.left - 2, c.bottom + 5), kBlack));
    EXPECT_TRUE(near(at(c.left + 42, c.bottom + 5), kBlack));
    EXPECT_TRUE(near(at(c.left + 5, c.bottom + 22), kBlack));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Anchors, SpriteAnchorTest, ::testing::Values(
    AnchorCase{{0.5f, 0.5f}, 80, 90},   // the sprite's default: centred on its position
    AnchorCase{{0.f, 0.f},   100, 100}, // bottom-left corner on the position
    AnchorCase{{0.5f, 1.f},  80, 80},   // top-centre, as the question card hangs from its top
    AnchorCase{{1.f, 0.5f},  60, 90})); // right edge on the position, as right-aligned labels
// clang-format on

// SDL copies rectangles many times faster than it fills triangles: every quad that stays an upright
// rectangle goes that way (flipped, scaled, translucent or not), opaque ones without blending, and
// only turned quads are drawn as triangles.
TEST_F(RenderTest, UprightQuadsAreCopiedAsRectanglesAndOnlyTurnedOnesAsTriangles)
{
    const std::string quad = writeQuadrantPicture("quad.png", 40, 20, kRed, kGreen, kBlue, kWhite);
    struct Case
    {
        const char* what;
        std::function<engine::Node*()> make;
        int rectangles, triangles, unblended;
        Color4B topLeft; // at the picture's top-left quadrant, which lands at (85, 105)
    };
    const Case cases[] = {
        {"plain", [&] { return engine::Sprite::create(quad); }, 1, 0, 1, kRed},
        {"flipped across",
         [&]
         {
             auto* s = engine::Sprite::create(quad);
             s->setFlippedX(true);
             return s;
         },
         1,
         0,
         1,
         kGreen},
        {"flipped upside down",
         [&]
         {
             auto* s = engine::Sprite::create(quad);
             s->setFlippedY(true);
             return s;
         },
         1,
         0,
         1,
         kBlue},
        {"turned upside down",
         [&]
         {
             auto* s = engine::Sprite::create(quad);
             s->setRotation(180);
             return s;
         },
         1,
         0,
         1,
         kWhite},
        {"half transparent",
         [&]
         {
             auto* s = engine::Sprite::create(quad);
             s->setOpacity(128);
             return s;
         },
         1,
         0,
         0,
         Color4B(128, 0, 0, 255)},
        {"turned a little",
         [&]
         {
             auto* s = engine::Sprite::create(quad);
             s->setRotation(10);
             return s;
         },
         0,
         1,
         0,
         kRed},
        {"solid layer",
         [&]
         {
             auto* l = engine::LayerColor::create(kGreen, 40, 20);
             l->setPosition(80, 90);
             return l;
         },
         1,
         0,
         1,
         kGreen},
    };
    for (const Case& c : cases)
    {
        m_root->removeAllChildren();
        engine::Node* node = c.make();
        ASSERT_NE(node, nullptr) << c.what;
        if (dynamic_cast<engine::Sprite*>(node))
            node->setPosition(100, 100);
        m_root->addChild(node);
        render();
        const auto& stats = m_renderer->drawStats();
        EXPECT_EQ(stats.rectangleDraws, c.rectangles) << c.what;
        EXPECT_EQ(stats.geometryDraws, c.triangles) << c.what;
        EXPECT_EQ(stats.unblended, c.unblended) << c.what;
        EXPECT_TRUE(near(at(85, 105), c.topLeft)) << c.what;
        EXPECT_TRUE(near(at(78, 100), kBlack)) << c.what;
    }
}

// Drawing uploads a picture file; its decoded pixels go then, and a second renderer reads the file
// again.
TEST_F(RenderTest, APictureKeepsNoDecodedPixelsOnceUploaded)
{
    auto* sprite = engine::Sprite::create(writePicture("green.png", 20, 20, kGreen));
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(100, 100);
    m_root->addChild(sprite);
    render();
    EXPECT_TRUE(near(at(100, 100), kGreen));
    EXPECT_FALSE(sprite->getTexture()->hasLoadedPixels());
    auto other = engine::SdlRenderer::createOffscreen(480, 320);
    ASSERT_NE(other, nullptr);
    other->beginFrame(kBlack);
    m_root->visit(*other, engine::Mat3::identity());
    EXPECT_TRUE(near(other->readPixel(100, 219), kGreen));
    EXPECT_FALSE(sprite->getTexture()->hasLoadedPixels());
}

// Something wholly outside the frame, or shrunk to cover no pixel centre (a dialog scaled away), is
// not drawn, and its picture is not read at all.
TEST_F(RenderTest, APictureOutsideTheFrameIsNeverDecoded)
{
    auto* sprite = engine::Sprite::create(writePicture("far.png", 20, 20, kGreen));
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(600, 100);
    m_root->addChild(sprite);
    auto* shrunk = engine::Sprite::create(writePicture("shrunk.png", 20, 20, kGreen));
    ASSERT_NE(shrunk, nullptr);
    shrunk->setPosition(100.3f, 100.3f);
    shrunk->setScale(0.01f);
    m_root->addChild(shrunk);
    render();
    EXPECT_EQ(m_renderer->drawStats().culled, 2);
    EXPECT_EQ(sprite->getTexture()->upload().handle, nullptr);
    EXPECT_EQ(shrunk->getTexture()->upload().handle, nullptr);
}

TEST_F(RenderTest, ScaledSpriteCoversItsScaledSize)
{
    auto* sprite = engine::Sprite::create(writePicture("white.png", 20, 20, kWhite));
    sprite->setPosition(100, 100);
    sprite->setScale(1.5f);
    m_root->addChild(sprite);
    render();
    EXPECT_TRUE(near(at(86, 100), kWhite));
    EXPECT_TRUE(near(at(113, 113), kWhite));
    EXPECT_TRUE(near(at(84, 100), kBlack));
    EXPECT_TRUE(near(at(116, 100), kBlack));
}

// Scaled copies on the offscreen frame are blended by the engine, not by SDL: they must give the
// very pixels SDL's own scaled copy gives (the same texels, modulation and blend), for a picture
// with every kind of alpha, tinted, faded, shrunk and hanging off the frame's edge.
TEST_F(RenderTest, ScaledCopiesGiveThePixelsOfSdlsOwn)
{
    constexpr int kW = 40, kH = 20;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(picture, nullptr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            auto* p = static_cast<std::uint8_t*>(picture->pixels) + y * picture->pitch + 4 * x;
            p[0] = std::uint8_t(x * 6);
            p[1] = std::uint8_t(y * 12);
            p[2] = 200;
            p[3] = std::uint8_t(x < 4 ? 0 : x >= 36 ? 255 : (x * y * 7) % 256);
        }
    ASSERT_EQ(IMG_SavePNG(picture, m_assets.file("alpha.png").c_str()), 0);
    struct Case
    {
        const char* what;
        float scale;
        engine::Color3B tint;
        std::uint8_t opacity;
        SDL_Rect lands; // where the sprite lands in pixels
    };
    const Case cases[] = {
        {"enlarged", 2.5f, engine::Color3B{255, 255, 255}, 255, {100, 135, 100, 50}},
        {"tinted and faded", 2.5f, engine::Color3B{255, 128, 64}, 128, {100, 135, 100, 50}},
        {"shrunk", 0.6f, engine::Color3B{255, 255, 255}, 200, {138, 154, 24, 12}},
        {"off the left edge", 2.5f, engine::Color3B{200, 255, 90}, 255, {-40, 135, 100, 50}},
    };
    const Color4B behind(30, 90, 150, 255);
    for (const Case& c : cases)
    {
        m_root->removeAllChildren();
        m_root->addChild(engine::LayerColor::create(behind, 480, 320));
        auto* sprite = engine::Sprite::create("alpha.png");
        ASSERT_NE(sprite, nullptr);
        sprite->setScale(c.scale);
        sprite->setPosition(float(c.lands.x) + float(c.lands.w) / 2,
                            320.f - float(c.lands.y) - float(c.lands.h) / 2);
        sprite->setColor(c.tint);
        sprite->setOpacity(c.opacity);
        m_root->addChild(sprite);
        render();

        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 480, 320, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(frame);
        SDL_Texture* texture = SDL_CreateTextureFromSurface(sdl, picture);
        SDL_SetRenderDrawColor(sdl, behind.r, behind.g, behind.b, 255);
        SDL_RenderClear(sdl);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureColorMod(texture, c.tint.r, c.tint.g, c.tint.b);
        SDL_SetTextureAlphaMod(texture, c.opacity);
        const SDL_Rect all{0, 0, kW, kH};
        SDL_RenderCopy(sdl, texture, &all, &c.lands);
        int differing = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 480; ++x)
            {
                const std::uint32_t want =
                    static_cast<const std::uint32_t*>(frame->pixels)[y * frame->pitch / 4 + x];
                const Color4B got = m_renderer->readPixel(x, y);
                differing += (got.r != ((want >> 16) & 0xff) || got.g != ((want >> 8) & 0xff) ||
                              got.b != (want & 0xff));
            }
        EXPECT_EQ(differing, 0) << c.what;
        EXPECT_GE(m_renderer->drawStats().rectangleDraws, 2) << c.what;
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(frame);
    }
    SDL_FreeSurface(picture);
}

// A turned picture on the offscreen frame is filled by the engine, not by SDL's triangles: inside
// each quarter of the picture it gives SDL's pixels exactly (the same texel and blend), and only
// pixels along its edges and the quarters' borders may differ.
TEST_F(RenderTest, ATurnedPictureIsFilledAsSdlFillsItsTriangles)
{
    const std::string quad = writeQuadrantPicture("turned.png", 40, 20, kRed, kGreen, kBlue, kWhite);
    const Color4B behind(30, 90, 150, 255);
    for (const float turn : {30.f, 135.f, 260.f})
    {
        m_root->removeAllChildren();
        m_root->addChild(engine::LayerColor::create(behind, 480, 320));
        auto* sprite = engine::Sprite::create(quad);
        ASSERT_NE(sprite, nullptr);
        sprite->setScale(3.f);
        sprite->setPosition(240, 160);
        sprite->setRotation(turn);
        sprite->setColor(engine::Color3B{255, 200, 120});
        sprite->setOpacity(200);
        m_root->addChild(sprite);
        render();
        EXPECT_EQ(m_renderer->drawStats().geometryDraws, 1) << turn;

        const engine::Mat3 toWorld = sprite->getNodeToWorldTransform();
        const auto pixel = [&](float x, float y)
        {
            const Vec2 p = toWorld.apply(Vec2{x, y});
            return SDL_FPoint{p.x, 320.f - p.y};
        };
        const SDL_Color tint{255, 200, 120, 200};
        const SDL_Vertex corners[4] = {{pixel(0, 0), tint, {0, 1}},
                                       {pixel(40, 0), tint, {1, 1}},
                                       {pixel(0, 20), tint, {0, 0}},
                                       {pixel(40, 20), tint, {1, 0}}};
        const int order[6] = {0, 1, 3, 0, 3, 2};
        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 480, 320, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(frame);
        SDL_Surface* picture = IMG_Load(m_assets.file(quad).c_str());
        SDL_Texture* texture = SDL_CreateTextureFromSurface(sdl, picture);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(sdl, behind.r, behind.g, behind.b, 255);
        SDL_RenderClear(sdl);
        SDL_RenderGeometry(sdl, texture, corners, 4, order, 6);
        const auto sdlPixel = [&](int x, int y)
        {
            const std::uint32_t p =
                static_cast<const std::uint32_t*>(frame->pixels)[y * frame->pitch / 4 + x];
            return Color4B(std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255);
        };
        for (const Vec2 inside : {Vec2{10, 15}, Vec2{30, 15}, Vec2{10, 5}, Vec2{30, 5}})
        {
            const SDL_FPoint p = pixel(inside.x, inside.y);
            const Color4B got = m_renderer->readPixel(int(p.x), int(p.y)),
                          want = sdlPixel(int(p.x), int(p.y));
            EXPECT_TRUE(near(got, want, 0)) << turn << " at " << inside.x << "," << inside.y;
        }
        int differing = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 480; ++x)
            {
                const Color4B got = m_renderer->readPixel(x, y), want = sdlPixel(x, y);
                differing += (got.r != want.r || got.g != want.g || got.b != want.b) ? 1 : 0;
            }
        // The picture covers 120 x 60 pixels; its outline and inner borders run about 540 pixels,
        // where the two fills may round a pixel centre either way.
        EXPECT_LT(differing, 720) << turn;
        SDL_DestroyTexture(texture);
        SDL_FreeSurface(picture);
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(frame);
    }
}

// A turned translucent round picture (a glow) is filled only inside its visible circle, and nothing
// of the circle is lost: at every angle each texel of its rim shows where it lands.
TEST_F(RenderTest, ATurnedRoundPictureKeepsItsRimAtEveryAngle)
{
    constexpr int kSide = 60;
    constexpr double kRadius = 25;
    std::vector<std::uint8_t> disc(std::size_t(kSide) * kSide * 4, 0);
    std::vector<Vec2> rim; // texel centres, x right and y up from the picture's bottom left
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const double r = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
            if (r > kRadius)
                continue;
            std::uint8_t* p = &disc[(std::size_t(y) * kSide + std::size_t(x)) * 4];
            p[0] = 250, p[1] = std::uint8_t(3 * x), p[2] = 90, p[3] = 160;
            if (r > kRadius - 1)
                rim.push_back(Vec2{x + 0.5f, kSide - (y + 0.5f)});
        }
    const std::string path = m_data.file("round.png");
    std::string error;
    ASSERT_TRUE(engine::writeRgbaPng(path, disc.data(), kSide, kSide, kSide * 4, error)) << error;
    for (const float turn : {10.f, 45.f, 77.f, 200.f})
    {
        m_root->removeAllChildren();
        auto* glow = engine::Sprite::create(path);
        glow->setScale(3.f);
        glow->setOpacity(170);
        glow->setPosition(240, 160);
        glow->setRotation(turn);
        m_root->addChild(glow);
        render();
        ASSERT_EQ(m_renderer->drawStats().geometryDraws, 1) << turn;
        const engine::Mat3 toWorld = glow->getNodeToWorldTransform();
        int dark = 0;
        for (const Vec2 texel : rim)
        {
            const Vec2 p = toWorld.apply(texel);
            dark += m_renderer->readPixel(int(p.x), int(320.f - p.y)).r == 0 ? 1 : 0;
        }
        EXPECT_EQ(dark, 0) << turn << ": of " << rim.size() << " rim texels";
    }
}

// A window with no graphics card behind it (SDL's dummy video here) is drawn as the offscreen frame
// and copied once: the same pixels as a screenshot, not SDL's smoothed scaling and triangle fills.
// A resized window gets a frame of its new size, its pictures uploaded again.
TEST_F(RenderTest, AWindowWithoutAGraphicsCardShowsTheOffscreenFramesPixels)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("frame", 0, 0, 480, 320, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    auto windowed = engine::SdlRenderer::createForWindow(window);
    ASSERT_NE(windowed, nullptr);
    EXPECT_TRUE(windowed->drawsOwnPixels());

    const std::string quad = writeQuadrantPicture("window.png", 40, 20, kRed, kGreen, kBlue, kWhite);
    m_root->addChild(engine::LayerColor::create(Color4B(30, 90, 150, 255), 480, 320));
    auto* scaled = engine::Sprite::create(quad);
    scaled->setScale(2.5f);
    scaled->setOpacity(180);
    scaled->setPosition(120, 200);
    m_root->addChild(scaled);
    auto* turned = engine::Sprite::create(quad);
    turned->setScale(3.f);
    turned->setRotation(30.f);
    turned->setPosition(330, 120);
    m_root->addChild(turned);
    // The window's frame against an offscreen frame of its size with the same tree; -1 when the
    // window does not show a frame of that size.
    const auto windowDiffers = [&](int w, int h)
    {
        auto offscreen = engine::SdlRenderer::createOffscreen(w, h);
        offscreen->beginFrame(kBlack);
        m_root->visit(*offscreen, engine::Mat3::identity());
        windowed->beginFrame(kBlack);
        m_root->visit(*windowed, engine::Mat3::identity());
        windowed->present();
        SDL_Surface* shown = SDL_GetWindowSurface(window);
        if (!shown || shown->w != w || shown->h != h)
            return -1;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_ARGB8888, 0);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const std::uint32_t p =
                    static_cast<const std::uint32_t*>(rgba->pixels)[y * rgba->pitch / 4 + x];
                const Color4B want = offscreen->readPixel(x, y);
                differing += (std::uint8_t(p >> 16) != want.r || std::uint8_t(p >> 8) != want.g ||
                              std::uint8_t(p) != want.b);
            }
        SDL_FreeSurface(rgba);
        return differing;
    };
    EXPECT_EQ(windowDiffers(480, 320), 0);
    EXPECT_EQ(windowed->drawStats().geometryDraws, 1);

    SDL_SetWindowSize(window, 400, 300);
    EXPECT_EQ(windowed->getOutputWidth(), 400);
    EXPECT_EQ(windowed->getOutputHeight(), 300);
    EXPECT_EQ(windowDiffers(400, 300), 0);

    windowed.reset();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A frame redrawn only where it changed (a sprite moved and turned, a label's text replaced by one
// of the same size, under a clip) ends with the pixels of the same frame drawn whole.
TEST_F(RenderTest, AFrameRedrawnWhereItChangedEndsAsTheWholeFrameWould)
{
    const std::string quad = writeQuadrantPicture("part.png", 40, 20, kRed, kGreen, kBlue, kWhite);
    auto* scene = engine::Scene::create();
    m_host.runScene(scene);
    scene->addChild(engine::LayerColor::create(Color4B(30, 90, 150, 255), 480, 320));
    auto* moving = engine::Sprite::create(quad);
    moving->setPosition(100, 100);
    moving->setOpacity(200);
    scene->addChild(moving);
    auto* clip = engine::ClippingRectangleNode::create(engine::Rect(250, 150, 120, 80));
    scene->addChild(clip);
    auto* turning = engine::Sprite::create(quad);
    turning->setScale(3.f);
    turning->setPosition(300, 180);
    clip->addChild(turning);
    auto* score = engine::Label::createWithTTF("12", kTestFont, 30);
    score->setPosition(400, 60);
    scene->addChild(score);
    auto* still = engine::Sprite::create(quad);
    still->setPosition(30, 290);
    scene->addChild(still);

    engine::Director& director = *engine::Director::getInstance();
    director.setRenderer(m_renderer.get());
    ASSERT_TRUE(director.frameChanged());
    m_renderer->beginFrame(kBlack);
    director.drawScene();

    moving->setPosition(140, 110);
    turning->setRotation(20.f);
    score->setString("13");
    ASSERT_TRUE(director.frameChanged());
    ASSERT_TRUE(director.changedArea().has_value());
    m_renderer->beginFrame(kBlack, *director.changedArea());
    director.drawScene();
    director.setRenderer(nullptr);
    EXPECT_GT(m_renderer->drawStats().culled, 0) << "the unchanged corners are left as they were";

    auto whole = engine::SdlRenderer::createOffscreen(480, 320);
    whole->beginFrame(kBlack);
    scene->visit(*whole, engine::Mat3::identity());
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x)
        {
            const Color4B a = m_renderer->readPixel(x, y), b = whole->readPixel(x, y);
            differing += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
}

// A turning round picture (a glow, a spinner) changes only the pixels of its circle, whatever its
// angle: a step redraws that circle's box, not the turned square's, and ends as the whole frame.
TEST_F(RenderTest, ATurningRoundPictureRedrawsOnlyItsCirclesBox)
{
    constexpr int kSide = 60, kRadius = 25;
    std::vector<std::uint8_t> disc(std::size_t(kSide) * kSide * 4, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) <= kRadius)
            {
                std::uint8_t* p = &disc[(std::size_t(y) * kSide + std::size_t(x)) * 4];
                p[0] = 250, p[1] = std::uint8_t(4 * x), p[2] = 10, p[3] = 180;
            }
    const std::string path = m_data.file("disc.png");
    std::string error;
    ASSERT_TRUE(engine::writeRgbaPng(path, disc.data(), kSide, kSide, kSide * 4, error)) << error;
    auto* scene = engine::Scene::create();
    m_host.runScene(scene);
    scene->addChild(engine::LayerColor::create(Color4B(30, 90, 150, 255), 480, 320));
    auto* glow = engine::Sprite::create(path);
    glow->setPosition(240, 160);
    glow->setRotation(40.f);
    scene->addChild(glow);

    engine::Director& director = *engine::Director::getInstance();
    director.setRenderer(m_renderer.get());
    ASSERT_TRUE(director.frameChanged());
    m_renderer->beginFrame(kBlack);
    director.drawScene();
    // The first turned draw measures the picture's circle: the step after it knows both areas.
    glow->setRotation(42.f);
    ASSERT_TRUE(director.frameChanged());
    m_renderer->beginFrame(kBlack, *director.changedArea());
    director.drawScene();
    glow->setRotation(45.f);
    ASSERT_TRUE(director.frameChanged());
    ASSERT_TRUE(director.changedArea().has_value());
    const engine::Rect area = *director.changedArea();
    // The turned square's box is 2 x 42.4 points wide; the circle's, widened by a texel and a
    // pixel, about 2 x 27.5.
    EXPECT_LE(area.size.width, 2 * (kRadius + 3.f));
    EXPECT_LE(area.size.height, 2 * (kRadius + 3.f));
    EXPECT_TRUE(area.containsPoint({240 - kRadius, 160 - kRadius}) &&
                area.containsPoint({240 + kRadius, 160 + kRadius}));
    m_renderer->beginFrame(kBlack, area);
    director.drawScene();
    director.setRenderer(nullptr);

    auto whole = engine::SdlRenderer::createOffscreen(480, 320);
    whole->beginFrame(kBlack);
    scene->visit(*whole, engine::Mat3::identity());
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x)
        {
            const Color4B a = m_renderer->readPixel(x, y), b = whole->readPixel(x, y);
            differing += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
}

// A glow turning over a still background, under a picture that stays on top: each step puts the
// background back as it was kept, leaves out the glow where the picture on it hides it, and draws
// the rest of the glow and what lies on it; every step ends as the whole frame at that angle, pixel
// for pixel. A step where more changed (the background or the picture on top moved) draws all of
// its area again, and the step after it keeps what it needs anew.
TEST_F(RenderTest, AStepOverKeptLayersEndsAsTheWholeFrameAtEveryAngle)
{
    constexpr int kSide = 60;
    constexpr double kPi = 3.14159265358979323846;
    std::vector<std::uint8_t> rays(std::size_t(kSide) * kSide * 4, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const double dx = x + 0.5 - kSide / 2.0, dy = y + 0.5 - kSide / 2.0, r = std::hypot(dx, dy);
            if (r > 28)
                continue;
            std::uint8_t* p = &rays[(std::size_t(y) * kSide + std::size_t(x)) * 4];
            const bool ray = std::fmod(std::atan2(dy, dx) + 4 * kPi, kPi / 4) < kPi / 8;
            p[0] = 250, p[1] = std::uint8_t(200 - 3 * r), p[2] = std::uint8_t(4 * x);
            p[3] = ray ? std::uint8_t(255 - 8 * r) : std::uint8_t(x % 3 == 0 ? 0 : 60);
        }
    const std::string path = m_data.file("rays.png");
    std::string error;
    ASSERT_TRUE(engine::writeRgbaPng(path, rays.data(), kSide, kSide, kSide * 4, error)) << error;
    const std::string quad = writeQuadrantPicture("under.png", 40, 20, kRed, kGreen, kBlue, kWhite);

    auto* scene = engine::Scene::create();
    m_host.runScene(scene);
    scene->addChild(engine::LayerColor::create(Color4B(30, 90, 150, 255), 480, 320));
    auto* under = engine::Sprite::create(quad);
    under->setScale(4.f, 5.f);
    under->setOpacity(230);
    under->setPosition(230, 150);
    scene->addChild(under);
    auto* glow = engine::Sprite::create(path);
    glow->setScale(2.5f);
    glow->setOpacity(170);
    glow->setPosition(240, 160);
    scene->addChild(glow);
    auto* over = engine::Sprite::create(quad);
    over->setScale(2.5f);
    over->setPosition(250, 150);
    scene->addChild(over);

    engine::Director& director = *engine::Director::getInstance();
    director.setRenderer(m_renderer.get());
    ASSERT_TRUE(director.frameChanged());
    m_renderer->beginFrame(kBlack);
    director.drawScene();
    struct Step
    {
        float angle;
        float underX; // where the layer below the glow is
        float overX;  // and the one on it
        bool putBack; // the layers below are put back rather than drawn
        bool covered; // the glow is left out under the one on it
    };
    // The first step keeps what the next ones put back. A moved layer below is drawn again, and the
    // step after it keeps the layers as they now are.
    const Step steps[] = {{0.8f, 230, 250, false, false},
                          {1.6f, 230, 250, true, true},
                          {2.4f, 230, 250, true, true},
                          {37.f, 230, 250, true, true},
                          {37.8f, 233, 250, false, false},
                          {38.6f, 233, 250, false, false},
                          {39.4f, 233, 250, true, true},
                          {40.2f, 233, 256, true, false},
                          {41.f, 233, 256, true, false},
                          {41.8f, 233, 256, true, true},
                          {200.f, 233, 256, true, true}};
    for (const Step& step : steps)
    {
        glow->setRotation(step.angle);
        under->setPositionX(step.underX);
        over->setPositionX(step.overX);
        ASSERT_TRUE(director.frameChanged()) << step.angle;
        ASSERT_TRUE(director.changedArea().has_value()) << step.angle;
        m_renderer->beginFrame(kBlack, *director.changedArea(), director.unchangedLayers());
        // Every other step looks ahead for pictures to decode first, as a first frame does: that
        // walk draws nothing, so the step keeps, puts back and covers exactly as without it.
        if ((&step - steps) % 2 == 1)
            engine::decodePicturesAhead(*m_renderer);
        director.drawScene();
        EXPECT_EQ(m_renderer->drawStats().putBack > 0, step.putBack) << step.angle;
        EXPECT_EQ(m_renderer->drawStats().underCovers, step.covered ? 1 : 0) << step.angle;

        auto whole = engine::SdlRenderer::createOffscreen(480, 320);
        whole->beginFrame(kBlack);
        scene->visit(*whole, engine::Mat3::identity());
        int differing = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 480; ++x)
            {
                const Color4B a = m_renderer->readPixel(x, y), b = whole->readPixel(x, y);
                differing += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << step.angle;
    }
    director.setRenderer(nullptr);
}

TEST_F(RenderTest, HalfOpacityBlendsWithWhatIsBehind)
{
    auto* back = engine::LayerColor::create(kBlue, 480, 320);
    m_root->addChild(back);
    auto* sprite = engine::Sprite::create(writePicture("white.png", 40, 40, kWhite));
    sprite->setPosition(100, 100);
    sprite->setOpacity(128);
    m_root->addChild(sprite);
    render();
    EXPECT_TRUE(near(at(100, 100), Color4B(128, 128, 255, 255), 4));
    EXPECT_TRUE(near(at(200, 200), kBlue));
}

TEST_F(RenderTest, OpacityCascadesFromALayerToItsSprites)
{
    auto* layer = engine::Layer::create();
    layer->setOpacity(128);
    m_root->addChild(layer);
    auto* sprite = engine::Sprite::create(writePicture("white.png", 40, 40, kWhite));
    sprite->setPosition(100, 100);
    layer->addChild(sprite);
    layer->updateDisplayedOpacity(255);
    render();
    EXPECT_TRUE(near(at(100, 100), Color4B(128, 128, 128, 255), 4));
}

TEST_F(RenderTest, ClipRectangleCutsChildrenOffOutsideIt)
{
    auto* clip = engine::ClippingRectangleNode::create(engine::Rect(10, 10, 50, 40));
    clip->setPosition(100, 100);
    m_root->addChild(clip);
    clip->addChild(engine::LayerColor::create(kRed, 200, 200));
    render();
    EXPECT_TRUE(near(at(111, 111), kRed));
    EXPECT_TRUE(near(at(158, 148), kRed));
    EXPECT_TRUE(near(at(108, 120), kBlack)); // left of the clip
    EXPECT_TRUE(near(at(162, 120), kBlack)); // right
    EXPECT_TRUE(near(at(120, 152), kBlack)); // above
    EXPECT_TRUE(near(at(120, 105), kBlack)); // below, though the layer starts at 100
}

TEST_F(RenderTest, NestedClipsIntersect)
{
    auto* outer = engine::ClippingRectangleNode::create(engine::Rect(0, 0, 100, 100));
    auto* inner = engine::ClippingRectangleNode::create(engine::Rect(50, 50, 100, 100));
    m_root->addChild(outer);
    outer->addChild(inner);
    inner->addChild(engine::LayerColor::create(kRed, 480, 320));
    render();
    EXPECT_TRUE(near(at(75, 75), kRed));
    EXPECT_TRUE(near(at(25, 75), kBlack));
    EXPECT_TRUE(near(at(125, 75), kBlack));
    // After the clipping node, drawing is unclipped again.
    auto* after = engine::LayerColor::create(kGreen, 20, 20);
    after->setPosition(300, 300);
    m_root->addChild(after);
    render();
    EXPECT_TRUE(near(at(310, 310), kGreen));
}

struct RadialCase
{
    float percentage;
    bool topRight, bottomRight, bottomLeft, topLeft;
};

class RadialFillTest : public RenderTest, public ::testing::WithParamInterface<RadialCase>
{
};

TEST_P(RadialFillTest, FillsClockwiseFromTwelveOClock)
{
    const RadialCase c = GetParam();
    auto* timer =
        engine::ProgressTimer::create(engine::Sprite::create(writePicture("disc.png", 100, 100, kWhite)));
    ASSERT_NE(timer, nullptr);
    timer->setType(engine::ProgressTimer::Type::RADIAL);
    timer->setPercentage(c.percentage);
    timer->setPosition(240, 160);
    m_root->addChild(timer);
    render();
    auto expect = [](bool filled) { return filled ? kWhite : kBlack; };
    EXPECT_TRUE(near(at(280, 200), expect(c.topRight)));
    EXPECT_TRUE(near(at(280, 120), expect(c.bottomRight)));
    EXPECT_TRUE(near(at(200, 120), expect(c.bottomLeft)));
    EXPECT_TRUE(near(at(200, 200), expect(c.topLeft)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Quarters, RadialFillTest, ::testing::Values(
    RadialCase{0,   false, false, false, false},
    RadialCase{25,  true,  false, false, false}, // the top-right quarter only
    RadialCase{50,  true,  true,  false, false},
    RadialCase{75,  true,  true,  true,  false},
    RadialCase{100, true,  true,  true,  true}));
// clang-format on

TEST_F(RenderTest, PartialRadialFillStopsAtItsAngle)
{
    auto* timer =
        engine::ProgressTimer::create(engine::Sprite::create(writePicture("disc.png", 100, 100, kWhite)));
    timer->setPercentage(12.5f); // up to half past one: the wedge between twelve and the top-right corner
    timer->setPosition(240, 160);
    m_root->addChild(timer);
    render();
    EXPECT_TRUE(near(at(250, 205), kWhite)); // just right of twelve o'clock
    EXPECT_TRUE(near(at(285, 180), kBlack)); // below the diagonal to the corner
    EXPECT_TRUE(near(at(230, 205), kBlack)); // left of twelve
}

TEST_F(RenderTest, LabelDrawsItsTextOnceAndKeepsTheTexture)
{
    auto* label = engine::Label::createWithTTF("HHHH", kTestFont, 40);
    label->setPosition(240, 160);
    m_root->addChild(label);
    render();
    render();
    EXPECT_EQ(label->getRasterCount(), 1);
    // Some white ink inside the box and none outside it.
    const engine::Size s = label->getContentSize();
    int ink = 0;
    for (float x = 240 - s.width / 2; x < 240 + s.width / 2; x += 1)
        if (at(x, 160).r > 200)
            ++ink;
    EXPECT_GT(ink, 8);
    EXPECT_TRUE(near(at(240 - s.width / 2 - 5, 160), kBlack));

    label->setString("H");
    render();
    EXPECT_EQ(label->getRasterCount(), 2);
    label->setTextColor(kRed); // colour is applied when drawing; no new raster
    render();
    EXPECT_EQ(label->getRasterCount(), 2);
}

TEST_F(RenderTest, LabelShadowIsDrawnBehindTheTextAtItsOffsetInItsColour)
{
    auto* label = engine::Label::createWithTTF("HHHH", kTestFont, 40);
    label->setPosition(240, 160);
    m_root->addChild(label);
    // Mean place of the pixels that look white (the text) and red (the shadow).
    struct Ink
    {
        int count = 0;
        float x = 0.f, y = 0.f;
    };
    const auto measure = [&](bool (*wanted)(Color4B))
    {
        Ink ink;
        for (int y = 100; y < 220; ++y)
            for (int x = 120; x < 360; ++x)
                if (wanted(at(float(x), float(y))))
                {
                    ++ink.count;
                    ink.x += float(x);
                    ink.y += float(y);
                }
        if (ink.count)
        {
            ink.x /= float(ink.count);
            ink.y /= float(ink.count);
        }
        return ink;
    };
    const auto isRed = [](Color4B c) { return c.r > 150 && c.g < 60 && c.b < 60; };
    const auto isWhite = [](Color4B c) { return c.r > 200 && c.g > 200 && c.b > 200; };

    render();
    EXPECT_EQ(measure(isRed).count, 0);
    const Ink plain = measure(isWhite);

    label->enableShadow(kRed, {3.f, -3.f}, 0);
    render();
    const Ink shadow = measure(isRed), text = measure(isWhite);
    ASSERT_GT(shadow.count, 20);
    EXPECT_NEAR(shadow.x - text.x, 3.f, 1.5f);  // right of the text...
    EXPECT_NEAR(shadow.y - text.y, -3.f, 1.5f); // ...and below it, in design points (y up)
    EXPECT_NEAR(text.x, plain.x, 1.f);          // the text itself stays in place, on top
    EXPECT_GT(text.count, plain.count / 2);

    // A blurred shadow spreads its ink a little wider, and fainter; a disabled one is gone.
    label->enableShadow(Color4B(255, 0, 0, 255), {3.f, -3.f}, 200);
    render();
    const auto isTinted = [](Color4B c) { return c.r > 20 && c.g < 60 && c.b < 60; };
    const int blurredSpread = measure(isTinted).count;
    label->enableShadow(Color4B(255, 0, 0, 255), {3.f, -3.f}, 0);
    render();
    EXPECT_GT(blurredSpread, measure(isTinted).count);
    label->disableEffect();
    render();
    EXPECT_EQ(measure(isRed).count, 0);
}

// Small text is set at the pixel size it is seen at: rounded up to the next half pixel per point,
// 7-point text at 2.8 was set at 21 pixels and scaled down, which blurred its strokes into other
// letters. A zoom follows only large changes while it runs, and the exact size once it stops.
TEST_F(RenderTest, LabelRasterisesAtTheExactDensityOnceItHoldsStill)
{
    auto* label = engine::Label::createWithTTF("each does", kTestFont, 7);
    label->setPosition(240, 160);
    m_root->addChild(label);
    // One frame, in which the scene is walked twice as the Director does (it looks, then draws).
    const auto drawAt = [&](float scale)
    {
        m_renderer->setProjection(scale, 0.f, 0.f);
        m_renderer->beginFrame(kBlack);
        m_root->visit(*m_renderer, engine::Mat3::identity());
        m_root->visit(*m_renderer, engine::Mat3::identity());
        engine::Director::getInstance()->endFrame();
    };
    drawAt(2.8f);
    drawAt(2.8f);
    EXPECT_FLOAT_EQ(label->getRasterDensity(), 2.8f);
    EXPECT_EQ(label->getRasterCount(), 1);
    drawAt(2.9f); // the first frame of a change: kept
    EXPECT_EQ(label->getRasterCount(), 1);
    drawAt(2.95f);
    EXPECT_EQ(label->getRasterCount(), 1);
    drawAt(2.95f); // held still
    EXPECT_EQ(label->getRasterCount(), 2);
    EXPECT_FLOAT_EQ(label->getRasterDensity(), 2.95f);
    drawAt(2.96f);
    drawAt(2.96f); // within a hair of the texture: kept
    EXPECT_EQ(label->getRasterCount(), 2);
}

// Text is rasterised for the pixels it covers: drawn three times larger it is set again at three
// times the size, so its edges stay as sharp as at one pixel per point instead of growing blurred
// or blocky.
TEST_F(RenderTest, LabelRasterisesAtThePixelDensityItIsDrawnAt)
{
    auto* label = engine::Label::createWithTTF("IIII", kTestFont, 40);
    label->setPosition(240, 160);
    m_root->addChild(label);
    // Pixels between ink and background along the middle row of the text, per stem edge.
    const auto softPixelsPerEdge = [&](engine::SdlRenderer& renderer, float scale)
    {
        renderer.setProjection(scale, 0.f, 0.f);
        renderer.beginFrame(kBlack);
        m_root->visit(renderer, engine::Mat3::identity());
        const int row = renderer.getOutputHeight() - int(160 * scale);
        int soft = 0, edges = 0;
        bool inInk = false;
        for (int x = 0; x < renderer.getOutputWidth(); ++x)
        {
            const int r = renderer.readPixel(x, row).r;
            if (r > 40 && r < 215)
                ++soft;
            if ((r >= 128) != inInk)
            {
                inInk = !inInk;
                ++edges;
            }
        }
        return std::pair{soft, edges};
    };
    const auto [softAtOne, edgesAtOne] = softPixelsPerEdge(*m_renderer, 1.f);
    EXPECT_EQ(label->getRasterCount(), 1);
    auto large = engine::SdlRenderer::createOffscreen(1440, 960);
    ASSERT_NE(large, nullptr);
    const auto [softAtThree, edgesAtThree] = softPixelsPerEdge(*large, 3.f);
    EXPECT_EQ(label->getRasterCount(), 2);
    ASSERT_EQ(edgesAtOne, 8);
    ASSERT_EQ(edgesAtThree, 8);
    // Scaled up from one pixel per point every soft edge pixel would become three.
    EXPECT_LE(softAtThree, softAtOne + 8) << softAtOne << " soft pixels at 1x, " << softAtThree << " at 3x";
}

// A screen's density is rarely a whole multiple of the font size: 7-point text on a 4:3 frame (2.4
// pixels per point, rasterised at 2.5) is set at 18 pixels, not 17.5, so it came out 3 % wider
// than its laid-out box and its last letters were cut off ("LOGIN WITH FACEBOO").
TEST_F(RenderTest, LabelShowsItsLastLetterWhateverTheFontSizeTimesTheDensity)
{
    const std::string text(36, 'H');
    const auto stemEdges = [&](float fontSize, float scale)
    {
        m_root->removeAllChildren();
        auto* label = engine::Label::createWithTTF(text, kTestFont, fontSize);
        label->setAnchorPoint({0.f, 0.5f});
        label->setPosition(10, 160);
        m_root->addChild(label);
        auto renderer = engine::SdlRenderer::createOffscreen(int(480 * scale), int(320 * scale));
        renderer->setProjection(scale, 0.f, 0.f);
        renderer->beginFrame(kBlack);
        m_root->visit(*renderer, engine::Mat3::identity());
        // The most edges on any row through the letters: a row through the stems, not the bars.
        int most = 0;
        for (float y = 160 - fontSize / 2; y <= 160 + fontSize / 2; y += 0.25f)
        {
            const int row = renderer->getOutputHeight() - int(std::lround(y * scale));
            int edges = 0;
            bool inInk = false;
            for (int x = 0; x < renderer->getOutputWidth(); ++x)
                if ((renderer->readPixel(x, row).r >= 110) != inInk)
                {
                    inInk = !inInk;
                    ++edges;
                }
            most = std::max(most, edges);
        }
        return most;
    };
    for (const auto& [fontSize, scale] : {std::pair{7.f, 2.4f}, {9.f, 2.4f}, {6.f, 4.875f}, {7.f, 2.f}})
        EXPECT_EQ(stemEdges(fontSize, scale), 4 * int(text.size()))
            << fontSize << " pt at " << scale << " px/pt";
}

TEST_F(RenderTest, OrbitTurnedSpriteIsDrawnNarrower)
{
    auto* sprite = engine::Sprite::create(writePicture("white.png", 100, 60, kWhite));
    sprite->setPosition(240, 160);
    m_root->addChild(sprite);
    render();
    EXPECT_TRUE(near(at(285, 160), kWhite));
    sprite->setOrbitRotation(70, 0);
    render();
    EXPECT_TRUE(near(at(240, 160), kWhite));
    EXPECT_TRUE(near(at(285, 160), kBlack)); // cos 70 deg leaves about a third of the width
}

// A card turned about its vertical axis (every flip) is copied in upright strips, which the software
// renderer draws many times faster than triangles, and each column of the picture still lands where
// the perspective puts it: narrow bands of colour, checked at their projected centres near the top,
// the middle and the bottom, turned either way and mirrored.
TEST_F(RenderTest, AnOrbitTurnedPictureIsCopiedInStripsThatFollowThePerspective)
{
    constexpr int kBand = 4, kBands = 24, kHigh = 60;
    const Color4B colours[3] = {kRed, kGreen, kBlue};
    SDL_Surface* bands = SDL_CreateRGBSurfaceWithFormat(0, kBand * kBands, kHigh, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(bands, nullptr);
    for (int b = 0; b < kBands; ++b)
    {
        const SDL_Rect r{b * kBand, 0, kBand, kHigh};
        const Color4B c = colours[b % 3];
        SDL_FillRect(bands, &r, SDL_MapRGBA(bands->format, c.r, c.g, c.b, 255));
    }
    ASSERT_EQ(IMG_SavePNG(bands, m_assets.file("bands.png").c_str()), 0);
    SDL_FreeSurface(bands);
    for (const bool mirrored : {false, true})
        for (const float yaw : {30.f, 60.f, 300.f})
        {
            m_root->removeAllChildren();
            auto* sprite = engine::Sprite::create("bands.png");
            ASSERT_NE(sprite, nullptr);
            sprite->setScale(2.5f);
            sprite->setPosition(240, 160);
            sprite->setFlippedX(mirrored);
            sprite->setOrbitRotation(yaw, 0);
            m_root->addChild(sprite);
            render();
            const auto& stats = m_renderer->drawStats();
            EXPECT_EQ(stats.geometryDraws, 0) << yaw;
            EXPECT_GT(stats.rectangleDraws, 1) << yaw;
            const engine::Mat3 toWorld = sprite->getNodeToWorldTransform();
            for (int b = 0; b < kBands; ++b)
                for (const float y : {5.f, 30.f, 55.f})
                {
                    const Vec2 p = toWorld.apply(Vec2{float(b * kBand) + kBand / 2.f, y});
                    const int shown = mirrored ? kBands - 1 - b : b;
                    EXPECT_TRUE(near(at(p.x, p.y), colours[shown % 3]))
                        << "yaw " << yaw << (mirrored ? " mirrored" : "") << ", band " << b << " at " << y;
                }
        }
}

// Found once: the full-screen background (2048 pixels wide, drawn 1200 pixels wide) came out shifted
// and repeated, and read outside its pixels, because the software rasteriser's fixed-point texture
// coordinates overflowed on large triangles.
TEST_F(RenderTest, AFullScreenPictureLargerThanTheFrameLandsWhole)
{
    auto big = engine::SdlRenderer::createOffscreen(1200, 800);
    ASSERT_NE(big, nullptr);
    big->setProjection(2.5f, 0.f, 0.f);
    auto* sprite =
        engine::Sprite::create(writeQuadrantPicture("big.png", 2048, 1366, kRed, kGreen, kBlue, kWhite));
    ASSERT_NE(sprite, nullptr);
    sprite->setAnchorPoint({0.f, 0.f});
    sprite->setScale(480.f / 2048.f, 320.f / 1366.f);
    m_root->addChild(sprite);
    big->beginFrame(kBlack);
    m_root->visit(*big, engine::Mat3::identity());
    // Pixel rows count from the top; each quadrant is checked near its corners and near the centre.
    for (int x : {10, 590})
        for (int y : {10, 390})
        {
            EXPECT_TRUE(near(big->readPixel(x, y), kRed)) << x << "," << y;
            EXPECT_TRUE(near(big->readPixel(1199 - x, y), kGreen)) << x << "," << y;
            EXPECT_TRUE(near(big->readPixel(x, 799 - y), kBlue)) << x << "," << y;
            EXPECT_TRUE(near(big->readPixel(1199 - x, 799 - y), kWhite)) << x << "," << y;
        }
    // The same picture as six loose vertices is not a rectangle to SDL and goes through its triangles.
    const engine::Rect world(0, 0, 480, 320);
    const auto corner = [&](float fx, float fy)
    {
        return engine::Vertex{
            {world.getMinX() + fx * world.size.width, world.getMinY() + fy * world.size.height},
            kWhite,
            {fx, 1.f - fy}};
    };
    const engine::Vertex loose[6] = {
        corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 0), corner(1, 1), corner(0, 1)};
    big->beginFrame(kBlack);
    big->drawTriangles(sprite->getTexture(), loose, 6, nullptr, 0);
    EXPECT_EQ(big->drawStats().geometryDraws, 1);
    for (int x : {10, 590})
        for (int y : {10, 390})
        {
            EXPECT_TRUE(near(big->readPixel(x, y), kRed)) << x << "," << y;
            EXPECT_TRUE(near(big->readPixel(1199 - x, 799 - y), kWhite)) << x << "," << y;
        }
}

TEST_F(RenderTest, FrameIsWrittenAsPng)
{
    auto* layer = engine::LayerColor::create(kGreen, 10, 10);
    m_root->addChild(layer);
    render();
    const std::string path = m_data.file("frame.png");
    ASSERT_TRUE(m_renderer->renderToPng(path));
    SDL_Surface* png = IMG_Load(path.c_str());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->w, 480);
    EXPECT_EQ(png->h, 320);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
    const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + 315 * rgba->pitch;
    EXPECT_EQ(row[5 * 4 + 1], 255); // green at design (5, 4)
    EXPECT_EQ(row[5 * 4 + 0], 0);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(png);
}

// The screenshot writer is our own fast encoder: whatever it writes must decode to the same pixels,
// alpha included, at widths that do not fill a whole compressor block.
TEST_F(RenderTest, PngWriterKeepsEveryPixelAndItsAlpha)
{
    for (const auto& [w, h] : {std::pair{37, 5}, {1, 1}, {1200, 800}})
    {
        const int pitch = w * 4 + 8; // a padded row, as surfaces have
        std::vector<std::uint8_t> pixels(std::size_t(pitch) * std::size_t(h));
        std::uint32_t seed = 12345;
        for (auto& byte : pixels)
        {
            seed = seed * 1103515245u + 12345u;
            byte = std::uint8_t(seed >> 24);
        }
        const std::string path = m_data.file("pixels.png");
        std::string error;
        ASSERT_TRUE(engine::writeRgbaPng(path, pixels.data(), w, h, pitch, error)) << error;
        SDL_Surface* png = IMG_Load(path.c_str());
        ASSERT_NE(png, nullptr) << IMG_GetError();
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
        ASSERT_NE(rgba, nullptr);
        ASSERT_EQ(rgba->w, w);
        ASSERT_EQ(rgba->h, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            wrong += std::memcmp(static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                                 pixels.data() + std::ptrdiff_t(y) * pitch,
                                 std::size_t(w) * 4) != 0;
        EXPECT_EQ(wrong, 0) << w << "x" << h;
        SDL_FreeSurface(rgba);
        SDL_FreeSurface(png);
    }
    std::string error;
    const std::uint8_t one[4] = {1, 2, 3, 4};
    EXPECT_FALSE(engine::writeRgbaPng(m_data.file("no/such/folder.png"), one, 1, 1, 4, error));
    EXPECT_FALSE(error.empty());
}

struct ScreenshotFrame
{
    const char* name;
    engine::Size pixels;
};

class ScreenshotTest : public testing::TestWithParam<ScreenshotFrame>
{
protected:
    test::TempDir m_dir;
    test::HeadlessHost m_host{GetParam().pixels};
};

// The PNG shows the frame as the player's screen does: the frame's pixel size, the design scaled to
// cover it and centred, so the visible area's corners are the picture's corners.
TEST_P(ScreenshotTest, TheRunningSceneIsDrawnAtTheFrameSizeThroughTheViewsProjection)
{
    auto* director = engine::Director::getInstance();
    const Vec2 origin = director->getVisibleOrigin();
    const engine::Size visible = director->getVisibleSize();
    auto* scene = engine::Scene::create();
    auto* bottomLeft = engine::LayerColor::create(kRed, 20, 20);
    bottomLeft->setPosition(origin);
    scene->addChild(bottomLeft);
    auto* topRight = engine::LayerColor::create(kGreen, 20, 20);
    topRight->setPosition(origin.x + visible.width - 20, origin.y + visible.height - 20);
    scene->addChild(topRight);
    m_host.runScene(scene);
    test::RecordingRenderer own;
    director->setRenderer(&own);

    const std::string path = m_dir.file("screen.png");
    ASSERT_TRUE(engine::writeScreenshotPng(path));
    EXPECT_EQ(director->getRenderer(), &own) << "the Director's renderer is put back";
    EXPECT_TRUE(own.batches.empty());

    SDL_Surface* png = IMG_Load(path.c_str());
    ASSERT_NE(png, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(png);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->w, int(GetParam().pixels.width));
    EXPECT_EQ(rgba->h, int(GetParam().pixels.height));
    const auto pixel = [rgba](int x, int y)
    {
        const auto* p = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
        return Color4B(p[0], p[1], p[2], p[3]);
    };
    const int w = rgba->w, h = rgba->h;
    EXPECT_TRUE(near(pixel(3, h - 4), kRed)) << "bottom-left corner";
    EXPECT_TRUE(near(pixel(w - 4, 3), kGreen)) << "top-right corner";
    EXPECT_TRUE(near(pixel(w / 2, h / 2), kBlack)) << "the rest is black";
    SDL_FreeSurface(rgba);

    EXPECT_FALSE(engine::writeScreenshotPng(m_dir.file("no/such/folder/screen.png")));
}

INSTANTIATE_TEST_SUITE_P(Frames,
                         ScreenshotTest,
                         testing::Values(ScreenshotFrame{"tablet_4x3", test::kTablet.pixels},
                                         ScreenshotFrame{"phone_19_5x9", test::kTallPhone.pixels}),
                         [](const testing::TestParamInfo<ScreenshotFrame>& frame)
                         { return frame.param.name; });

// A new screenshot frame's memory is not zeroed when made and its clear runs while the pictures
// decode: every pixel the scene leaves is still opaque black, whatever the memory held before (here
// a frame of the same size filled red and let go), with pictures to decode or none, and the
// pictures decoded meanwhile are the ones drawn.
TEST_F(RenderTest, ANewScreenshotFrameIsClearedWhileItsPicturesDecode)
{
    const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    const std::string picture = writePicture("green.png", 30, 30, kGreen);
    for (const bool withPicture : {false, true})
    {
        SCOPED_TRACE(withPicture ? "a picture to decode" : "nothing to decode");
        auto* filled = engine::Scene::create();
        filled->addChild(engine::LayerColor::create(kRed, visible.width * 2, visible.height * 2));
        m_host.runScene(filled);
        ASSERT_NE(engine::drawScreenshot(), nullptr);
        engine::releaseScreenshotFrame();

        auto* scene = engine::Scene::create();
        engine::Sprite* sprite = nullptr;
        if (withPicture)
        {
            sprite = engine::Sprite::create(picture);
            sprite->setPosition(100, 100);
            scene->addChild(sprite);
        }
        engine::Director::getInstance()->replaceScene(scene);
        m_host.step();
        test::LogCapture log;
        const engine::SdlRenderer* frame = engine::drawScreenshot();
        ASSERT_NE(frame, nullptr);
        int notBlack = 0;
        const Vec2 a = frame->worldToPixel({85, 85}), b = frame->worldToPixel({115, 115});
        const int x0 = int(std::min(a.x, b.x)) - 1, x1 = int(std::max(a.x, b.x)) + 1;
        const int y0 = int(std::min(a.y, b.y)) - 1, y1 = int(std::max(a.y, b.y)) + 1;
        for (int y = 0; y < frame->getOutputHeight(); ++y)
            for (int x = 0; x < frame->getOutputWidth(); ++x)
            {
                if (withPicture && x >= x0 && x <= x1 && y >= y0 && y <= y1)
                    continue;
                const Color4B c = frame->readPixel(x, y);
                notBlack += c.r != 0 || c.g != 0 || c.b != 0 || c.a != 255;
            }
        EXPECT_EQ(notBlack, 0);
        if (withPicture)
        {
            const Vec2 p = frame->worldToPixel({100, 100});
            EXPECT_TRUE(near(frame->readPixel(int(p.x), int(p.y)), kGreen));
            EXPECT_NE(sprite->getTexture()->upload().handle, nullptr);
        }
        EXPECT_FALSE(log.contains("cannot")) << log.joined();
    }
}

// The sanitizers reserve more address space than any limit here would leave.
#if !defined(TARNCUP_ASAN)
// With no memory for the frame a picture is read into, a screenshot once failed without a word.
// A driven run once opened the menu's background 431 times in 430 screenshots: each made a new
// frame and decoded every picture again. The frame is kept, and its pictures with it.
TEST_F(RenderTest, ScreenshotsOfTheSameSizeShareOneFrameAndDecodeEachPictureOnce)
{
    auto* scene = engine::Scene::create();
    auto* sprite = engine::Sprite::create(writePicture("kept.png", 30, 30, kRed));
    sprite->setPosition(100, 100);
    scene->addChild(sprite);
    m_host.runScene(scene);
    const engine::SdlRenderer* first = engine::drawScreenshot();
    ASSERT_NE(first, nullptr);
    const engine::Texture* picture = sprite->getTexture();
    const void* upload = picture->upload().handle;
    ASSERT_NE(upload, nullptr);

    sprite->setPosition(200, 150);
    const engine::SdlRenderer* second = engine::drawScreenshot();
    EXPECT_EQ(second, first);
    EXPECT_EQ(picture->upload().handle, upload) << "not decoded again";
    const auto pixel = [&](float x, float y)
    {
        const Vec2 p = second->worldToPixel({x, y});
        return second->readPixel(int(p.x), int(p.y));
    };
    EXPECT_TRUE(near(pixel(200, 150), kRed));
    EXPECT_TRUE(near(pixel(100, 100), kBlack)) << "the frame is drawn afresh";
}

// The first frame decodes its pictures ahead of the draw on several threads: every picture it shows
// must be ready before it is drawn, with the pixels a decode at the draw gives; one off the frame is
// still left alone, and one that fails keeps its log line and draws nothing.
TEST_F(RenderTest, PicturesDecodedAheadOnSeveralThreadsDrawAsPicturesDecodedAtTheDraw)
{
    const std::string art = std::string(TARNCUP_TEST_ASSETS_DIR) + "/";
    std::vector<engine::Sprite*> shown;
    float x = 60.f;
    for (const char* name : {"sd/shared/background.png",
                             "hd/landing/twist.png",
                             "sd/shared/tarncup.png",
                             "sd/shared/tower.png",
                             "sd/landing/warmup_button.png"})
    {
        auto* sprite = engine::Sprite::create(art + name);
        ASSERT_TRUE(sprite && sprite->getTexture()) << name;
        sprite->setPosition(x, 160.f);
        sprite->setScale(0.5f);
        x += 90.f;
        m_root->addChild(sprite);
        shown.push_back(sprite);
    }
    shown[1]->setRotation(20.f); // turned: drawn as a filled quad, not a copy
    auto* away = engine::Sprite::create(art + "sd/shared/finger.png");
    away->setPosition(900.f, 160.f);
    m_root->addChild(away);
    // A PNG whose header measures well but whose image data is cut short.
    std::ifstream in(art + "sd/shared/tarncup.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const test::TempDir folder;
    const std::string cutPath = folder.file("cut.png");
    {
        std::ofstream out(cutPath, std::ios::binary);
        out << bytes.substr(0, bytes.size() / 2);
    }
    auto* cut = engine::Sprite::create(cutPath);
    ASSERT_TRUE(cut && cut->getTexture());
    cut->setPosition(240.f, 40.f);
    m_root->addChild(cut);

    test::LogCapture log;
    m_renderer->beginFrame(kBlack);
    m_renderer->startGathering();
    m_root->visit(*m_renderer, engine::Mat3::identity());
    m_renderer->decodeGathered();
    for (engine::Sprite* sprite : shown)
        EXPECT_NE(sprite->getTexture()->upload().handle, nullptr) << sprite->getTexture()->getPath();
    EXPECT_EQ(away->getTexture()->upload().handle, nullptr);
    EXPECT_EQ(cut->getTexture()->upload().handle, nullptr);
    EXPECT_EQ(m_renderer->drawStats().culled, 0) << "the look ahead is no draw";
    m_root->visit(*m_renderer, engine::Mat3::identity());
    EXPECT_TRUE(log.contains("cannot read picture " + cutPath)) << log.joined();
    EXPECT_EQ(away->getTexture()->upload().handle, nullptr);

    auto inPlace = engine::SdlRenderer::createOffscreen(480, 320);
    ASSERT_NE(inPlace, nullptr);
    inPlace->beginFrame(kBlack);
    m_root->visit(*inPlace, engine::Mat3::identity());
    int differing = 0;
    for (int py = 0; py < 320; ++py)
        for (int px = 0; px < 480; ++px)
        {
            const Color4B a = m_renderer->readPixel(px, py), b = inPlace->readPixel(px, py);
            differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(near(inPlace->readPixel(240, 279), kBlack)) << "the cut picture draws nothing";
}

// A launch's large picture is read and inflated on a thread as soon as its texture is made; its draw
// takes those rows (the read is gone after it) and shows what a picture decoded at the draw shows.
// One whose data is cut short still says so at its draw and draws nothing.
TEST_F(RenderTest, ALargePictureReadAheadDrawsAsOneDecodedAtItsDraw)
{
    const std::string art = std::string(TARNCUP_TEST_ASSETS_DIR) + "/hd/shared/background.png";
    std::ifstream in(art, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << art;
    const test::TempDir folder;
    const auto copy = [&](const std::string& name, std::size_t size)
    {
        const std::string path = folder.file(name);
        std::ofstream out(path, std::ios::binary);
        out << bytes.substr(0, size);
        return path;
    };
    const std::string later = copy("later.png", bytes.size());
    const std::string cutPath = copy("cut.png", bytes.size() / 2);
    const auto sprite = [](const std::string& path)
    {
        auto* made = engine::Sprite::create(path);
        EXPECT_TRUE(made && made->getTexture()) << path;
        made->setScale(0.2f); // a whole copy to a smaller size: kept at that size
        made->setPosition(240.f, 160.f);
        return made;
    };
    engine::textureCache().setReadAhead(true);
    engine::Sprite* ahead = sprite(art);
    engine::Sprite* cut = sprite(cutPath);
    engine::textureCache().setReadAhead(false);
    engine::Sprite* atDraw = sprite(later);
    ASSERT_TRUE(ahead && cut && atDraw);
    EXPECT_TRUE(ahead->getTexture()->isReadAhead());
    EXPECT_TRUE(cut->getTexture()->isReadAhead());
    EXPECT_FALSE(atDraw->getTexture()->isReadAhead()) << "made after the launch";

    const auto draw = [&](engine::Sprite* shown, engine::SdlRenderer& frame)
    {
        m_root->removeAllChildren();
        m_root->addChild(shown);
        frame.beginFrame(kBlack);
        frame.startGathering();
        m_root->visit(frame, engine::Mat3::identity());
        frame.decodeGathered();
        m_root->visit(frame, engine::Mat3::identity());
    };
    test::LogCapture log;
    draw(ahead, *m_renderer);
    EXPECT_FALSE(ahead->getTexture()->isReadAhead()) << "its rows were taken";
    EXPECT_GT(ahead->getTexture()->upload().sampledW, 0);
    auto decodedAtDraw = engine::SdlRenderer::createOffscreen(480, 320);
    ASSERT_NE(decodedAtDraw, nullptr);
    draw(atDraw, *decodedAtDraw);
    int differing = 0;
    for (int py = 0; py < 320; ++py)
        for (int px = 0; px < 480; ++px)
        {
            const Color4B a = m_renderer->readPixel(px, py), b = decodedAtDraw->readPixel(px, py);
            differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(near(m_renderer->readPixel(240, 160), kBlack)) << "the picture is drawn";
    EXPECT_FALSE(log.contains("cannot read picture")) << log.joined();

    draw(cut, *m_renderer);
    EXPECT_TRUE(log.contains("cannot read picture " + cutPath)) << log.joined();
    EXPECT_TRUE(near(m_renderer->readPixel(240, 160), kBlack)) << "the cut picture draws nothing";
}

// A picture copied whole to a smaller size is kept at that size (the texels the copy takes); any
// other draw of it decodes it again in full, and the two give the same pixels.
TEST_F(RenderTest, APictureKeptAtItsDrawnSizeDrawsAsTheFullPictureAndIsDecodedAgainWhenDrawnOtherwise)
{
    auto* sprite = engine::Sprite::create(std::string(TARNCUP_TEST_ASSETS_DIR) + "/hd/shared/tarncup.png");
    ASSERT_TRUE(sprite && sprite->getTexture());
    const engine::Texture& picture = *sprite->getTexture();
    sprite->setPosition(240.f, 160.f);
    sprite->setScale(0.37f);
    m_root->addChild(sprite);
    const auto frame = [&]
    {
        std::vector<Color4B> pixels;
        for (int py = 0; py < 320; ++py)
            for (int px = 0; px < 480; ++px)
                pixels.push_back(m_renderer->readPixel(px, py));
        return pixels;
    };
    const auto same = [](const std::vector<Color4B>& a, const std::vector<Color4B>& b)
    {
        int differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            differing += a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a;
        return differing;
    };
    render();
    const std::vector<Color4B> kept = frame();
    EXPECT_GT(picture.upload().sampledW, 0);
    EXPECT_LT(picture.upload().sampledW, picture.getPixelsWide());
    EXPECT_LT(picture.upload().sampledH, picture.getPixelsHigh());

    sprite->setRotation(15.f);
    render();
    EXPECT_NE(picture.upload().handle, nullptr);
    EXPECT_EQ(picture.upload().sampledW, 0) << "a turned draw needs the whole picture";
    sprite->setRotation(0.f);
    render();
    EXPECT_EQ(picture.upload().sampledW, 0) << "the whole picture serves every draw";
    EXPECT_EQ(same(frame(), kept), 0);

    // Kept at one size, drawn at another: decoded again for that one.
    auto other = engine::SdlRenderer::createOffscreen(480, 320);
    ASSERT_NE(other, nullptr);
    other->beginFrame(kBlack);
    m_root->visit(*other, engine::Mat3::identity());
    const int first = picture.upload().sampledW;
    sprite->setScale(0.5f);
    other->beginFrame(kBlack);
    m_root->visit(*other, engine::Mat3::identity());
    EXPECT_GT(picture.upload().sampledW, first);
}

// A scene that goes takes the pictures only it showed with it (their uploads too); those of a scene
// still on the stack stay, and a picture shown again is read and decoded again.
TEST_F(RenderTest, PicturesNoSceneHoldsAreLetGoAfterASceneChangeAndDecodedAgainWhenShownAgain)
{
    const auto sceneWith = [&](const std::string& picture)
    {
        auto* scene = engine::Scene::create();
        auto* sprite = engine::Sprite::create(picture);
        EXPECT_TRUE(sprite && sprite->getTexture()) << picture;
        sprite->setPosition(100, 100);
        scene->addChild(sprite);
        return scene;
    };
    const std::string first = writePicture("first.png", 30, 30, kRed);
    const std::string below = writePicture("below.png", 30, 30, kGreen);
    m_host.runScene(sceneWith(first));
    ASSERT_NE(engine::drawScreenshot(), nullptr);
    const std::string firstPath = engine::files().fullPathForFilename(first);
    const engine::Texture* shown = engine::textureCache().getTextureForKey(firstPath);
    ASSERT_TRUE(shown && shown->upload().handle);
    const std::uint64_t firstSerial = shown->serial();

    engine::Director::getInstance()->replaceScene(sceneWith(below));
    m_host.step();
    m_host.step();
    EXPECT_EQ(engine::textureCache().getTextureForKey(firstPath), nullptr);
    const std::string belowPath = engine::files().fullPathForFilename(below);
    engine::Director::getInstance()->pushScene(sceneWith(first));
    m_host.step();
    m_host.step();
    EXPECT_NE(engine::textureCache().getTextureForKey(belowPath), nullptr)
        << "its scene is still on the stack";

    const engine::SdlRenderer* frame = engine::drawScreenshot();
    ASSERT_NE(frame, nullptr);
    const engine::Texture* again = engine::textureCache().getTextureForKey(firstPath);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->serial(), firstSerial) << "read again";
    EXPECT_NE(again->upload().handle, nullptr) << "decoded again";
    const Vec2 p = frame->worldToPixel({100, 100});
    EXPECT_TRUE(near(frame->readPixel(int(p.x), int(p.y)), kRed));
}

TEST(RenderOutOfMemoryDeathTest, AFrameThatCannotBeMadeSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto renderer = engine::SdlRenderer::createOffscreen(8192, 8192); // 256 MiB
            if (!renderer)
                std::_Exit(2);
            // Room for a little more than what is mapped now, not for a second frame of that size.
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
            setrlimit(RLIMIT_AS, &limit);
            // The frame is written from itself, a row at a time, so that still works...
            if (!renderer->renderToPng("/dev/null"))
                std::_Exit(3);
            // ...and a second frame that does not fit is refused, saying why.
            std::_Exit(engine::SdlRenderer::createOffscreen(8192, 8192) ? 4 : 0);
        },
        testing::ExitedWithCode(0),
        "cannot create a 8192x8192 surface");
}
#endif

TEST_F(RenderTest, MissingPictureLeavesAnEmptySpriteThatDrawsNothing)
{
    auto* sprite = engine::Sprite::create("no/such/picture.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), engine::Size{});
    EXPECT_EQ(sprite->getPictureName(), "no/such/picture.png");
    m_root->addChild(sprite);
    render();
    EXPECT_TRUE(near(at(240, 160), kBlack));
}
