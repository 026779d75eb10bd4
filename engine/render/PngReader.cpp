#include "engine/render/PngReader.h"

#include <zlib.h>

#ifdef TARNCUP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace engine
{
namespace
{

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kLargestSide = 1u << 15; // as the texture's header check
// The most filtered bytes a decode inflates into memory of its own beside the caller's.
constexpr std::size_t kLargestSideCopy = std::size_t(2) << 20;

std::uint32_t be32(const std::uint8_t* p)
{
    // Each byte is widened before its shift, so a high first byte cannot land in an int's sign
    // bit. The bytes 0, 0, 1, 2 give 258.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

bool isType(const std::uint8_t* type, const char* name)
{
    // Compares exactly four bytes, since a chunk type in the file has no terminating zero.
    return std::memcmp(type, name, 4) == 0;
}

struct CloseFile
{
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// The predictor of filter 4: whichever of left (a), above (b) and upper left (c) is nearest to
// a + b - c, ties going in that order. Written without branches: the picks follow the picture, and
// a mispredicted branch per byte costs more than the whole sum.
inline int paeth(int a, int b, int c)
{
    // These are the distances of a + b - c to a, b and c with the common terms cancelled. For a =
    // 10, b = 20, c = 12 they are 8, 2 and 6, so b is picked. The strict comparisons below settle
    // ties: a wins over b, and either wins over c.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const bool above = pb < pa;
    const int nearer = above ? b : a;
    const int distance = above ? pb : pa;
    return pc < distance ? c : nearer;
}

// Calls step(i, lane) for every byte of a row, `N` bytes a pixel, with `lane` a compile-time
// constant, so the running values of each channel stay in registers.
template <int N, typename Step> inline void eachByte(std::size_t n, Step&& step)
{
    // n is a whole number of pixels, so no bytes are left over. Pixels must go left to right,
    // because the steps carry values from one pixel to the next.
    for (std::size_t i = 0; i + N <= n; i += N)
    {
        step(i, std::integral_constant<int, 0>{});
        if constexpr (N > 1)
            step(i + 1, std::integral_constant<int, 1>{});
        if constexpr (N > 2)
            step(i + 2, std::integral_constant<int, 2>{});
        if constexpr (N > 3)
            step(i + 3, std::integral_constant<int, 3>{});
    }
}

// One row's filter undone, `N` bytes a pixel.
template <int N>
bool unfilterRow(
    int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior, std::size_t n)
{
    // Pixels beyond the left edge count as zero, so the first pixel needs no special case. One
    // slot per channel suffices, as each filter looks back one pixel at most.
    int left[4] = {0, 0, 0, 0}, upperLeft[4] = {0, 0, 0, 0};
    switch (filter)
    {
    case 0:
        std::memcpy(out, in, n);
        return true;
    case 1:
        eachByte<N>(n,
                    [&](std::size_t i, auto lane)
                    {
                        // Filter sums wrap at 8 bits: 200 + 100 = 300 is stored as 44. The wrapped
                        // value, not the full sum, must be carried to the next pixel.
                        left[lane] = (in[i] + left[lane]) & 0xff;
                        out[i] = std::uint8_t(left[lane]);
                    });
        return true;
    case 2:
        // Only the byte straight above matters here, so the pixel size plays no part. In the first
        // row prior is all zeros and the bytes pass through unchanged.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::uint8_t(in[i] + prior[i]);
        return true;
    case 3:
        eachByte<N>(n,
                    [&](std::size_t i, auto lane)
                    {
                        // The sum of left and above is taken in int and must not wrap before it is
                        // halved: 255 and 255 average to 255, not 127.
                        left[lane] = (in[i] + ((left[lane] + prior[i]) >> 1)) & 0xff;
                        out[i] = std::uint8_t(left[lane]);
                    });
        return true;
    case 4:
        eachByte<N>(n,
                    [&](std::size_t i, auto lane)
                    {
                        const int above = prior[i];
                        left[lane] = (in[i] + paeth(left[lane], above, upperLeft[lane])) & 0xff;
                        // Saved only after the predictor has used the old value: what is above
                        // this pixel is upper left of the next one.
                        upperLeft[lane] = above;
                        out[i] = std::uint8_t(left[lane]);
                    });
        return true;
    default:
        return false;
    }
}

// Room for a whole picture's filtered rows, given back to the system as soon as the decode ends,
// and left unzeroed (the inflating writes every byte): a vector cleared the background's 8.4 MB
// first. A large one is mapped on its own, so that it goes back at once rather than stay in the
// heap. Not in huge pages: with the system's defragmenting on request, a quarter of the launches
// then waited some 17 ms for the kernel to compact memory, for 3 ms saved in the others.
class Scratch final
{
public:
    explicit Scratch(std::size_t size)
        : m_size(size)
    {
#ifdef __linux__
        constexpr std::size_t kMappedFrom = std::size_t(1) << 20;
        if (size >= kMappedFrom)
        {
            void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at != MAP_FAILED)
            {
                m_bytes = static_cast<std::uint8_t*>(at);
                m_mapped = size;
                return;
            }
        }
#endif
        m_owned.reset(new (std::nothrow) std::uint8_t[size]);
        m_bytes = m_owned.get();
    }
    ~Scratch()
    {
#ifdef __linux__
        if (m_mapped)
            munmap(m_bytes, m_mapped);
#endif
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    [[nodiscard]] std::uint8_t* data() const
    {
        return m_bytes;
    }
    [[nodiscard]] std::size_t size() const
    {
        return m_size;
    }

private:
    std::size_t m_size;
    std::uint8_t* m_bytes = nullptr;
    std::unique_ptr<std::uint8_t[]> m_owned;
    std::size_t m_mapped = 0;
};

} // namespace

// The result is false in every case, so a caller can report and leave in one statement. Both
// fields are overwritten, so an ordinary failure also clears an earlier unsupported mark.
bool PngReader::fail(const std::string& why, bool unsupported)
{
    m_error = why;
    m_unsupported = unsupported;
    return false;
}

bool PngReader::open(const std::string& path)
{
    m_file.clear();
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail("cannot open the file");
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return fail("cannot read the file");
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return fail("cannot read the file");
    m_file.resize(std::size_t(size));
    // An empty file skips the read and is then refused by parse() for lacking a signature.
    if (size > 0 && std::fread(m_file.data(), 1, m_file.size(), file.get()) != m_file.size())
        return fail("cannot read the file");
    return parse();
}

bool PngReader::openMemory(const std::uint8_t* bytes, std::size_t size)
{
    m_file.assign(bytes, bytes + size);
    return parse();
}

// Clears the results of an earlier file first and sets m_data only once the chunk walk has
// succeeded. After a failed parse m_data is therefore still null, which makes decode() refuse.
bool PngReader::parse()
{
    m_error.clear();
    m_unsupported = false;
    m_joined.clear();
    m_data = nullptr;
    m_dataSize = 0;
    m_paletteSize = 0;
    m_hasKey = false;
    m_width = m_height = 0;
    const std::uint8_t* bytes = m_file.data();
    const std::size_t size = m_file.size();
    if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0)
        return fail("not a PNG file");
    std::size_t at = 8;
    bool header = false, ended = false, dataEnded = false;
    std::vector<std::pair<std::size_t, std::size_t>> data; // offset and length of each IDAT
    while (!ended)
    {
        // A chunk takes at least 12 bytes: length, type and checksum, 4 each. `at` never passes
        // size, so the subtraction cannot wrap below zero.
        if (size - at < 12)
            return fail("the file ends inside a chunk");
        const std::uint32_t length = be32(bytes + at);
        const std::uint8_t* type = bytes + at + 4;
        // The length is held against what remains instead of being added to `at`, so a huge value
        // cannot wrap round and pass.
        if (length > size - at - 12)
            return fail("a chunk runs past the end of the file");
        const std::uint8_t* body = type + 4;
        // Bit 0x20 is what makes an ASCII letter lower case. A capital first letter marks a chunk
        // a decoder must understand; others may be skipped, and their checksum is not looked at.
        const bool criticalChunk = (type[0] & 0x20) == 0;
        if (criticalChunk)
        {
            // The checksum covers the four type bytes as well as the body, but not the length
            // field.
            const auto crc = std::uint32_t(crc32(0L, type, uInt(length) + 4));
            if (crc != be32(body + length))
                return fail("a chunk's checksum does not match");
        }
        if (!header && !isType(type, "IHDR"))
            return fail("the header chunk is not first");
        if (isType(type, "IHDR"))
        {
            if (header || length != 13)
                return fail("a damaged header chunk");
            header = true;
            const std::uint32_t w = be32(body), h = be32(body + 4);
            const int depth = body[8], colour = body[9];
            if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide)
                return fail("a picture size this game does not take");
            if (body[10] != 0 || body[11] != 0 || body[12] > 1)
                return fail("an unknown compression, filter or interlace method");
            // Channels by colour type; 0 marks the numbers 1 and 5, which PNG does not define. The
            // test for colour > 6 has to come first to keep the index inside the table.
            static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
            if (colour > 6 || kChannels[colour] == 0)
                return fail("an unknown colour type");
            // Runs before the test for supported kinds, so an impossible pair such as RGB with 4
            // bits counts as damage and is not passed on as unsupported.
            const bool validDepth =
                colour == 3   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                : colour == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                              : (depth == 8 || depth == 16);
            if (!validDepth)
                return fail("a bit depth the colour type does not allow");
            if (depth != 8 || body[12] != 0)
                return fail("16 or fewer than 8 bits a channel, or interlaced", true);
            m_width = int(w);
            m_height = int(h);
            m_colourType = colour;
            m_channels = kChannels[colour];
        }
        else if (isType(type, "PLTE"))
        {
            if (length % 3 != 0 || length / 3 > 256 || length == 0 || !data.empty())
                return fail("a damaged palette");
            m_paletteSize = int(length / 3);
            // Red goes in the lowest byte and alpha starts at 255, so the bytes 0x10, 0x20, 0x30
            // become 0xff302010. A later tRNS chunk replaces only the alpha.
            for (int i = 0; i < m_paletteSize; ++i)
                m_palette[std::size_t(i)] = std::uint32_t(body[3 * i]) |
                                            (std::uint32_t(body[3 * i + 1]) << 8) |
                                            (std::uint32_t(body[3 * i + 2]) << 16) | (0xffu << 24);
        }
        else if (isType(type, "tRNS"))
        {
            // Ancillary: one that does not fit its picture is ignored, as decoders do.
            if (m_colourType == 3 && m_paletteSize > 0 && length <= std::uint32_t(m_paletteSize))
            {
                // The chunk may be shorter than the palette; the entries it does not reach stay
                // opaque.
                for (std::uint32_t i = 0; i < length; ++i)
                    m_palette[i] = (m_palette[i] & 0x00ffffffu) | (std::uint32_t(body[i]) << 24);
            }
            else if ((m_colourType == 0 && length == 2) || (m_colourType == 2 && length == 6))
            {
                m_hasKey = true;
                // Key samples take two bytes, high byte first, even in an 8-bit picture: 0x00,
                // 0x80 is 128. A key above 255 matches no pixel.
                for (std::uint32_t i = 0; i < length / 2; ++i)
                    m_key[i] = std::uint16_t((body[2 * i] << 8) | body[2 * i + 1]);
            }
        }
        else if (isType(type, "IDAT"))
        {
            if (dataEnded)
                return fail("the image data is not in one run of chunks");
            data.emplace_back(std::size_t(body - bytes), std::size_t(length));
        }
        else if (isType(type, "IEND"))
            ended = true;
        else if (criticalChunk)
            return fail("an unknown critical chunk");
        // The first other chunk after image data closes the run, and a further IDAT is then an
        // error.
        if (!data.empty() && !isType(type, "IDAT"))
            dataEnded = true;
        at += std::size_t(length) + 12;
    }
    if (data.empty())
        return fail("no image data");
    if (m_colourType == 3 && m_paletteSize == 0)
        return fail("a palette picture without its palette");
    // With a single IDAT the compressed bytes are used where they lie in m_file; only a split
    // stream has to be copied together.
    if (data.size() == 1)
    {
        m_data = bytes + data[0].first;
        m_dataSize = data[0].second;
    }
    else
    {
        for (const auto& [offset, length] : data)
            m_joined.insert(m_joined.end(), bytes + offset, bytes + offset + length);
        m_data = m_joined.data();
        m_dataSize = m_joined.size();
    }
    return true;
}

// Turns the channel count, known only at run time, into a template argument, so the choice is made
// once a row and not once a byte.
bool PngReader::unfilter(int filter,
                         const std::uint8_t* in,
                         std::uint8_t* out,
                         const std::uint8_t* prior) const
{
    const std::size_t n = std::size_t(m_width) * std::size_t(m_channels);
    switch (m_channels)
    {
    case 1:
        return unfilterRow<1>(filter, in, out, prior, n);
    case 2:
        return unfilterRow<2>(filter, in, out, prior, n);
    case 3:
        return unfilterRow<3>(filter, in, out, prior, n);
    default:
        return unfilterRow<4>(filter, in, out, prior, n);
    }
}

namespace
{

// One row spread out, the layout fixed at compile time so that the loops of the common kinds
// (RGB and RGBA without a transparent colour) carry no branch per pixel and vectorise: this loop is
// half of decoding the full-screen background.
template <PixelLayout Layout>
bool expandRow(int colourType,
               const std::uint8_t* row,
               std::uint8_t* target,
               int w,
               const std::array<std::uint32_t, 256>& palette,
               bool hasKey,
               const std::uint16_t* key)
{
    const auto write = [target](int x, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
    {
        if constexpr (Layout == PixelLayout::Rgba)
        {
            const std::uint32_t bytes[4] = {r, g, b, a};
            for (int k = 0; k < 4; ++k)
                target[4 * x + k] = std::uint8_t(bytes[k]);
        }
        else
        {
            const std::uint32_t word = (a << 24) | (r << 16) | (g << 8) | b;
            std::memcpy(target + 4 * x, &word, sizeof word);
        }
    };
    std::uint32_t alphaAll = 0xff;
    switch (colourType)
    {
    case 0:
        for (int x = 0; x < w; ++x)
        {
            const std::uint32_t v = row[x];
            const std::uint32_t a = hasKey && v == key[0] ? 0 : 255;
            alphaAll &= a;
            write(x, v, v, v, a);
        }
        break;
    case 2:
        if (!hasKey)
        {
            for (int x = 0; x < w; ++x)
                write(x, row[3 * x], row[3 * x + 1], row[3 * x + 2], 255);
            break;
        }
        for (int x = 0; x < w; ++x)
        {
            const std::uint8_t* p = row + 3 * x;
            const std::uint32_t a = p[0] == key[0] && p[1] == key[1] && p[2] == key[2] ? 0 : 255;
            alphaAll &= a;
            write(x, p[0], p[1], p[2], a);
        }
        break;
    case 3:
        for (int x = 0; x < w; ++x)
        {
            const std::uint32_t c = palette[row[x]]; // entries past the palette were checked before
            const std::uint32_t a = c >> 24;
            alphaAll &= a;
            write(x, c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, a);
        }
        break;
    case 4:
        for (int x = 0; x < w; ++x)
        {
            const std::uint32_t v = row[2 * x], a = row[2 * x + 1];
            alphaAll &= a;
            write(x, v, v, v, a);
        }
        break;
    default:
        if constexpr (Layout == PixelLayout::Rgba)
        {
            std::memcpy(target, row, std::size_t(w) * 4);
            for (int x = 0; x < w; ++x)
                alphaAll &= row[4 * x + 3];
            break;
        }
        for (int x = 0; x < w; ++x)
        {
            const std::uint8_t* p = row + 4 * x;
            alphaAll &= p[3];
            write(x, p[0], p[1], p[2], p[3]);
        }
        break;
    }
    return alphaAll == 0xff;
}

} // namespace

void PngReader::expand(const std::uint8_t* row, std::uint8_t* target, PixelLayout layout, bool& opaque) const
{
    const bool solid =
        layout == PixelLayout::Rgba
            ? expandRow<PixelLayout::Rgba>(m_colourType, row, target, m_width, m_palette, m_hasKey, m_key)
            : expandRow<PixelLayout::Argb>(m_colourType, row, target, m_width, m_palette, m_hasKey, m_key);
    opaque = opaque && solid;
}

bool PngReader::decode(void* pixels, int pitch, PixelLayout layout, bool& opaque)
{
    opaque = true;
    if (!m_data || !pixels || pitch < 4 * m_width)
        return fail("nothing to decode into");
    auto* target = static_cast<std::uint8_t*>(pixels);
    const std::size_t rowPitch = std::size_t(pitch);
#ifdef TARNCUP_HAVE_LIBDEFLATE
    const std::size_t stride = std::size_t(m_width) * std::size_t(m_channels) + 1;
    if (rowPitch >= stride)
        return decodeInPlace(target, rowPitch, layout, opaque);
    // A picture with alpha does not fit its own memory filtered (a byte a row more): a small one is
    // inflated whole beside it, three times as fast as zlib a row at a time (the menu's turning glow
    // was the slowest picture of the first frame), a large one keeps to its own memory.
    if (stride * std::size_t(m_height) <= kLargestSideCopy)
        return decodeBuffered(target, rowPitch, layout, opaque);
#endif
    return decodeStreaming(target, rowPitch, layout, opaque);
}

bool PngReader::inflateAll(std::uint8_t* target, std::size_t size)
{
#ifdef TARNCUP_HAVE_LIBDEFLATE
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater)
        return fail("out of memory");
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater, m_data, m_dataSize, target, size, &produced);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS || produced != size)
        return fail("damaged or short image data");
    return true;
#else
    (void)target;
    (void)size;
    return fail("not built with libdeflate");
#endif
}

bool PngReader::spreadRows(
    const std::uint8_t* filtered, std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque)
{
    const std::size_t rowBytes = std::size_t(m_width) * std::size_t(m_channels);
    const std::size_t stride = rowBytes + 1;
    std::vector<std::uint8_t> prior(rowBytes, 0), row(rowBytes);
    for (std::size_t y = 0; y < std::size_t(m_height); ++y)
    {
        const std::uint8_t* in = filtered + y * stride;
        if (!unfilter(in[0], in + 1, row.data(), prior.data()))
            return fail("an unknown row filter");
        if (m_colourType == 3 &&
            std::any_of(row.begin(), row.end(), [&](std::uint8_t i) { return i >= m_paletteSize; }))
            return fail("a pixel outside the palette");
        expand(row.data(), pixels + y * pitch, layout, opaque);
        prior.swap(row);
    }
    return true;
}

bool PngReader::decodeInPlace(std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque)
{
    // The filtered rows (a filter byte and the row) go to the tail of the caller's memory. Row y
    // is spread out to its place, which ends at or before where filtered row y + 1 begins, since a
    // pixel takes at least one byte more spread out than filtered when it has three or fewer bytes.
    const std::size_t stride = std::size_t(m_width) * std::size_t(m_channels) + 1;
    const std::size_t rows = std::size_t(m_height);
    std::uint8_t* filtered = pixels + pitch * rows - stride * rows;
    if (!inflateAll(filtered, stride * rows))
        return false;
    return spreadRows(filtered, pixels, pitch, layout, opaque);
}

bool PngReader::decodeSampled(void* pixels,
                              int pitch,
                              PixelLayout layout,
                              bool& opaque,
                              const std::vector<int>& columns,
                              const std::vector<int>& rows)
{
    opaque = true;
    if (!m_data || !pixels || columns.empty() || rows.empty() || pitch < 4 * int(columns.size()))
        return fail("nothing to decode into");
    for (const int x : columns)
        if (x < 0 || x >= m_width)
            return fail("a column outside the picture");
    for (std::size_t j = 0; j < rows.size(); ++j)
        if (rows[j] < 0 || rows[j] >= m_height || (j > 0 && rows[j] < rows[j - 1]))
            return fail("rows outside the picture or out of order");
    // Every row is needed to undo the filters of the ones taken, and only the rows taken are spread
    // out. A small picture, or one without alpha (the full-screen background, which the first frame
    // waits for, took 9.3 ms through zlib), is inflated whole beside the smaller memory and freed at
    // once; a large card with alpha a row at a time, as its whole copy, made while its screen is up,
    // raised the play's peak by 2.6 MiB.
    const std::size_t rowBytes = std::size_t(m_width) * std::size_t(m_channels);
    const std::size_t stride = rowBytes + 1;
    bool streaming = true;
#ifdef TARNCUP_HAVE_LIBDEFLATE
    streaming = !(stride * std::size_t(m_height) <= kLargestSideCopy || m_channels < 4);
#endif
    const bool ahead = m_inflated != nullptr;
    streaming = streaming && !ahead;
    Scratch filtered(ahead ? 0 : streaming ? stride : stride * std::size_t(m_height));
    if (!ahead && !filtered.data())
        return fail("out of memory");
    z_stream stream{};
    if (!streaming && !ahead && !inflateAll(filtered.data(), filtered.size()))
        return false;
    const std::uint8_t* whole = ahead ? m_inflated.get() : filtered.data();
    if (streaming)
    {
        if (inflateInit(&stream) != Z_OK)
            return fail("out of memory");
        stream.next_in = const_cast<Bytef*>(m_data);
        stream.avail_in = uInt(m_dataSize);
    }
    struct EndStream
    {
        z_stream* stream;
        ~EndStream()
        {
            if (stream)
                inflateEnd(stream);
        }
    } ending{streaming ? &stream : nullptr};
    // The filtered row y: from the whole inflated picture, or the next one out of the stream.
    const auto filteredRow = [&](int y) -> const std::uint8_t*
    {
        if (!streaming)
            return whole + std::size_t(y) * stride;
        stream.next_out = filtered.data();
        stream.avail_out = uInt(stride);
        while (stream.avail_out > 0)
        {
            const int status = inflate(&stream, Z_NO_FLUSH);
            if ((status != Z_OK && status != Z_STREAM_END) ||
                (status == Z_STREAM_END && stream.avail_out > 0))
                return nullptr;
        }
        return filtered.data();
    };
    std::vector<std::uint8_t> prior(rowBytes, 0), row(rowBytes), spread(std::size_t(m_width) * 4);
    auto* target = static_cast<std::uint8_t*>(pixels);
    std::size_t next = 0; // the first output row not yet written
    for (int y = 0; y < m_height && next < rows.size(); ++y)
    {
        const std::uint8_t* in = filteredRow(y);
        if (!in)
            return fail("damaged or short image data");
        if (!unfilter(in[0], in + 1, row.data(), prior.data()))
            return fail("an unknown row filter");
        if (rows[next] == y)
        {
            if (m_colourType == 3 &&
                std::any_of(row.begin(), row.end(), [&](std::uint8_t i) { return i >= m_paletteSize; }))
                return fail("a pixel outside the palette");
            bool ignored = true;
            expand(row.data(), spread.data(), layout, ignored);
            std::uint8_t* first = target + next * std::size_t(pitch);
            std::uint32_t alphaAll = 0xff;
            for (std::size_t i = 0; i < columns.size(); ++i)
            {
                std::memcpy(first + 4 * i, spread.data() + 4 * std::size_t(columns[i]), 4);
                std::uint32_t word = 0;
                std::memcpy(&word, first + 4 * i, 4);
                alphaAll &= layout == PixelLayout::Rgba ? first[4 * i + 3] : word >> 24;
            }
            opaque = opaque && alphaAll == 0xff;
            // Rows taken twice (a copy to a larger size on this axis) are the same texels again.
            while (++next < rows.size() && rows[next] == y)
                std::memcpy(target + next * std::size_t(pitch), first, 4 * columns.size());
        }
        prior.swap(row);
    }
    return true;
}

bool PngReader::inflateAhead()
{
#ifdef TARNCUP_HAVE_LIBDEFLATE
    if (!m_data)
        return fail("nothing to inflate");
    const std::size_t size = (std::size_t(m_width) * std::size_t(m_channels) + 1) * std::size_t(m_height);
    // Not zeroed first: the inflate writes every byte, and zeroing would touch all of it twice.
    std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[size]);
    if (!rows)
        return fail("out of memory");
    if (!inflateAll(rows.get(), size))
        return false;
    m_inflated = std::move(rows);
    return true;
#else
    return fail("not built with libdeflate");
#endif
}

bool PngReader::decodeBuffered(std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque)
{
#ifdef TARNCUP_HAVE_LIBDEFLATE
    const std::size_t stride = std::size_t(m_width) * std::size_t(m_channels) + 1;
    Scratch filtered(stride * std::size_t(m_height));
    if (!filtered.data())
        return fail("out of memory");
    if (!inflateAll(filtered.data(), filtered.size()))
        return false;
    return spreadRows(filtered.data(), pixels, pitch, layout, opaque);
#else
    (void)pixels;
    (void)pitch;
    (void)layout;
    (void)opaque;
    return fail("not built with libdeflate");
#endif
}

bool PngReader::decodeStreaming(std::uint8_t* pixels, std::size_t pitch, PixelLayout layout, bool& opaque)
{
    const std::size_t rowBytes = std::size_t(m_width) * std::size_t(m_channels);
    const std::size_t stride = rowBytes + 1;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return fail("out of memory");
    // zlib's input pointer is not const by default, though inflate() only reads through it.
    stream.next_in = const_cast<Bytef*>(m_data);
    stream.avail_in = uInt(m_dataSize);
    std::vector<std::uint8_t> filtered(stride), prior(rowBytes, 0), row(rowBytes);
    bool ok = true;
    for (std::size_t y = 0; ok && y < std::size_t(m_height); ++y)
    {
        stream.next_out = filtered.data();
        stream.avail_out = uInt(stride);
        // One call may fill only part of the row, so it repeats until the row is complete. A
        // stream ending exactly at the row's last byte is fine; if more rows are due, the next
        // call reports the end again with space left, which counts as short data.
        while (ok && stream.avail_out > 0)
        {
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END && stream.avail_out > 0)
                ok = fail("short image data");
            else if (status != Z_OK && status != Z_STREAM_END)
                ok = fail("damaged image data");
            else if (status == Z_STREAM_END)
                break;
        }
        if (!ok)
            break;
        if (!unfilter(filtered[0], filtered.data() + 1, row.data(), prior.data()))
            ok = fail("an unknown row filter");
        else if (m_colourType == 3 &&
                 std::any_of(row.begin(), row.end(), [&](std::uint8_t i) { return i >= m_paletteSize; }))
            ok = fail("a pixel outside the palette");
        else
        {
            expand(row.data(), pixels + y * pitch, layout, opaque);
            prior.swap(row);
        }
    }
    // Failures inside the loop clear `ok` instead of returning, so that zlib's state is released
    // here.
    inflateEnd(&stream);
    return ok;
}

} // namespace engine
