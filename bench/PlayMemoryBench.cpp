// Peak memory of the game playing a stage and a shootout at 1200 x 800 with every frame drawn on the
// software renderer, as a phone keeps it: the process's own peak resident size, so run it alone.
//
//     build/bench/bench_PlayMemoryBench
//
// The counter "peak_MiB" is the process's peak after the play; "before_drawing_MiB" is its peak once
// launched, before the first frame was drawn.

#include "engine/core/Director.h"
#include "engine/core/Screenshot.h"
#include "engine/core/View.h"
#include "engine/render/SdlRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuestionScene.h"
#include "support/ScriptedGame.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace
{
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void addQuestions(test::ScriptedGame& game, int quizId, int count)
{
    for (int q = 0; q < count; ++q)
    {
        std::string values = std::to_string(quizId * 100 + q + 1) + ", " + std::to_string(quizId) +
                             ", 'Which club won the cup final of the season number " + std::to_string(q + 1) +
                             "?'";
        for (int b = 1; b <= 4; ++b)
            values += ", 'Answer " + std::to_string(b) + "'";
        values += ", 'Answer " + std::to_string(q % 4 + 1) + "', 2";
        game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                 "correct_answer, difficulty) values (" +
                 values + ")");
    }
}

QuestionScene* runningQuestion()
{
    engine::Scene* running = engine::Director::getInstance()->getRunningScene();
    if (!running || running->getChildren().empty())
        return nullptr;
    return dynamic_cast<QuestionScene*>(running->getChildren().front());
}

void BM_PlayWithEveryFrameDrawn(benchmark::State& state)
{
    test::ScriptedGame::Options options;
    options.framePixels = {1200, 800};
    test::ScriptedGame game(options);
    game.addQuiz({4, QuizType::STAGE, "Stage 4", 0, 10, 5});
    game.addQuiz({9, QuizType::RIDIZORO, "Cup Final", 0, 16, 0});
    addQuestions(game, 4, 10);
    addQuestions(game, 9, 16);
    game.facebook().setLoggedIn(true);
    game.launch();
    engine::settings().setBoolForKey("shown_stages_help", true);
    const double beforeDrawing = peakMiB();

    engine::Director& director = *engine::Director::getInstance();
    auto renderer = engine::SdlRenderer::createOffscreen(1200, 800);
    const auto frames = [&](double seconds)
    {
        for (int i = 0; i < int(seconds * 60); ++i)
        {
            game.host().step();
            engine::applyViewProjection(*renderer, *director.getView());
            renderer->beginFrame();
            director.setRenderer(renderer.get());
            director.drawScene();
            director.setRenderer(nullptr);
        }
    };
    int frameCount = 0;
    for (auto _ : state)
    {
        frames(1.0); // the main menu
        for (int quiz : {4, 9})
        {
            director.pushScene(QuestionScene::createScene(quiz));
            frames(1.0);
            const int questions = quiz == 4 ? 10 : 8; // a shootout stops for half time after 8
            for (int q = 0; q < questions; ++q)
            {
                if (QuestionScene* scene = runningQuestion())
                    game.host().tap(scene->getAnswerButton(q % 4 + 1));
                frames(1.5);
            }
            frames(3.0); // the result card or the half-time card
            director.popToRootScene();
            frames(0.5);
        }
        frameCount += int(5.0 * 60) + (10 + 8) * 90 + 2 * 30;
    }
    state.counters["before_drawing_MiB"] = beforeDrawing;
    state.counters["peak_MiB"] = peakMiB();
    state.counters["frames"] = frameCount;
}

} // namespace

BENCHMARK(BM_PlayWithEveryFrameDrawn)
    ->Name("PlayStageAndShootout")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
