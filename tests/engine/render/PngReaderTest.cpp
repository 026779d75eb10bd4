/*
 * Tests the PNG reader against pictures built in memory and against shipped art. A PngSpec
 * describes a picture; makePng encodes it, expectedPixels works out its colours without decoding,
 * and referenceDecode gives SDL_image's answer. readerDecode runs the reader itself and brings its
 * output into the same Rgba form, so that samePixels can compare them. Further tests cover sampled
 * decodes, damaged or unsupported files, and which files a Texture will load.
 */
#include "engine/render/PngReader.h"

#include "TestPaths.h"
#include "engine/render/Texture.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

using engine::PixelLayout;
using engine::PngReader;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Four single bytes without padding, which samePixels relies on when it compares whole pixels with
// memcmp.
struct Rgba
{
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A PNG made here byte by byte, so every filter, colour type and chunk layout can be had: rows use
// filter `row % 5` unless `filters` says otherwise, the compressed data is split over `chunks`
// IDAT chunks.
struct PngSpec
{
    // Depth and interlace are just written into the header; the samples are encoded as one byte
    // per channel, row after row, whatever these say.
    int width = 1, height = 1, colourType = 6, depth = 8, interlace = 0;
    Bytes samples;     // height rows of width * channels bytes, unfiltered
    Bytes palette;     // PLTE body
    Bytes transparent; // tRNS body, when not empty
    // Used in a cycle when shorter than the picture: {0, 1, 9} gives rows 0 to 5 the filters 0, 1,
    // 9, 0, 1, 9.
    std::vector<int> filters;
    // Must be at least 1, since makePng divides by it.
    int chunks = 1;
    int rowsCompressed = -1; // fewer rows than the picture has make short data
};

// Bytes per pixel at 8 bits, by PNG colour type. Types 1 and 5 do not exist and give 0; the
// argument must lie between 0 and 6.
int channelsOf(int colourType)
{
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return kChannels[colourType];
}

// PNG stores its integers with the high byte first: 258 is appended as 0, 0, 1, 2.
void appendBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// The length counts the body alone, while the CRC covers the type and the body. That is why the
// two are joined before the checksum is taken.
void appendChunk(Bytes& out, const char* type, const Bytes& body)
{
    appendBe32(out, std::uint32_t(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    appendBe32(out, std::uint32_t(crc32(0L, typed.data(), uInt(typed.size()))));
}

// Picks the neighbour closest to a + b - c; ties go to a, then b, then c, and encoder and decoder
// must agree on that. With a = 4, b = 13, c = 10 the estimate is 7, the distances are 3, 6 and 3,
// and a wins over c.
int paethOf(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Filters the rows, compresses them as one stream and wraps the result in chunks. Fields are
// written without being checked, which lets the damage tests ask for files that no proper encoder
// would make.
Bytes makePng(const PngSpec& spec)
{
    const int bpp = channelsOf(spec.colourType);
    const std::size_t rowBytes = std::size_t(spec.width) * std::size_t(bpp);
    Bytes filtered;
    const int rows = spec.rowsCompressed < 0 ? spec.height : spec.rowsCompressed;
    for (int y = 0; y < rows; ++y)
    {
        const int filter = spec.filters.empty() ? y % 5 : spec.filters[std::size_t(y) % spec.filters.size()];
        // The filter number is written as it stands, even an unknown one; such a row is predicted
        // as 0 and so stored unchanged.
        filtered.push_back(std::uint8_t(filter));
        // Prediction reads the unfiltered samples, because those are what a decoder has rebuilt by
        // the time it reaches this byte.
        const std::uint8_t* row = spec.samples.data() + std::size_t(y) * rowBytes;
        const std::uint8_t* prior = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i)
        {
            // The left neighbour is the same channel of the previous pixel, so it lies bpp bytes
            // back. Neighbours outside the picture count as 0, on the first row and in the first
            // pixel.
            const int a = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
            const int b = prior ? prior[i] : 0;
            const int c = prior && i >= std::size_t(bpp) ? prior[i - std::size_t(bpp)] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paethOf(a, b, c)
                                                : 0;
            // The difference wraps modulo 256: 5 predicted as 10 is stored as 251, and 251 + 10
            // wraps back to 5.
            filtered.push_back(std::uint8_t(row[i] - predicted));
        }
    }
    // Holds the worst-case size going into compress2 and the real size coming out, hence the
    // shrink afterwards.
    uLongf packedSize = compressBound(uLong(filtered.size()));
    Bytes packed(packedSize);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(compress2(packed.data(), &packedSize, filtered.data(), uLong(filtered.size()), 6), Z_OK);
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    appendBe32(header, std::uint32_t(spec.width));
    appendBe32(header, std::uint32_t(spec.height));
    header.insert(
        header.end(),
        {std::uint8_t(spec.depth), std::uint8_t(spec.colourType), 0, 0, std::uint8_t(spec.interlace)});
    // The order of the chunks matters: the header comes first, and the palette and its
    // transparency must stand before the image data.
    appendChunk(png, "IHDR", header);
    if (!spec.palette.empty())
        appendChunk(png, "PLTE", spec.palette);
    if (!spec.transparent.empty())
        appendChunk(png, "tRNS", spec.transparent);
    // Rounded up, so the pieces cover all the data: 100 bytes over 3 chunks gives 34, 34 and 32.
    // Rounding down would leave a fourth piece.
    const std::size_t piece = (packed.size() + std::size_t(spec.chunks) - 1) / std::size_t(spec.chunks);
    for (std::size_t at = 0; at < packed.size(); at += piece)
        appendChunk(
            png,
            "IDAT",
            Bytes(packed.begin() + long(at), packed.begin() + long(std::min(packed.size(), at + piece))));
    appendChunk(png, "IEND", {});
    return png;
}

// Samples that change from pixel to pixel in every channel, so every filter's predictor matters.
Bytes varyingSamples(const PngSpec& spec, int paletteSize = 256)
{
    // The same input gives the same samples on each call, so a case may take a transparent colour
    // from them beforehand. For palettes the values are indices kept below paletteSize.
    Bytes samples;
    const int n = spec.width * spec.height * channelsOf(spec.colourType);
    for (int i = 0; i < n; ++i)
        samples.push_back(
            std::uint8_t(spec.colourType == 3 ? (i * 7) % paletteSize : (i * 37 + (i / 5) * 11) & 0xff));
    return samples;
}

// What the picture holds, pixel by pixel, as the PNG format defines it.
std::vector<Rgba> expectedPixels(const PngSpec& spec)
{
    std::vector<Rgba> pixels;
    const int channels = channelsOf(spec.colourType);
    // A tRNS colour key holds two bytes per channel, high byte first, so channel i has its 8-bit
    // value at 2i + 1: {0, 111} gives key(0) = 111. Without an entry the result is -1, which
    // equals no sample.
    const auto key = [&](int i) {
        return spec.transparent.size() >= std::size_t(2 * i + 2) ? spec.transparent[std::size_t(2 * i + 1)]
                                                                 : -1;
    };
    for (int p = 0; p < spec.width * spec.height; ++p)
    {
        const std::uint8_t* s = spec.samples.data() + std::size_t(p) * std::size_t(channels);
        switch (spec.colourType)
        {
        case 0:
            pixels.push_back({s[0], s[0], s[0], std::uint8_t(key(0) == s[0] ? 0 : 255)});
            break;
        case 2:
            // A pixel is transparent only if all three channels match the key; one differing
            // channel leaves it solid.
            pixels.push_back({s[0],
                              s[1],
                              s[2],
                              std::uint8_t(key(0) == s[0] && key(1) == s[1] && key(2) == s[2] ? 0 : 255)});
            break;
        case 3:
        {
            const std::size_t i = s[0];
            // The list may be shorter than the palette, and the entries past its end are opaque.
            const std::uint8_t alpha = i < spec.transparent.size() ? spec.transparent[i] : 255;
            pixels.push_back({spec.palette[3 * i], spec.palette[3 * i + 1], spec.palette[3 * i + 2], alpha});
            break;
        }
        case 4:
            pixels.push_back({s[0], s[0], s[0], s[1]});
            break;
        default:
            pixels.push_back({s[0], s[1], s[2], s[3]});
            break;
        }
    }
    return pixels;
}

// What the picture looks like, from SDL_image (libpng), in RGBA.
std::vector<Rgba> referenceDecode(const Bytes& png, int& width, int& height)
{
    // The stream reads the caller's bytes in place. It can be closed before the surface is used,
    // as the surface holds decoded pixels of its own.
    SDL_RWops* memory = SDL_RWFromConstMem(png.data(), int(png.size()));
    SDL_Surface* loaded = IMG_LoadPNG_RW(memory);
    SDL_RWclose(memory);
    std::vector<Rgba> pixels;
    // An empty result stands for failure and leaves width and height untouched; samePixels then
    // reports the difference in size.
    if (!loaded)
        return pixels;
    // RGBA32 means the bytes lie in the order r, g, b, a in memory on any machine, so they can be
    // read one by one below.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    width = rgba->w;
    height = rgba->h;
    for (int y = 0; y < rgba->h; ++y)
    {
        // Rows are pitch bytes apart, which may be more than 4 * w.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
            pixels.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
    }
    SDL_FreeSurface(rgba);
    return pixels;
}

// Decodes with the reader into memory `padding` bytes a row wider than the pixels, in `layout`.
std::vector<Rgba> readerDecode(PngReader& reader, PixelLayout layout, int padding, bool& opaque, bool& ok)
{
    // The reader must have been opened, because its width and height size the buffer. A non-zero
    // padding shows up a decoder that takes rows to be packed.
    const int pitch = 4 * reader.width() + padding;
    // The filler is neither 0 nor 255, so pixels the decoder leaves unwritten stand out in the
    // comparison.
    Bytes memory(std::size_t(pitch) * std::size_t(reader.height()), 0xcd);
    ok = reader.decode(memory.data(), pitch, layout, opaque);
    std::vector<Rgba> pixels;
    for (int y = 0; y < reader.height(); ++y)
        for (int x = 0; x < reader.width(); ++x)
        {
            const std::uint8_t* p = memory.data() + std::size_t(y) * std::size_t(pitch) + 4 * std::size_t(x);
            if (layout == PixelLayout::Rgba)
                pixels.push_back({p[0], p[1], p[2], p[3]});
            else
            {
                std::uint32_t word = 0;
                // Argb is a 32-bit word in the machine's own byte order with alpha in the top
                // byte, so it is taken apart with shifts. Copying the word avoids any demand on
                // alignment.
                std::memcpy(&word, p, 4);
                pixels.push_back({std::uint8_t(word >> 16),
                                  std::uint8_t(word >> 8),
                                  std::uint8_t(word),
                                  std::uint8_t(word >> 24)});
            }
        }
    return pixels;
}

::testing::AssertionResult samePixels(const std::vector<Rgba>& got, const std::vector<Rgba>& expected)
{
    // Checked first because the loop below indexes both lists by the length of one.
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " pixels, expected " << expected.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(Rgba)) != 0)
            return ::testing::AssertionFailure()
                   << "pixel " << i << ": (" << int(got[i].r) << "," << int(got[i].g) << "," << int(got[i].b)
                   << "," << int(got[i].a) << ") expected (" << int(expected[i].r) << ","
                   << int(expected[i].g) << "," << int(expected[i].b) << "," << int(expected[i].a) << ")";
    return ::testing::AssertionSuccess();
}

struct DecodeCase
{
    const char* what;
    PngSpec spec;
    // What decode should report: whether all the pixels of the picture have alpha 255.
    bool opaque;
};

PngSpec spec(int colourType, int width, int height, int chunks = 1)
{
    PngSpec s;
    s.colourType = colourType;
    s.width = width;
    s.height = height;
    s.chunks = chunks;
    return s;
}

// Every colour type and filter, decoded into both layouts and into padded rows, gives the picture's
// pixels (as libpng does), and says whether the picture is opaque.
TEST(PngReaderTest, EveryKindOfPictureDecodesToItsPixels)
{
    std::vector<DecodeCase> cases;
    cases.push_back({"grey", spec(0, 9, 7), true});
    {
        PngSpec s = spec(0, 9, 7);
        s.samples = varyingSamples(s);
        // Taken from the samples, so at least one pixel matches and the picture is certain not to
        // be opaque. The fourth sample is 3 * 37 = 111.
        s.transparent = {0, s.samples[3]}; // one grey level is transparent
        cases.push_back({"grey with a transparent level", s, false});
    }
    cases.push_back({"RGB", spec(2, 17, 11), true});
    cases.push_back({"RGB over three IDAT chunks", spec(2, 17, 11, 3), true});
    cases.push_back({"RGB one pixel", spec(2, 1, 1), true});
    {
        PngSpec s = spec(2, 6, 5);
        s.samples = varyingSamples(s);
        // The colour of the first pixel, (0, 37, 74), written as three two-byte values.
        s.transparent = {0, s.samples[0], 0, s.samples[1], 0, s.samples[2]};
        cases.push_back({"RGB with a transparent colour", s, false});
    }
    {
        PngSpec s = spec(3, 13, 6);
        // Forty entries keep all three formulas within a byte: at i = 39 they give 234, 60 and
        // 117.
        for (int i = 0; i < 40; ++i)
            s.palette.insert(s.palette.end(),
                             {std::uint8_t(i * 6), std::uint8_t(255 - i * 5), std::uint8_t(i * 3)});
        s.samples = varyingSamples(s, 40);
        cases.push_back({"palette", s, true});
        // Covers the first four of the forty entries. The same samples now decode with alpha 0,
        // 128, 255 and 7 for indices 0 to 3, and 255 for the others.
        s.transparent = {0, 128, 255, 7};
        cases.push_back({"palette with transparent entries", s, false});
    }
    {
        // Few distinct values: the filters' predictors tie often, and ties have fixed winners.
        PngSpec s = spec(2, 31, 12);
        std::uint32_t state = 12345;
        for (int i = 0; i < 31 * 12 * 3; ++i)
        {
            // A generator with a fixed seed gives the same picture on each run. The values are
            // limited to 0, 60, 120 and 180.
            state = state * 1103515245u + 12345u;
            s.samples.push_back(std::uint8_t((state >> 16) % 4 * 60));
        }
        cases.push_back({"RGB of few values", s, true});
    }
    cases.push_back({"grey with alpha", spec(4, 5, 8), false});
    cases.push_back({"RGBA", spec(6, 23, 10), false});
    cases.push_back({"RGBA over two IDAT chunks", spec(6, 23, 10, 2), false});
    {
        PngSpec s = spec(6, 4, 3);
        // The colour type has an alpha channel but all its values are 255, so opacity must be
        // judged from the pixels and not from the type.
        s.samples.assign(4 * 3 * 4, 255);
        cases.push_back({"RGBA, every pixel solid", s, true});
    }
    for (DecodeCase& c : cases)
    {
        // Cases that needed their samples early keep them; the others are filled here, before
        // encoding.
        if (c.spec.samples.empty())
            c.spec.samples = varyingSamples(c.spec);
        const Bytes png = makePng(c.spec);
        const std::vector<Rgba> expected = expectedPixels(c.spec);
        int w = 0, h = 0;
        // libpng agrees (SDL_image turns a grey picture with a transparent level into other colours).
        if (!(c.spec.colourType == 0 && !c.spec.transparent.empty()))
        {
            EXPECT_TRUE(samePixels(referenceDecode(png, w, h), expected)) << c.what << ", SDL_image";
        }
        PngReader reader;
        ASSERT_TRUE(reader.openMemory(png.data(), png.size())) << c.what << ": " << reader.error();
        EXPECT_EQ(reader.width(), c.spec.width) << c.what;
        EXPECT_EQ(reader.height(), c.spec.height) << c.what;
        // One opened reader decodes four times, so a decode must not use up or alter what the next
        // one needs. The padding of 12 bytes is three pixels' worth.
        for (const PixelLayout layout : {PixelLayout::Rgba, PixelLayout::Argb})
            for (const int padding : {0, 12})
            {
                // Starts as the wrong answer, so a decode that does not set it fails the check
                // below.
                bool opaque = !c.opaque, ok = false;
                const std::vector<Rgba> got = readerDecode(reader, layout, padding, opaque, ok);
                ASSERT_TRUE(ok) << c.what << ": " << reader.error();
                EXPECT_TRUE(samePixels(got, expected))
                    << c.what << (layout == PixelLayout::Argb ? ", ARGB" : ", RGBA") << ", padding "
                    << padding;
                EXPECT_EQ(opaque, c.opaque) << c.what;
            }
    }
}

// The shipped art as it is drawn: the full-screen background (RGB, every filter), and pictures with
// alpha small enough to be inflated whole beside their memory and too large for it.
TEST(PngReaderTest, TheShippedArtDecodesAsLibpngDecodesIt)
{
    for (const char* name : {"hd/shared/background.png",
                             "hd/landing/twist.png",
                             "md/quizscreen/question_background.png",
                             "hd/quizscreen/question_background.png"})
    {
        const std::string path = std::string(TARNCUP_TEST_ASSETS_DIR) + "/" + name;
        SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        Bytes png(std::size_t(SDL_RWsize(file)));
        ASSERT_EQ(SDL_RWread(file, png.data(), 1, png.size()), png.size());
        SDL_RWclose(file);
        int w = 0, h = 0;
        // Here SDL_image is the sole reference, since there is no spec to compute the pixels from.
        // If it failed, the empty list would not match and the test would fail too.
        const std::vector<Rgba> expected = referenceDecode(png, w, h);
        PngReader reader;
        ASSERT_TRUE(reader.open(path)) << name << ": " << reader.error();
        bool opaque = false, ok = false;
        EXPECT_TRUE(samePixels(readerDecode(reader, PixelLayout::Argb, 0, opaque, ok), expected)) << name;
        EXPECT_TRUE(ok) << name;
    }
}

// A damaged file is refused (never read past its bytes; ASan watches), and valid PNGs of kinds left
// to SDL_image say so rather than failing as damaged.
// A picture kept at a smaller size takes exactly the texels of the full decode that a nearest copy
// picks, rows taken twice included: inflated whole (small, or without alpha), or a row at a time.
TEST(PngReaderTest, ASampledDecodeTakesTheFullDecodesTexels)
{
    for (const char* name :
         {"hd/landing/twist.png", "hd/shared/background.png", "hd/quizscreen/question_background.png"})
    {
        engine::PngReader reader;
        ASSERT_TRUE(reader.open(std::string(TARNCUP_TEST_ASSETS_DIR) + "/" + name)) << reader.error();
        const int w = reader.width(), h = reader.height();
        std::vector<std::uint32_t> full(std::size_t(w) * std::size_t(h));
        bool opaque = false;
        ASSERT_TRUE(reader.decode(full.data(), 4 * w, engine::PixelLayout::Argb, opaque)) << name;
        // Indices into the full picture in ascending order, with repeats allowed. Row 0 is left
        // out, yet it still has to be unfiltered when row 1 is predicted from it.
        const std::vector<int> columns = {0, 3, 3, w / 2, w - 1};
        const std::vector<int> rows = {1, 1, h / 3, h - 2, h - 1};
        std::vector<std::uint32_t> sampled(columns.size() * rows.size());
        bool sampledOpaque = false;
        ASSERT_TRUE(reader.decodeSampled(
            sampled.data(), int(4 * columns.size()), engine::PixelLayout::Argb, sampledOpaque, columns, rows))
            << reader.error();
        // Opacity is expected for the sampled texels alone, so a picture with alpha may still
        // count as opaque here.
        bool allSolid = true;
        for (std::size_t j = 0; j < rows.size(); ++j)
            for (std::size_t i = 0; i < columns.size(); ++i)
            {
                // Output texel (i, j) comes from column columns[i] of row rows[j]; with rows = {1,
                // 1, ...} the first two output rows are equal.
                const std::uint32_t texel =
                    full[std::size_t(rows[j]) * std::size_t(w) + std::size_t(columns[i])];
                EXPECT_EQ(sampled[j * columns.size() + i], texel) << name << " " << i << "," << j;
                allSolid = allSolid && (texel >> 24) == 255;
            }
        EXPECT_EQ(sampledOpaque, allSolid) << name;
        // A repeated row is accepted above, but a step back from 2 to 1 is refused.
        EXPECT_FALSE(reader.decodeSampled(sampled.data(),
                                          int(4 * columns.size()),
                                          engine::PixelLayout::Argb,
                                          sampledOpaque,
                                          columns,
                                          {2, 1}))
            << "rows out of order";
    }
}

TEST(PngReaderTest, DamagedFilesAreRefusedAndOtherKindsAreLeftToSdlImage)
{
    PngSpec rgb = spec(2, 8, 6);
    rgb.samples = varyingSamples(rgb);
    const Bytes good = makePng(rgb);
    // Finds the start of the chunk, which is its length field; the type stands 4 bytes further on
    // and the data 8. The search begins after the 8-byte signature, and 0 means no such chunk.
    const auto idatAt = [&](const Bytes& png)
    {
        for (std::size_t i = 8; i + 8 <= png.size(); ++i)
            if (std::memcmp(png.data() + i + 4, "IDAT", 4) == 0)
                return i;
        return std::size_t(0);
    };
    struct Refused
    {
        const char* what;
        Bytes png;
        // opens is what openMemory should return; unsupported marks a valid kind that is left to
        // SDL_image. A case that opens is expected to fail when decoded.
        bool opens, unsupported;
    };
    std::vector<Refused> cases;
    cases.push_back({"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, false, false});
    // Twenty bytes from the chunk's start keep its length, its type and 12 bytes of data.
    cases.push_back({"cut inside the image data",
                     Bytes(good.begin(), good.begin() + long(idatAt(good) + 20)),
                     false,
                     false});
    {
        Bytes damaged = good;
        // Offset 10 is the third data byte. Its stored CRC stays as it was, so the chunk no longer
        // matches it and the file is refused on opening.
        const std::size_t data = idatAt(good) + 10;
        ASSERT_LT(data, damaged.size());
        damaged.at(data) = std::uint8_t(damaged.at(data) ^ 0x40);
        cases.push_back({"a flipped bit in the image data", damaged, false, false});
    }
    {
        PngSpec s = rgb;
        // Row 2 is the first with filter 9. Chunks and checksums are in order, so the fault
        // appears when the rows are unfiltered.
        s.filters = {0, 1, 9};
        cases.push_back({"an unknown row filter", makePng(s), true, false});
    }
    {
        PngSpec s = rgb;
        // The stream is complete and well compressed but ends after 3 of the 6 rows.
        s.rowsCompressed = 3;
        cases.push_back({"fewer rows than the header says", makePng(s), true, false});
    }
    {
        PngSpec s = spec(3, 4, 4);
        s.palette = {0, 0, 0, 255, 255, 255};
        s.samples.assign(16, 1);
        // The palette has two entries, so the valid indices are 0 and 1; the tenth pixel points
        // past them.
        s.samples[9] = 5;
        cases.push_back({"a pixel past the palette", makePng(s), true, false});
    }
    {
        PngSpec s = spec(2, 4, 4);
        // The header alone carries the depth. The rows are still written at one byte per channel,
        // which is enough for a file that is to be turned away on opening.
        s.depth = 16;
        s.samples.assign(4 * 4 * 6, 0);
        cases.push_back({"16 bits a channel", makePng(s), false, true});
    }
    {
        PngSpec s = spec(2, 4, 4);
        s.interlace = 1;
        s.samples.assign(4 * 4 * 3, 0);
        cases.push_back({"interlaced", makePng(s), false, true});
    }
    {
        PngSpec s = spec(2, 4, 4);
        // Unlike 16 bits or interlacing, this is not a valid PNG, so the reader must not report it
        // as merely unsupported.
        s.depth = 5;
        s.samples.assign(4 * 4 * 3, 0);
        cases.push_back({"a bit depth no PNG has", makePng(s), false, false});
    }
    for (const Refused& c : cases)
    {
        PngReader reader;
        const bool opened = reader.openMemory(c.png.data(), c.png.size());
        EXPECT_EQ(opened, c.opens) << c.what << ": " << reader.error();
        EXPECT_EQ(reader.unsupported(), c.unsupported) << c.what;
        if (!opened)
        {
            EXPECT_FALSE(reader.error().empty()) << c.what;
            continue;
        }
        // Starts as true so that the failure has to come from the decode itself.
        bool opaque = false, ok = true;
        (void)readerDecode(reader, PixelLayout::Rgba, 0, opaque, ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_FALSE(reader.error().empty()) << c.what;
    }
}

// Pictures are PNGs only: SDL_image's IMG_Load guessed at anything else, and read a stray file as
// SVG (leaking in Debian's SDL2_image). A valid PNG of a kind the reader leaves aside still loads.
TEST(PngReaderTest, ATextureReadsPngFilesOnly)
{
    test::TempDir dir;
    // Returns the path so that a call can be used straight as an argument. Its checks are EXPECTs
    // because a fatal assertion can't return a value.
    const auto write = [&](const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir.file(name);
        SDL_RWops* file = SDL_RWFromFile(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(SDL_RWwrite(file, bytes.data(), 1, bytes.size()), bytes.size());
        SDL_RWclose(file);
        return path;
    };
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                            "<rect width='4' height='4' fill='red'/></svg>";
    SDL_Surface* bmp = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(bmp, nullptr);
    // Named .png like the SVG file, so refusing either one must come from its content and not from
    // its extension.
    const std::string bmpPath = dir.file("picture.bmp.png");
    ASSERT_EQ(SDL_SaveBMP(bmp, bmpPath.c_str()), 0);
    SDL_FreeSurface(bmp);
    for (const std::string& path : {write("drawing.png", Bytes(svg.begin(), svg.end())), bmpPath})
    {
        engine::Texture* texture = engine::Texture::createFromFile(path);
        EXPECT_EQ(texture, nullptr) << path;
        // Reached with a texture only when the check above has failed; releasing it keeps that
        // failure from adding a leak.
        if (texture)
            texture->release();
    }

    // 4 x 4 RGB at 16 bits: laid out as 8 x 4 at 8 bits with unfiltered rows (the same bytes), then
    // the header's width and its CRC put right.
    PngSpec wide = spec(2, 8, 4);
    wide.filters = {0};
    // Each row has 8 * 3 = 24 bytes, the same as 4 pixels of three 16-bit channels, so the
    // compressed data fits the changed header as it is.
    wide.samples.assign(8 * 4 * 3, 0x80);
    Bytes deep = makePng(wide);
    // The header body starts at offset 16, after the signature, length and type. Width fills 16 to
    // 19, so this is its low byte; height follows, and depth is at 24.
    deep.at(19) = 4;
    deep.at(24) = 16;
    // Covers the 4 type bytes and 13 body bytes from offset 12, which puts the stored CRC at
    // offset 29. Left unrepaired, the header would be taken for damaged.
    const uLong crc = crc32(0, deep.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        deep.at(std::size_t(29 + i)) = std::uint8_t(crc >> (24 - 8 * i));
    engine::Texture* texture = engine::Texture::createFromFile(write("deep.png", deep));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelsWide(), 4);
    EXPECT_NE(texture->pixels(), nullptr) << "a 16-bit PNG goes to SDL_image's PNG decoder";
    texture->release();
}

} // namespace
