/*
 * Encodes a block of 32-bit pixels as a PNG and streams it to disk. Both public functions end in
 * writePng, which differs between them only in whether a row is first reordered from ARGB words to
 * RGBA bytes. Each row is then filtered, fed to one zlib stream, and whatever that yields goes out
 * through writeChunk as IDAT chunks. Signature, IHDR, IDATs and IEND must follow in that order,
 * and a failed step skips the remaining ones through a shared ok flag.
 */
#include "engine/render/PngWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace engine
{
namespace
{

struct CloseFile
{
    // unique_ptr calls its deleter only for a non-null pointer, so fclose never gets null here.
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Highest byte first, whatever the host's order: 800 (0x320) becomes 00 00 03 20.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

// One chunk: length, type, data, and the CRC of type and data.
bool writeChunk(std::FILE* file, const char type[4], const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> head;
    putBigEndian(head, std::uint32_t(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    // IEND has null data, and crc32 given a null buffer returns its start value, which would wipe
    // out the sum over the type.
    if (size > 0)
        crc = crc32(crc, data, uInt(size));
    std::vector<std::uint8_t> tail;
    putBigEndian(tail, std::uint32_t(crc));
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

} // namespace

namespace
{

// Writes rows of RGBA bytes, or of ARGB words turned into RGBA one row at a time.
bool writePng(const std::string& path,
              const std::uint8_t* pixels,
              bool argbWords,
              int width,
              int height,
              int pitch,
              std::string& error)
{
    // Checked before fopen, because "wb" would empty an existing file. A pitch above width * 4 is
    // fine: the padding is never read.
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4)
    {
        error = "no picture to write";
        return false;
    }
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "wb"));
    if (!file)
    {
        error = std::strerror(errno);
        return false;
    }
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header, std::uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    bool ok = std::fwrite(kSignature, 1, sizeof kSignature, file.get()) == sizeof kSignature &&
              writeChunk(file.get(), "IHDR", header.data(), header.size());

    // Zeroed so that deflateEnd below is harmless even when an earlier write failed and
    // deflateInit was skipped.
    z_stream stream{};
    if (ok && deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
    {
        error = "cannot start the compressor";
        return false;
    }
    // Each row is filtered with "Sub" (the difference to the pixel on the left), which costs one
    // subtraction a byte and shrinks the flat and gradient areas of a game screen the most.
    const std::size_t rowBytes = std::size_t(width) * 4;
    // One byte more than the pixels, for the filter type that leads every PNG row.
    std::vector<std::uint8_t> row(rowBytes + 1);
    std::vector<std::uint8_t> rgba(argbWords ? rowBytes : 0);
    std::vector<std::uint8_t> out(std::size_t(1) << 17);
    const auto drain = [&](int flush)
    {
        // A full output buffer means zlib may hold more, so it is called again: 300000 bytes
        // pending at the finish leave as chunks of 131072, 131072 and 37856. Stopping only with
        // room left also means the row's input is used up, so its buffer can be refilled.
        do
        {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            const std::size_t produced = out.size() - stream.avail_out;
            // Most likely nothing comes out for a small row, as zlib gathers input first; no empty
            // chunk is written then.
            if (produced > 0 && !writeChunk(file.get(), "IDAT", out.data(), produced))
                return false;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
        return true;
    };
    for (int y = 0; ok && y < height; ++y)
    {
        const std::uint8_t* source = pixels + std::ptrdiff_t(y) * pitch;
        if (argbWords)
        {
            for (int x = 0; x < width; ++x)
            {
                // Shifts work on the word's value, so byte order does not matter: 0xFF102030
                // becomes 10 20 30 FF.
                std::uint32_t word;
                std::memcpy(&word, source + std::ptrdiff_t(x) * 4, 4);
                rgba[std::size_t(x) * 4] = std::uint8_t(word >> 16);
                rgba[std::size_t(x) * 4 + 1] = std::uint8_t(word >> 8);
                rgba[std::size_t(x) * 4 + 2] = std::uint8_t(word);
                rgba[std::size_t(x) * 4 + 3] = std::uint8_t(word >> 24);
            }
            source = rgba.data();
        }
        row[0] = 1;
        // The first pixel has no left neighbour and is stored unchanged.
        std::memcpy(row.data() + 1, source, 4);
        // Differences wrap modulo 256: 5 after 250 is stored as 11, and a reader gets 250 + 11 =
        // 261, which is 5 again. They are taken from source, not from the already filtered row.
        for (std::size_t i = 4; i < rowBytes; ++i)
            row[i + 1] = std::uint8_t(source[i] - source[i - 4]);
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&stream);
    ok = ok && writeChunk(file.get(), "IEND", nullptr, 0);
    if (ok && std::fflush(file.get()) != 0)
        ok = false;
    if (!ok)
    {
        error = errno ? std::strerror(errno) : "write failed";
        return false;
    }
    // Closed by hand because the deleter drops fclose's result; release() keeps it from closing
    // twice.
    const int closed = std::fclose(file.release());
    if (closed != 0)
    {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool writeRgbaPng(
    const std::string& path, const std::uint8_t* pixels, int width, int height, int pitch, std::string& error)
{
    return writePng(path, pixels, false, width, height, pitch, error);
}

bool writeArgbPng(const std::string& path,
                  const std::uint32_t* pixels,
                  int width,
                  int height,
                  int pitch,
                  std::string& error)
{
    // The pitch stays in bytes, not words.
    return writePng(path, reinterpret_cast<const std::uint8_t*>(pixels), true, width, height, pitch, error);
}

} // namespace engine
