// Opening the stage carousel with 240 stages, which happens inside the touch on the main menu's
// button and so must fit in one frame (16 ms): every quiz, its game state and its button built.
//
//     build/bench/bench_CarouselOpenBench
//
// "First" starts each open without the player's game states, which the open then makes; "Again"
// is every later open.

#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/menus/QuizSelectionScene.h"
#include "support/ScriptedGame.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kStages = 240;

template <bool kFirst> void BM_OpenCarousel(benchmark::State& state)
{
    test::ScriptedGame game;
    for (int id = 1; id <= kStages; ++id)
        game.addQuiz({id, QuizType::STAGE, "Stage " + std::to_string(id), 0, 10, 5});
    game.facebook().setLoggedIn(true);
    game.launch();
    engine::settings().setBoolForKey("shown_stages_help", true);
    for (auto _ : state)
    {
        if (kFirst)
        {
            state.PauseTiming();
            game.sql("delete from game_states");
            state.ResumeTiming();
        }
        engine::Scene* scene = QuizSelectionScene::createScene(QuizType::STAGE);
        benchmark::DoNotOptimize(scene);
        state.PauseTiming();
        game.host().step(); // the autorelease pool lets the scene go
        state.ResumeTiming();
    }
    state.counters["stages"] = kStages;
}

} // namespace

BENCHMARK_TEMPLATE(BM_OpenCarousel, true)->Name("OpenCarousel240/First")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OpenCarousel, false)->Name("OpenCarousel240/Again")->Unit(benchmark::kMillisecond);
