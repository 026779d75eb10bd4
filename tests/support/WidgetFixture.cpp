/*
 * Points the engine's file service at a test's two temporary directories and writes the pictures
 * and text files a test asks for into the assets one. The constructor installs the service; the
 * destructor empties the engine's shared caches and then resets the services, so that one test's
 * pictures do not carry over to the next. The writers return the asset name they were given, ready
 * to hand to the engine.
 */
#include "support/WidgetFixture.h"

#include "engine/render/FontCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fstream>
#include <gtest/gtest.h>

WidgetTest::WidgetTest()
{
    // The members are built before this body runs, so both directories exist by now.
    engine::installFiles(std::make_unique<engine::Files>(m_data.path(), m_assets.path()));
}

WidgetTest::~WidgetTest()
{
    // The members outlive this body, so the caches are emptied while the headless host is still
    // there.
    engine::SpriteFrameCache::destroyInstance();
    engine::textureCache().removeAllTextures();
    engine::resetServices();
}

namespace
{

std::string savePicture(const test::TempDir& dir,
                        const std::string& name,
                        int width,
                        int height,
                        const engine::Color4B (&quadrants)[4])
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    EXPECT_NE(s, nullptr);
    const int hw = width / 2, hh = height / 2;
    // The right and bottom quadrants take the odd pixel: a 5 x 3 picture has hw 2 and hh 1, so its
    // bottom-right rectangle is 3 x 2.
    const SDL_Rect rects[4] = {
        {0, 0, hw, hh}, {hw, 0, width - hw, hh}, {0, hh, hw, height - hh}, {hw, hh, width - hw, height - hh}};
    for (int i = 0; i < 4; ++i)
        SDL_FillRect(s,
                     &rects[i],
                     SDL_MapRGBA(s->format, quadrants[i].r, quadrants[i].g, quadrants[i].b, quadrants[i].a));
    // For "ui/play.png" the folder "ui" is created first; a bare name goes straight into the root.
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos)
    {
        EXPECT_TRUE(engine::createDirectories(dir.file(name.substr(0, slash))));
    }
    EXPECT_EQ(IMG_SavePNG(s, dir.file(name).c_str()), 0);
    SDL_FreeSurface(s);
    return name;
}

} // namespace

std::string WidgetTest::writePicture(const std::string& name, int width, int height, engine::Color4B color)
{
    const engine::Color4B all[4] = {color, color, color, color};
    return savePicture(m_assets, name, width, height, all);
}

std::string WidgetTest::writeQuadrantPicture(const std::string& name,
                                             int width,
                                             int height,
                                             engine::Color4B topLeft,
                                             engine::Color4B topRight,
                                             engine::Color4B bottomLeft,
                                             engine::Color4B bottomRight)
{
    const engine::Color4B q[4] = {topLeft, topRight, bottomLeft, bottomRight};
    return savePicture(m_assets, name, width, height, q);
}

std::string WidgetTest::writeFile(const std::string& name, const std::string& contents)
{
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos)
    {
        EXPECT_TRUE(engine::createDirectories(m_assets.file(name.substr(0, slash))));
    }
    // The unnamed stream closes at the end of the statement, so the file is complete before its
    // name is returned.
    std::ofstream(m_assets.file(name), std::ios::binary) << contents;
    return name;
}
