/*
 * Checks the built pictures against the manifest: names are unique, the hd, md and sd copies have
 * the expected pixel sizes, the hd copies show something, and the PNG rows avoid the slow filters.
 * The manifest tests walk readManifest() and load from the folders under assetsDir() into a
 * SurfacePtr, which frees the surface at the end of each loop step. The filter test reads the raw
 * PNG bytes instead, because a decoded surface no longer tells how its rows were filtered. The
 * spinner test runs once per folder and compares a property list with the sheet beside it.
 */
#include "AssetFiles.h"

#include <SDL_image.h>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <regex>
#include <vector>
#include <zlib.h>

using namespace asset_test;

namespace
{
struct FreeSurface
{
    void operator()(SDL_Surface* s) const noexcept { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// A file that is missing or can't be decoded gives a null pointer, so callers assert on the result
// before they read its size.
SurfacePtr loadPicture(const std::filesystem::path& path)
{
    return SurfacePtr(IMG_Load(path.string().c_str()));
}

// The hd art is authored at 2048 / 480 pixels per design point, the md art at 1024 / 480; rounding
// allows one pixel.
int hdPixels(int points)
{
    // 20 points give 85.33 and so 85 pixels here, and 42.67 and so 43 pixels in mdPixels.
    return static_cast<int>(std::lround(points * 2048.0 / 480.0));
}
int mdPixels(int points)
{
    return static_cast<int>(std::lround(points * 1024.0 / 480.0));
}
} // namespace

TEST(Pictures, ManifestListsEveryPictureOnce)
{
    const auto pictures = readManifest();
    // An unreadable manifest gives an empty list, and the loops over it would then pass without
    // checking a single picture.
    ASSERT_GE(pictures.size(), 70u) << "the manifest could not be read";
    std::map<std::string, int> seen;
    // A new map entry starts at zero, so the first sighting of a name counts 1 and a second one
    // counts 2 and fails.
    for (const auto& p : pictures)
        EXPECT_EQ(++seen[p.name], 1) << p.name << " is listed twice";
}

TEST(Pictures, EveryManifestPictureIsBuiltInEveryFolderAtItsSize)
{
    for (const auto& p : readManifest())
    {
        SCOPED_TRACE(p.name);
        const SurfacePtr sd = loadPicture(assetsDir() / "sd" / p.name);
        const SurfacePtr md = loadPicture(assetsDir() / "md" / p.name);
        const SurfacePtr hd = loadPicture(assetsDir() / "hd" / p.name);
        // These assertions end the whole test at the first picture that fails to load, because the
        // checks below dereference all three surfaces.
        ASSERT_TRUE(sd) << "sd/" << p.name << ": " << IMG_GetError();
        ASSERT_TRUE(md) << "md/" << p.name << ": " << IMG_GetError();
        ASSERT_TRUE(hd) << "hd/" << p.name << ": " << IMG_GetError();
        EXPECT_EQ(sd->w, p.width);
        EXPECT_EQ(sd->h, p.height);
        if (p.fixedPixels)
        {
            EXPECT_EQ(md->w, p.width);
            EXPECT_EQ(md->h, p.height);
            EXPECT_EQ(hd->w, p.width);
            EXPECT_EQ(hd->h, p.height);
            // Pictures given in pixels are the same size in each folder, so the scaled sizes below
            // don't apply to them.
            continue;
        }
        EXPECT_NEAR(hd->w, hdPixels(p.width), 1);
        EXPECT_NEAR(hd->h, hdPixels(p.height), 1);
        EXPECT_NEAR(md->w, mdPixels(p.width), 1);
        EXPECT_NEAR(md->h, mdPixels(p.height), 1);
        // An override is checked on top of the scaled size, not instead of it: it must match
        // exactly and still lie within one pixel of what the design points give.
        if (p.hdOverride)
        {
            EXPECT_EQ(hd->w, p.hdOverride->first);
            EXPECT_EQ(hd->h, p.hdOverride->second);
        }
        if (p.mdOverride)
        {
            EXPECT_EQ(md->w, p.mdOverride->first);
            EXPECT_EQ(md->h, p.mdOverride->second);
        }
    }
}

TEST(Pictures, StageButtonsAreSquareAtTheCarouselSize)
{
    for (const char* name : {"green_stage",
                             "green_stage_pressed",
                             "Blue_stage",
                             "Blue_stage_pressed",
                             "red_stage",
                             "red_stage_pressed",
                             "ridizoro_football"})
    {
        const SurfacePtr sd = loadPicture(assetsDir() / "sd/quizselection" / (std::string(name) + ".png"));
        ASSERT_TRUE(sd) << name;
        EXPECT_EQ(sd->w, 135) << name;
        EXPECT_EQ(sd->h, 135) << name;
    }
}

// A picture that rendered blank (a broken SVG, a missing font) still has the right size, so check
// that every picture has something visible in it.
TEST(Pictures, NoPictureIsBlank)
{
    for (const auto& p : readManifest())
    {
        const SurfacePtr hd = loadPicture(assetsDir() / "hd" / p.name);
        ASSERT_TRUE(hd) << p.name;
        // The conversion puts alpha in the fourth byte of each pixel whatever the file's own
        // format. A picture without alpha comes out fully opaque and so counts as visible
        // throughout.
        const SurfacePtr rgba(SDL_ConvertSurfaceFormat(hd.get(), SDL_PIXELFORMAT_RGBA32, 0));
        ASSERT_TRUE(rgba);
        int visible = 0;
        const auto* pixels = static_cast<const Uint8*>(rgba->pixels);
        // Rows are stepped by pitch, not by width times four, because a surface may pad its rows.
        for (int y = 0; y < rgba->h; ++y)
            for (int x = 0; x < rgba->w; ++x)
                visible += pixels[y * rgba->pitch + x * 4 + 3] > 16;
        // More than one pixel in a hundred must show: a 100 by 100 picture needs at least 101.
        // Below 100 pixels in total the bound is 0, so a single visible pixel is enough.
        EXPECT_GT(visible, rgba->w * rgba->h / 100) << p.name << " is nearly transparent";
    }
}

// The art renderer's encoder filtered most rows with Paeth, which a decoder undoes one pixel after
// another: the menu's background took 8.4 ms to decode at launch. Every shipped picture has its rows
// unfiltered or under Sub or Up, and still the colour type the renderer wrote (eight bits a
// channel; alpha only where there was some).
TEST(Pictures, EveryPictureDecodesWithoutThePixelByPixelFilters)
{
    for (const auto& p : readManifest())
        for (const char* folder : {"hd", "md", "sd"})
        {
            const std::string bytes = readText(assetsDir() / folder / p.name);
            const std::string where = std::string(folder) + "/" + p.name;
            // The 8-byte PNG signature and the 25-byte IHDR chunk make 33 bytes, so the fixed
            // offsets read below lie inside the file.
            ASSERT_GT(bytes.size(), 33u) << where;
            // PNG stores its numbers with the highest byte first. Each byte goes through uint8_t
            // because a signed char of 0x80 or more would spread its sign over the upper bits.
            const auto be32 = [&](std::size_t at)
            {
                return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
                       std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
                       std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 |
                       std::uint32_t(std::uint8_t(bytes[at + 3]));
            };
            // The width sits at 16: 8 bytes of signature, then 4 of chunk length and 4 of chunk
            // type.
            const std::uint32_t width = be32(16), height = be32(20);
            const int depth = std::uint8_t(bytes[24]), type = std::uint8_t(bytes[25]),
                      interlace = std::uint8_t(bytes[28]);
            ASSERT_EQ(depth, 8) << where;
            // Type 2 is RGB and type 6 is RGBA; the row length below knows just these two.
            ASSERT_TRUE(type == 2 || type == 6) << where << " colour type " << type;
            // Interlaced data is stored in several passes with rows of other lengths, which the
            // fixed stride below could not walk.
            ASSERT_EQ(interlace, 0) << where;
            std::string compressed;
            // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, hence the 12.
            // The data of all IDAT chunks joined in file order forms one zlib stream, so they must
            // be collected before inflating.
            for (std::size_t at = 8; at + 12 <= bytes.size();)
            {
                const std::uint32_t length = be32(at);
                if (bytes.compare(at + 4, 4, "IDAT") == 0)
                    compressed.append(bytes, at + 8, length);
                at += 12 + std::size_t(length);
            }
            // Each row starts with one byte naming its filter: an RGBA picture 10 pixels wide has
            // rows of 41 bytes.
            const std::size_t stride = std::size_t(width) * (type == 6 ? 4 : 3) + 1;
            std::vector<unsigned char> rows(stride * height);
            // uncompress reads the buffer's capacity from size and writes back the number of bytes
            // it produced; data that would overrun the buffer makes it return an error.
            uLongf size = uLongf(rows.size());
            ASSERT_EQ(uncompress(rows.data(),
                                 &size,
                                 reinterpret_cast<const Bytef*>(compressed.data()),
                                 uLong(compressed.size())),
                      Z_OK)
                << where;
            int slow = 0;
            for (std::size_t row = 0; row < height; ++row)
                slow += rows[row * stride] >= 3 ? 1 : 0; // 3 Average, 4 Paeth
            EXPECT_EQ(slow, 0) << where << ": rows under Average or Paeth";
        }
}

struct SheetFolder
{
    const char* folder;
    // Side of one square animation frame in this folder, in pixels.
    int frame;
};

class SpinnerSheet : public testing::TestWithParam<SheetFolder>
{
};

TEST_P(SpinnerSheet, PropertyListNamesEightFramesInsideItsPicture)
{
    const std::filesystem::path dir = assetsDir() / GetParam().folder / "animation";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "loading.plist").string().c_str()));
    const SurfacePtr sheet = loadPicture(dir / "loading.png");
    ASSERT_TRUE(sheet);

    const pugi::xml_node root = doc.child("plist").child("dict");
    pugi::xml_node frames, metadata;
    // A property list dictionary is a flat run of keys, each followed by its value, so the value
    // is found as the key's next sibling of the right kind.
    for (pugi::xml_node key = root.child("key"); key; key = key.next_sibling("key"))
    {
        if (std::string(key.text().get()) == "frames")
            frames = key.next_sibling("dict");
        if (std::string(key.text().get()) == "metadata")
            metadata = key.next_sibling("dict");
    }
    ASSERT_TRUE(frames);
    ASSERT_TRUE(metadata);

    // Maps a frame's name to its rectangle text. Lookups on a missing node give another null node
    // in pugixml, so a frame without a rectangle ends up as empty text or is left out, and fails
    // below.
    std::map<std::string, std::string> frameRects;
    for (pugi::xml_node key = frames.child("key"); key; key = key.next_sibling("key"))
    {
        const pugi::xml_node dict = key.next_sibling("dict");
        for (pugi::xml_node field = dict.child("key"); field; field = field.next_sibling("key"))
            if (std::string(field.text().get()) == "frame")
                frameRects[key.text().get()] = field.next_sibling("string").text().get();
    }
    ASSERT_EQ(frameRects.size(), 8u);
    // Matches text such as {{85,0},{85,85}}, giving x 85, y 0, width 85 and height 85. The whole
    // text must match, so spaces or a negative origin fail.
    const std::regex rect(R"(\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\})");
    for (int i = 1; i <= 8; ++i)
    {
        const std::string name = "loading_" + std::to_string(i) + ".gif";
        // Checked before the name is used as an index, because indexing would add an empty entry
        // for a missing name.
        ASSERT_EQ(frameRects.count(name), 1u) << name;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(frameRects[name], m, rect)) << frameRects[name];
        const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
        EXPECT_EQ(w, GetParam().frame) << name;
        EXPECT_EQ(h, GetParam().frame) << name;
        // The right and bottom edges are exclusive, so a frame may end exactly at the sheet's
        // border.
        EXPECT_LE(x + w, sheet->w) << name;
        EXPECT_LE(y + h, sheet->h) << name;
    }

    // The values here may be of different kinds, so the next sibling of any name is taken. A key
    // that is absent reads as empty text and fails the comparisons.
    std::map<std::string, std::string> meta;
    for (pugi::xml_node key = metadata.child("key"); key; key = key.next_sibling("key"))
        meta[key.text().get()] = key.next_sibling().text().get();
    EXPECT_EQ(meta["textureFileName"], "loading.png");
    EXPECT_EQ(meta["size"], "{" + std::to_string(sheet->w) + "," + std::to_string(sheet->h) + "}");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Folders, SpinnerSheet, testing::Values(
    SheetFolder{"hd", 85},   // 20 points at 2048/480, rounded to whole pixels
    SheetFolder{"md", 43},   // 20 points at 1024/480
    SheetFolder{"sd", 20}),
    [](const testing::TestParamInfo<SheetFolder>& p) { return std::string(p.param.folder); });
// clang-format on
