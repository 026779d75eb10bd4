// The engine's PNG reader on any bytes: whatever the header, the chunks or the compressed data say,
// it reads nothing outside the file and writes nothing outside the pixels it is given, and a
// picture it opens either decodes or says why not.
#include "FuzzSupport.h"
#include "engine/render/PngReader.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    engine::PngReader reader;
    if (!reader.openMemory(data, size))
    {
        FUZZ_CHECK(!reader.error().empty());
        return 0;
    }
    const std::size_t pixels = std::size_t(reader.width()) * std::size_t(reader.height());
    if (pixels > (std::size_t(1) << 22)) // a header may promise any size; past 16 MiB is not worth it
        return 0;
    for (const engine::PixelLayout layout : {engine::PixelLayout::Rgba, engine::PixelLayout::Argb})
    {
        const int pitch = 4 * reader.width() + (layout == engine::PixelLayout::Argb ? 4 : 0);
        std::vector<std::uint8_t> memory(std::size_t(pitch) * std::size_t(reader.height()));
        bool opaque = false;
        if (!reader.decode(memory.data(), pitch, layout, opaque))
            FUZZ_CHECK(!reader.error().empty());
    }
    return 0;
}
