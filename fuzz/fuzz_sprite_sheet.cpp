// The sprite-sheet reader (property lists of frames in one picture) on any file: never crashes or
// leaks, and a sheet it refuses leaves no frame behind.
#include "FuzzSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
std::string directory;
constexpr int kPictureWidth = 512;
constexpr int kPictureHeight = 256;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    char pattern[] = "/tmp/tarncup-fuzz-sheet-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    directory = pattern;
    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormat(0, kPictureWidth, kPictureHeight, 32, SDL_PIXELFORMAT_RGBA32);
    if (!picture || IMG_SavePNG(picture, (directory + "/sheet.png").c_str()) != 0)
        std::abort();
    SDL_FreeSurface(picture);
    engine::installFiles(std::make_unique<engine::Files>(directory + "/writable", directory));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::ofstream out(directory + "/sheet.plist", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    cache->removeSpriteFrames();
    // Half the inputs name their own picture through the sheet's metadata, half are given it.
    const bool loaded = (size % 2 == 0) ? cache->addSpriteFramesWithFile("sheet.plist")
                                        : cache->addSpriteFramesWithFile("sheet.plist", "sheet.png");
    if (!loaded)
        FUZZ_CHECK(cache->size() == 0);
    cache->removeSpriteFrames();
    // What the Director does at the end of every frame.
    engine::AutoreleasePool::current().clear();
    return 0;
}
