// The quiz server's upload limiter under a flood of made-up keys: a take costs the same with a
// thousand keys as at its bound of 100 000, where each new key evicts the one unused longest (it
// once scanned every key on each take there, under the lock all request threads share).

#include "server/UploadLimiter.h"

#include <benchmark/benchmark.h>
#include <string>

namespace
{
void newKeys(benchmark::State& state)
{
    quizserver::UploadLimiter limiter(30, 1);
    const auto keys = static_cast<long>(state.range(0));
    for (long i = 0; i < keys; ++i)
        (void)limiter.take("filler-" + std::to_string(i));
    long next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(limiter.take("made-up-" + std::to_string(next++)));
        benchmark::DoNotOptimize(limiter.take("player"));
    }
    state.counters["keys"] = static_cast<double>(limiter.keys());
}
BENCHMARK(newKeys)->Arg(1000)->Arg(100000);
} // namespace
