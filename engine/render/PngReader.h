#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine
{

// The 32-bit layouts a picture is decoded into: Rgba has the bytes R, G, B, A in memory (SDL's
// RGBA32); Argb is one 32-bit word A R G B in the host's order (SDL's ARGB8888, the software
// renderer's own frame layout).
enum class PixelLayout
{
    Rgba,
    Argb,
};

// Decodes a PNG file straight into memory the caller owns, such as the pixels of a texture, without
// a decoded copy of its own on the way: a picture of three or fewer bytes a pixel is inflated into
// the tail of the caller's memory and spread out row by row in place, a picture with alpha is
// inflated whole beside it when small, a row at a time when large. Takes the kinds of PNG the game ships (8
// bits a channel, not interlaced: grey, grey with alpha, RGB, RGBA, a palette, transparency chunks); other
// valid PNGs (16 bits, fewer than 8, interlaced) report unsupported() and are left to SDL_image. A damaged
// file is refused with an error, never read outside its bytes.
class PngReader final
{
public:
    // Reads the file and checks its signature, the header and the CRC of every critical chunk.
    // False with error() when it cannot be read, is not a PNG this reader takes, or is damaged.
    [[nodiscard]] bool open(const std::string& path);
    // The same for a file already in memory (copied).
    [[nodiscard]] bool openMemory(const std::uint8_t* bytes, std::size_t size);

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    // Whether open() refused a valid PNG of a kind this reader leaves to SDL_image.
    [[nodiscard]] bool unsupported() const { return m_unsupported; }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // Decodes into `pixels`, height() rows `pitch` bytes apart (pitch at least 4 * width(), the
    // memory pitch * height() bytes), each width() pixels in `layout`. `opaque` tells afterwards
    // whether every pixel has full alpha. False with error() when the compressed data is damaged or
    // short; the pixels are then undefined.
    [[nodiscard]] bool decode(void* pixels, int pitch, PixelLayout layout, bool& opaque);

    // Decodes only the texels of `columns` (each in [0, width())) on the rows `rows` (each in
    // [0, height()), in rising order) into `pixels`: rows.size() rows `pitch` bytes apart, each
    // columns.size() pixels, the texels a nearest-texel copy to a smaller size picks. `opaque`
    // tells whether every texel taken has full alpha. False with error() as decode().
    [[nodiscard]] bool decodeSampled(void* pixels,
                                     int pitch,
                                     PixelLayout layout,
                                     bool& opaque,
                                     const std::vector<int>& columns,
                                     const std::vector<int>& rows);

    // Inflates the whole image data now, into memory of the reader's own that a later
    // decodeSampled() takes its rows from instead of inflating them itself: the slow part of a large
    // picture's decode, which needs no renderer and no target, done ahead on another thread. False
    // with error() when the data is damaged or there is no memory for it (a later decode then tries
    // the ordinary way); only where the picture would be inflated whole anyway.
    [[nodiscard]] bool inflateAhead();
    [[nodiscard]] bool hasInflatedAhead() const { return m_inflated != nullptr; }

private:
    bool fail(const std::string& why, bool unsupported = false);
    bool parse();
    bool inflateAll(std::uint8_t* target, std::size_t size);
    bool decodeInPlace(std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque);
    bool decodeBuffered(std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque);
    // Undoes the filters of all rows of `filtered` (height() rows, each a filter byte and the row)
    // and spreads them into `pixels`; row y may overwrite filtered rows up to y.
    bool spreadRows(const std::uint8_t* filtered,
                    std::uint8_t* pixels,
                    std::size_t pitch,
                    PixelLayout layout,
                    bool& opaque);
    bool decodeStreaming(std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque);
    // Undoes the filter of one row (`filter` from the row's first byte) from `in` into `out`,
    // against the previous unfiltered row `prior`.
    bool unfilter(int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior) const;
    // Spreads one unfiltered row into `target` in `layout`; clears `opaque` on any translucent pixel.
    void expand(const std::uint8_t* row, std::uint8_t* target, PixelLayout layout, bool& opaque) const;

    std::vector<std::uint8_t> m_file;
    std::unique_ptr<std::uint8_t[]> m_inflated; // inflateAhead's rows, each a filter byte and the row
    std::vector<std::uint8_t> m_joined;         // the compressed data when it spans several IDAT chunks
    const std::uint8_t* m_data = nullptr;
    std::size_t m_dataSize = 0;
    int m_width = 0;
    int m_height = 0;
    int m_colourType = 0;
    int m_channels = 0;                         // bytes a pixel in the file
    std::array<std::uint32_t, 256> m_palette{}; // R G B A packed as bytes R, G, B, A of a word
    int m_paletteSize = 0;
    bool m_hasKey = false; // tRNS for grey or RGB: this one colour is transparent
    std::uint16_t m_key[3] = {0, 0, 0};
    bool m_unsupported = false;
    std::string m_error;
};

} // namespace engine
