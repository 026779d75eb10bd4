// Decoding the pictures of the first frame, one at a time, into memory already touched (as a
// texture kept from frame to frame) and into fresh memory (as the first frame meets it).
//
//     build/bench/bench_PictureDecodeBench

#include "engine/render/PngReader.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

const std::string kHd = std::string(TARNCUP_ASSETS_DIR) + "/hd/";

void BM_Decode(benchmark::State& state, const std::string& name, bool fresh)
{
    engine::PngReader reader;
    if (!reader.open(kHd + name))
    {
        state.SkipWithError(reader.error().c_str());
        return;
    }
    const std::size_t bytes = std::size_t(reader.width()) * std::size_t(reader.height()) * 4;
    std::vector<std::uint8_t> kept(bytes);
    for (auto _ : state)
    {
        bool opaque = false;
        if (fresh)
        {
            std::vector<std::uint8_t> target(bytes);
            benchmark::DoNotOptimize(reader.decode(target.data(), reader.width() * 4, engine::PixelLayout::Argb, opaque));
        }
        else
            benchmark::DoNotOptimize(reader.decode(kept.data(), reader.width() * 4, engine::PixelLayout::Argb, opaque));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

} // namespace

BENCHMARK_CAPTURE(BM_Decode, Background, std::string("shared/background.png"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, BackgroundFresh, std::string("shared/background.png"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Twist, std::string("landing/twist.png"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Logo, std::string("shared/tarncup.png"), false)->Unit(benchmark::kMillisecond);
