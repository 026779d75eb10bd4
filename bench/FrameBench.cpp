// Drawn frames of the heaviest screens at 1200 x 800 on the software renderer, against the limit of
// the machine measured in the same run: a bare SDL loop drawing the very same pictures and texts
// (every draw of every measured frame captured, then replayed through SDL's calls alone).
//
//     build/bench/bench_FrameBench
//
// Each figure is one iteration per frame; the counters give the median and the 99th percentile in
// milliseconds. "Carousel" is the stage list with 30 stages over a 250-row leaderboard, "CountUp"
// the question scene while the score counts up after a right answer, "HalfTimeFlip" the card
// turning to the half-time break. "Bare" replays what the game drew.
//
// Argument 0 draws offscreen, as a screenshot does. Argument 1 draws in a window (it needs a
// display: scripts/bench starts a virtual one) the way the window host ships: a look at what
// changed, the frame (or the part of it that changed) drawn, then presented; its bare loop is SDL's
// own software renderer on a window of the same size, drawing every captured frame whole and
// presenting it. Offscreen, the counters also give the physical floor of the frame: the bytes its
// draws write (every pixel each one covers, four bytes each, and the clear) at this machine's
// memory write speed, measured in the same run.

#include "engine/core/Director.h"
#include "engine/core/Screenshot.h"
#include "engine/core/View.h"
#include "engine/render/Renderer.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Scene.h"
#include "engine/services/Services.h"
#include "engine/services/Settings.h"
#include "game/app/Globals.h"
#include "game/leaderboards/LeaderboardFixture.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuestionScene.h"
#include "game/store/User.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedGame.h"

#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr int kFrames = 240;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One frame's draws as the bare loop makes them: pixels, SDL's own types, textures of its own.
struct BareDraw
{
    SDL_Texture* texture = nullptr;
    bool rectangle = false;
    SDL_Rect source{};
    SDL_FRect target{};
    SDL_Color colour{};
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    bool clipped = false;
    SDL_Rect clip{};
};
using BareFrame = std::vector<BareDraw>;

// A renderer of the bare loop's own, on its own 1200 x 800 surface.
class BareLoop
{
public:
    BareLoop()
        : m_surface(SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888))
        , m_renderer(SDL_CreateSoftwareRenderer(m_surface))
    {
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    }
    // SDL's software renderer on `window`, as a bare program draws into a window; present() shows it.
    explicit BareLoop(SDL_Window* window)
        : m_surface(nullptr)
        , m_renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
        , m_windowed(true)
    {
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    }
    ~BareLoop()
    {
        for (auto& [texture, made] : m_textures)
        {
            SDL_DestroyTexture(made);
            const_cast<engine::Texture*>(texture)->release();
        }
        SDL_DestroyRenderer(m_renderer);
        SDL_FreeSurface(m_surface);
    }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    // The bare loop's copy of `texture`, made the first time (the engine texture is kept alive, so
    // its address names it for the whole run).
    SDL_Texture* textureFor(const engine::Texture* texture)
    {
        auto found = m_textures.find(texture);
        if (found != m_textures.end())
            return found->second;
        SDL_Surface* pixels = texture->pixels();
        SDL_Texture* made = pixels ? SDL_CreateTextureFromSurface(m_renderer, pixels) : nullptr;
        if (made)
            SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
        const_cast<engine::Texture*>(texture)->retain();
        m_textures.emplace(texture, made);
        return made;
    }

    [[nodiscard]] bool ready() const { return m_renderer != nullptr; }

    void draw(const BareFrame& frame)
    {
        SDL_RenderSetClipRect(m_renderer, nullptr);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        for (const BareDraw& d : frame)
        {
            SDL_RenderSetClipRect(m_renderer, d.clipped ? &d.clip : nullptr);
            if (d.rectangle && d.texture)
            {
                SDL_SetTextureColorMod(d.texture, d.colour.r, d.colour.g, d.colour.b);
                SDL_SetTextureAlphaMod(d.texture, d.colour.a);
                SDL_RenderCopyF(m_renderer, d.texture, &d.source, &d.target);
            }
            else if (d.rectangle)
            {
                SDL_SetRenderDrawColor(m_renderer, d.colour.r, d.colour.g, d.colour.b, d.colour.a);
                SDL_RenderFillRectF(m_renderer, &d.target);
            }
            else
            {
                SDL_RenderGeometry(m_renderer,
                                   d.texture,
                                   d.vertices.data(),
                                   int(d.vertices.size()),
                                   d.indices.empty() ? nullptr : d.indices.data(),
                                   int(d.indices.size()));
            }
        }
        if (m_windowed)
            SDL_RenderPresent(m_renderer);
    }

private:
    SDL_Surface* m_surface;
    SDL_Renderer* m_renderer;
    bool m_windowed = false;
    std::map<const engine::Texture*, SDL_Texture*> m_textures;
};

// Takes the draws of one frame through the engine's Renderer interface and turns them into what
// the bare loop draws: the same projection, the same clip rectangles, no engine left.
class Capture final : public engine::Renderer
{
public:
    Capture(BareLoop& bare, float scaleX, float scaleY, float offsetX, float offsetY)
        : m_bare(bare)
        , m_scaleX(scaleX)
        , m_scaleY(scaleY)
        , m_offsetX(offsetX)
        , m_offsetY(offsetY)
    {
    }

    void drawTriangles(const engine::Texture* texture,
                       const engine::Vertex* vertices,
                       int vertexCount,
                       const int* indices,
                       int indexCount) override
    {
        if (!vertices || vertexCount < 3)
            return;
        BareDraw d;
        d.texture = texture ? m_bare.textureFor(texture) : nullptr;
        if (texture && !d.texture)
            return;
        for (int i = 0; i < vertexCount; ++i)
        {
            const engine::Vertex& v = vertices[i];
            d.vertices.push_back(
                SDL_Vertex{SDL_FPoint{v.position.x * m_scaleX + m_offsetX,
                                      float(kHeight) - (v.position.y * m_scaleY + m_offsetY)},
                           SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a},
                           SDL_FPoint{v.texCoord.x, v.texCoord.y}});
        }
        if (indices)
            d.indices.assign(indices, indices + indexCount);
        if (!m_clips.empty())
        {
            d.clipped = true;
            d.clip = m_clips.back();
        }
        makeRectangle(d, texture);
        written += coveredPixels(d);
        frame.push_back(std::move(d));
    }
    void pushClip(const engine::Rect& r) override
    {
        const float x0 = r.getMinX() * m_scaleX + m_offsetX, x1 = r.getMaxX() * m_scaleX + m_offsetX;
        const float y0 = float(kHeight) - (r.getMaxY() * m_scaleY + m_offsetY);
        const float y1 = float(kHeight) - (r.getMinY() * m_scaleY + m_offsetY);
        SDL_Rect clip{int(std::lround(std::min(x0, x1))),
                      int(std::lround(std::min(y0, y1))),
                      int(std::lround(std::fabs(x1 - x0))),
                      int(std::lround(std::fabs(y1 - y0)))};
        if (!m_clips.empty())
        {
            SDL_Rect inner;
            if (!SDL_IntersectRect(&clip, &m_clips.back(), &inner))
                inner = SDL_Rect{0, 0, 0, 0};
            clip = inner;
        }
        m_clips.push_back(clip);
    }
    void popClip() override
    {
        if (!m_clips.empty())
            m_clips.pop_back();
    }
    [[nodiscard]] float pixelsPerPoint() const override { return std::max(m_scaleX, m_scaleY); }

    BareFrame frame;
    double written = double(kWidth) * double(kHeight); // pixels written: the clear, then each draw's

private:
    // The pixels a draw covers inside the frame and its clip (a triangle's area, its bounding box
    // cut to the clip; a rectangle's area, cut likewise).
    static double coveredPixels(const BareDraw& d)
    {
        SDL_Rect bounds{0, 0, kWidth, kHeight};
        if (d.clipped && !SDL_IntersectRect(&bounds, &d.clip, &bounds))
            return 0.0;
        const auto cut = [&](float x0, float y0, float x1, float y1)
        {
            const double w = std::min<double>(x1, bounds.x + bounds.w) - std::max<double>(x0, bounds.x);
            const double h = std::min<double>(y1, bounds.y + bounds.h) - std::max<double>(y0, bounds.y);
            return w > 0 && h > 0 ? w * h : 0.0;
        };
        if (d.rectangle)
            return cut(d.target.x, d.target.y, d.target.x + d.target.w, d.target.y + d.target.h);
        double area = 0.0;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        const std::size_t count = d.indices.empty() ? d.vertices.size() : d.indices.size();
        const auto at = [&](std::size_t k) -> const SDL_Vertex&
        { return d.vertices[d.indices.empty() ? k : std::size_t(d.indices[k])]; };
        for (std::size_t i = 0; i + 2 < count; i += 3)
        {
            const SDL_FPoint a = at(i).position, b = at(i + 1).position, c = at(i + 2).position;
            area += std::fabs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y)) / 2;
        }
        for (const SDL_Vertex& v : d.vertices)
        {
            minX = std::min(minX, v.position.x);
            maxX = std::max(maxX, v.position.x);
            minY = std::min(minY, v.position.y);
            maxY = std::max(maxY, v.position.y);
        }
        return std::min(area, cut(minX, minY, maxX, maxY));
    }

    // An upright quad over an upright picture region is a rectangle copy, as anyone drawing sprites
    // with SDL writes it.
    static void makeRectangle(BareDraw& d, const engine::Texture* texture)
    {
        if (d.vertices.size() != 4 || d.indices.size() != 6)
            return;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const SDL_Vertex& v : d.vertices)
        {
            minX = std::min(minX, v.position.x);
            maxX = std::max(maxX, v.position.x);
            minY = std::min(minY, v.position.y);
            maxY = std::max(maxY, v.position.y);
        }
        float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
        for (const SDL_Vertex& v : d.vertices)
        {
            const bool left = std::fabs(v.position.x - minX) < 1e-3f,
                       right = std::fabs(v.position.x - maxX) < 1e-3f;
            const bool top = std::fabs(v.position.y - minY) < 1e-3f,
                       bottom = std::fabs(v.position.y - maxY) < 1e-3f;
            if (!(left || right) || !(top || bottom))
                return;
            if (std::memcmp(&v.color, &d.vertices[0].color, sizeof v.color) != 0)
                return;
            (left ? u0 : u1) = v.tex_coord.x;
            (top ? v0 : v1) = v.tex_coord.y;
        }
        d.rectangle = true;
        d.colour = d.vertices[0].color;
        d.target = SDL_FRect{minX, minY, maxX - minX, maxY - minY};
        if (texture)
        {
            const float w = float(texture->getPixelsWide()), h = float(texture->getPixelsHigh());
            if (u1 < u0 || v1 < v0)
            {
                d.rectangle = false; // a flipped copy: left to the triangles
                return;
            }
            d.source = SDL_Rect{int(std::lround(u0 * w)),
                                int(std::lround(v0 * h)),
                                int(std::lround((u1 - u0) * w)),
                                int(std::lround((v1 - v0) * h))};
        }
        d.vertices.clear();
        d.indices.clear();
    }

    BareLoop& m_bare;
    float m_scaleX, m_scaleY, m_offsetX, m_offsetY;
    std::vector<SDL_Rect> m_clips;
};

// The game in a headless host drawing the running scene into an offscreen renderer of the window's
// size, or into a real window as the window host does, and the same frames captured for the bare
// loop.
class FrameRig
{
public:
    explicit FrameRig(bool inWindow)
        : game(options())
    {
        if (!inWindow)
        {
            renderer = engine::SdlRenderer::createOffscreen(kWidth, kHeight);
            bare = std::make_unique<BareLoop>();
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        const Uint32 flags = SDL_WINDOW_SHOWN;
        window = SDL_CreateWindow("frame", 0, 0, kWidth, kHeight, flags);
        bareWindow = SDL_CreateWindow("bare frame", 0, 0, kWidth, kHeight, flags);
        if (!window || !bareWindow)
            return;
        renderer = engine::SdlRenderer::createForWindow(window);
        bare = std::make_unique<BareLoop>(bareWindow);
        windowed = true;
    }
    ~FrameRig()
    {
        engine::Director::getInstance()->setRenderer(nullptr);
        bare.reset();
        renderer.reset();
        if (window)
            SDL_DestroyWindow(window);
        if (bareWindow)
            SDL_DestroyWindow(bareWindow);
    }
    FrameRig(const FrameRig&) = delete;
    FrameRig& operator=(const FrameRig&) = delete;

    [[nodiscard]] bool ready() const { return renderer && bare && bare->ready(); }

    static test::ScriptedGame::Options options()
    {
        test::ScriptedGame::Options o;
        o.framePixels = {float(kWidth), float(kHeight)};
        return o;
    }

    // Times one drawn frame of the running scene, then captures the same frame for the bare loop.
    double drawFrame()
    {
        engine::Director& director = *engine::Director::getInstance();
        const engine::View& view = *director.getView();
        engine::applyViewProjection(*renderer, view);
        const auto start = Clock::now();
        director.setRenderer(renderer.get());
        if (windowed)
        {
            if (director.frameChanged())
            {
                if (const std::optional<engine::Rect> area = director.changedArea())
                    renderer->beginFrame(engine::Color4B(0, 0, 0, 255), *area);
                else
                    renderer->beginFrame(engine::Color4B(0, 0, 0, 255));
                director.drawScene();
                renderer->present();
            }
        }
        else
        {
            renderer->beginFrame(engine::Color4B(0, 0, 0, 255));
            director.drawScene();
        }
        director.setRenderer(nullptr);
        const double ms = millisecondsSince(start);
        const engine::Rect viewport = view.getViewportRect();
        // Walked past the Director, which would take a draw elsewhere for a changed window frame.
        Capture capture(*bare, view.getScaleX(), view.getScaleY(), viewport.origin.x, viewport.origin.y);
        if (engine::Scene* running = director.getRunningScene())
            running->visit(capture, engine::Mat3::identity());
        frames.push_back(std::move(capture.frame));
        pixelsWritten.push_back(capture.written);
        return ms;
    }

    test::ScriptedGame game;
    SDL_Window* window = nullptr;
    SDL_Window* bareWindow = nullptr;
    bool windowed = false;
    std::unique_ptr<engine::SdlRenderer> renderer;
    std::unique_ptr<BareLoop> bare;
    std::vector<BareFrame> frames;
    std::vector<double> pixelsWritten;
};

// The machine's memory write speed in bytes a second: the best of a few passes of memset over a
// buffer far larger than the caches.
double writeBytesPerSecond()
{
    constexpr std::size_t kBytes = std::size_t(128) << 20;
    std::vector<unsigned char> buffer(kBytes, 1);
    double best = 0.0;
    for (int pass = 0; pass < 6; ++pass)
    {
        const auto start = Clock::now();
        std::memset(buffer.data(), pass, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        const double seconds = millisecondsSince(start) / 1000.0;
        if (seconds > 0.0)
            best = std::max(best, double(kBytes) / seconds);
    }
    return best;
}

void report(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, std::size_t(std::ceil(ms.size() * 0.99)) - 1)];
}

// Runs `frame` (which returns one drawn frame's milliseconds) once per iteration, then replays every
// captured frame through the bare loop.
void measure(benchmark::State& state, FrameRig& rig, const std::function<double()>& frame)
{
    std::vector<double> game;
    for (auto _ : state)
    {
        const double ms = frame();
        state.SetIterationTime(ms / 1000.0);
        game.push_back(ms);
    }
    report(state, game);
    std::vector<double> bare;
    for (const BareFrame& f : rig.frames)
    {
        const auto start = Clock::now();
        rig.bare->draw(f);
        bare.push_back(millisecondsSince(start));
    }
    std::sort(bare.begin(), bare.end());
    if (!bare.empty())
    {
        state.counters["bare_median_ms"] = bare[bare.size() / 2];
        state.counters["bare_p99_ms"] =
            bare[std::min(bare.size() - 1, std::size_t(std::ceil(bare.size() * 0.99)) - 1)];
    }
    std::size_t draws = 0;
    for (const BareFrame& f : rig.frames)
        draws += f.size();
    state.counters["draws_per_frame"] = rig.frames.empty() ? 0.0 : double(draws) / double(rig.frames.size());
    if (!rig.windowed && !rig.pixelsWritten.empty())
    {
        std::vector<double> written = rig.pixelsWritten;
        std::sort(written.begin(), written.end());
        const double bytes = written[written.size() / 2] * 4.0;
        const double speed = writeBytesPerSecond();
        state.counters["bytes_per_frame"] = bytes;
        state.counters["write_GBps"] = speed / 1e9;
        state.counters["physical_ms"] = speed > 0.0 ? bytes / speed * 1000.0 : 0.0;
    }
}

// A rig for the benchmark's argument (0 offscreen, 1 in a window), or null with the run skipped when
// there is no display for the window.
std::unique_ptr<FrameRig> makeRig(benchmark::State& state)
{
    auto rig = std::make_unique<FrameRig>(state.range(0) == 1);
    if (!rig->ready())
    {
        state.SkipWithError("no window: run with a display (scripts/bench starts one)");
        return nullptr;
    }
    return rig;
}

// The frames right after a scene opens upload its pictures and rasterise its texts: a cost of the
// opening, not of the frames the player watches, so they are drawn before the clock starts.
void warmUp(FrameRig& rig, int frames = 5)
{
    const std::size_t kept = rig.frames.size();
    for (int i = 0; i < frames; ++i)
    {
        rig.game.host().step();
        (void)rig.drawFrame();
    }
    rig.frames.resize(kept);
}

void addQuestions(test::ScriptedGame& game, int quizId, int count)
{
    for (int q = 0; q < count; ++q)
    {
        std::string values = std::to_string(quizId * 100 + q + 1) + ", " + std::to_string(quizId) +
                             ", 'Which club won the cup final of the season number " + std::to_string(q + 1) +
                             "?'";
        const int right = q % 4 + 1;
        for (int b = 1; b <= 4; ++b)
            values += ", 'Answer " + std::to_string(b) + "'";
        values += ", 'Answer " + std::to_string(right) + "', 2";
        game.sql("insert into questions (id, quiz_id, question, answer_1, answer_2, answer_3, answer_4, "
                 "correct_answer, difficulty) values (" +
                 values + ")");
    }
}

void launchToMenu(test::ScriptedGame& game)
{
    game.facebook().setLoggedIn(true);
    game.launch();
    engine::settings().setBoolForKey("shown_stages_help", true);
    engine::settings().setBoolForKey("shown_ridizoro_help", true);
}

void Carousel(benchmark::State& state)
{
    const std::unique_ptr<FrameRig> made = makeRig(state);
    if (!made)
        return;
    FrameRig& rig = *made;
    test::LoopbackServer server;
    (void)Globals::configureUrls({server.url("/api/v1/quiz/"), "", ""});
    std::vector<leaderboardtest::Entry> rows;
    for (int i = 0; i < 250; ++i)
        rows.push_back({"Player " + std::to_string(i + 1), 3000000 - i * 9000, 10 - i % 10});
    const leaderboardtest::Standing me{2150400, 7, "12th of 310"};
    server.reply("GET",
                 leaderboardtest::kScoreboardPath,
                 {200, leaderboardtest::scoreboardJson(true, rows, rows, &me, &me)});
    for (int id = 1; id <= 30; ++id)
        rig.game.addQuiz({id, QuizType::STAGE, "Stage " + std::to_string(id), 0, 10, 5});
    launchToMenu(rig.game);
    engine::Director::getInstance()->addPollable(&engine::servicesPollable());
    rig.game.host().tap(rig.game.host().findByText("WARM UP STAGES"));
    rig.game.host().advance(2.0);
    // The leaderboard of the centred stage arrives over loopback.
    for (int i = 0; i < 2000 && server.requestsTo(leaderboardtest::kScoreboardPath).empty(); ++i)
    {
        rig.game.host().step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 120; ++i)
    {
        rig.game.host().step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    warmUp(rig);
    measure(state,
            rig,
            [&]
            {
                rig.game.host().step();
                return rig.drawFrame();
            });
    engine::Director::getInstance()->removePollable(&engine::servicesPollable());
}

engine::Node* answerButton(int tag)
{
    engine::Scene* running = engine::Director::getInstance()->getRunningScene();
    if (!running || running->getChildren().empty())
        return nullptr;
    auto* scene = dynamic_cast<QuestionScene*>(running->getChildren().front());
    return scene ? scene->getAnswerButton(tag) : nullptr;
}

void CountUp(benchmark::State& state)
{
    const std::unique_ptr<FrameRig> made = makeRig(state);
    if (!made)
        return;
    FrameRig& rig = *made;
    rig.game.addQuiz({4, QuizType::STAGE, "Stage 4", 0, 10, 5});
    addQuestions(rig.game, 4, 10);
    launchToMenu(rig.game);
    int question = 0;
    int frameInCountUp = 1000;
    const auto openQuiz = [&]
    {
        engine::Director::getInstance()->popToRootScene();
        rig.game.host().step();
        rig.game.sql("delete from game_states where quiz_id = 4");
        rig.game.sql("delete from user_answers");
        engine::Director::getInstance()->pushScene(QuestionScene::createScene(4));
        rig.game.host().advance(1.0);
        question = 0;
    };
    openQuiz();
    warmUp(rig);
    measure(state,
            rig,
            [&]
            {
                // Half a second of count-up after each right answer, then on to the next question.
                if (frameInCountUp >= 30)
                {
                    if (question >= 9)
                    {
                        openQuiz();
                        warmUp(rig);
                    }
                    else if (question > 0)
                        rig.game.host().advance(0.6);
                    rig.game.host().tap(answerButton(question % 4 + 1));
                    ++question;
                    frameInCountUp = 0;
                }
                ++frameInCountUp;
                rig.game.host().step();
                return rig.drawFrame();
            });
}

void HalfTimeFlip(benchmark::State& state)
{
    const std::unique_ptr<FrameRig> made = makeRig(state);
    if (!made)
        return;
    FrameRig& rig = *made;
    rig.game.addQuiz({9, QuizType::RIDIZORO, "Cup Final", 0, 16, 0});
    addQuestions(rig.game, 9, 16);
    launchToMenu(rig.game);
    int frame = 1000;
    measure(state,
            rig,
            [&]
            {
                // The card turns in the first 0.6 seconds of the break; then it starts again.
                if (frame >= 36)
                {
                    engine::Director::getInstance()->popToRootScene();
                    rig.game.host().step();
                    rig.game.sql("delete from game_states where quiz_id = 9");
                    rig.game.sql("insert into game_states (user_id, quiz_id, questions_answered, started) "
                                 "select id, 9, 8, 1 from users");
                    engine::Director::getInstance()->pushScene(QuestionScene::createScene(9));
                    warmUp(rig, 3);
                    frame = 3;
                }
                ++frame;
                rig.game.host().step();
                return rig.drawFrame();
            });
}

} // namespace

BENCHMARK(Carousel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(CountUp)->Arg(0)->Arg(1)->UseManualTime()->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(HalfTimeFlip)->Arg(0)->Arg(1)->UseManualTime()->Iterations(kFrames)->Unit(benchmark::kMillisecond);
