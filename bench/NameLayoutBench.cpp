// A leaderboard row's name as the table lays it out each time a cell is filled while the list
// scrolls: one line, shrunk to fit 90 points and cut with an ellipsis, measured with the shaped
// runs the label later draws. "Latin" is the player whose names the game's font covers: no
// fallback face is looked up for it, so its time is the cost of shaping itself. The other scripts
// add fallback faces, bidirectional runs and script shaping.
//
//     build/bench/bench_NameLayoutBench

#include "engine/render/TextLayout.h"

#include <benchmark/benchmark.h>
#include <string>
#include <utility>

namespace
{

void layoutName(benchmark::State& state, std::string name)
{
    engine::TextLayoutRequest r;
    r.text = std::move(name);
    r.fontPath = "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf";
    r.fontSize = 8;
    r.maxLineWidth = 90;
    r.wrap = false;
    r.overflow = engine::LabelOverflow::SHRINK;
    r.singleLine = true;
    for (auto _ : state)
    {
        const engine::TextLayout layout = engine::layoutText(r);
        benchmark::DoNotOptimize(layout.size.width);
    }
}

} // namespace

BENCHMARK_CAPTURE(layoutName, Latin, "Zoë Ångström");
BENCHMARK_CAPTURE(layoutName, LatinShrunk, "Jean-Baptiste Emmanuel Zorg-Núñez");
BENCHMARK_CAPTURE(layoutName, Arabic, "محمد الحسيني");
BENCHMARK_CAPTURE(layoutName, Chinese, "王小明");
BENCHMARK_CAPTURE(layoutName, Devanagari, "अनुष्का शर्मा");
BENCHMARK_CAPTURE(layoutName, Hostile3000, std::string(3000, 'W'));
