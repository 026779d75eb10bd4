#include "platform/desktop/DesktopHost.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/ManualRunner.h"
#include "engine/core/Screenshot.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/FontCache.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/services/Http.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"
#include "game/app/DataFolders.h"
#include "platform/desktop/AutomationDriver.h"
#include "platform/desktop/MouseTouch.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#ifndef TARNCUP_BUILD_ASSETS_DIR
#define TARNCUP_BUILD_ASSETS_DIR ""
#endif
#ifndef TARNCUP_INSTALL_ASSETS_DIR
#define TARNCUP_INSTALL_ASSETS_DIR ""
#endif

namespace
{

constexpr double kFrameSeconds = 1.0 / 60.0;
// A frame longer than this beyond the wait the loop chose (a breakpoint, a suspended laptop) is
// counted as this long, so timers and animations do not jump.
constexpr double kMaxFrameSeconds = 0.25;
// The longest a still window sleeps between two looks at the game, whatever is due: a quit asked
// for from elsewhere (requestQuit) is seen within it.
constexpr double kLongestWait = 1.0;

volatile std::sig_atomic_t g_quitRequested = 0;

// Set while the program's statics are made, before main: near enough the start of the process for
// the launch times the screenshot run logs.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

double millisecondsSinceStart()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_processStart)
        .count();
}

extern "C" void onQuitSignal(int)
{
    g_quitRequested = 1;
}

engine::Director& director()
{
    return *engine::Director::getInstance();
}

} // namespace

DesktopHost::DesktopHost(HostOptions options)
    : m_options(std::move(options))
{
}

DesktopHost::~DesktopHost()
{
    tearDown();
}

void DesktopHost::requestQuit()
{
    g_quitRequested = 1;
}

std::string DesktopHost::chooseAssetsRoot(const HostOptions& options)
{
    if (!options.assetsDir.empty())
        return options.assetsDir;
    if (const char* env = std::getenv("TARNCUP_ASSETS"); env && *env)
        return env;
    if (*TARNCUP_BUILD_ASSETS_DIR && engine::isDirectory(TARNCUP_BUILD_ASSETS_DIR))
        return TARNCUP_BUILD_ASSETS_DIR;
    return TARNCUP_INSTALL_ASSETS_DIR;
}

int DesktopHost::run(engine::Application& application)
{
    g_quitRequested = 0;
    if (!setUp(application))
    {
        tearDown();
        return 1;
    }
    const int code = m_options.drive ? drive(application) : loop(application);
    tearDown();
    return code;
}

bool DesktopHost::setUp(engine::Application& application)
{
    const Uint32 subsystems =
        m_options.headless ? SDL_INIT_TIMER : (SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
    if (SDL_Init(subsystems) != 0)
    {
        engine::log("Cannot start SDL: %s", SDL_GetError());
        return false;
    }
    m_sdlStarted = true;
    // With no display SDL quietly falls back to its offscreen driver: the window would run unseen.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (!m_options.headless && driver && std::string(driver) == "offscreen" && !(requested && *requested))
    {
        engine::log("No display found: the window cannot be shown. Run with --headless (and --screenshot "
                    "FILE --after SECONDS for a picture of the game).");
        return false;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    if (TTF_Init() != 0)
        engine::log("Cannot start SDL_ttf: %s", TTF_GetError());
    if (m_options.headless)
    {
        // Without SA_RESTART, so a driven run waiting for its next command stops at once too.
        struct sigaction quit = {};
        quit.sa_handler = onQuitSignal;
        sigemptyset(&quit.sa_mask);
        sigaction(SIGINT, &quit, nullptr);
        sigaction(SIGTERM, &quit, nullptr);
    }
    // Past a file-size limit a write fails with EFBIG and takes the game's "Cannot write" path,
    // instead of the signal killing the game with nothing logged.
    std::signal(SIGXFSZ, SIG_IGN);

    auto files = std::make_unique<engine::Files>(DataFolders::fileRoots());
    if (!m_options.dataDir.empty() && !files->setWritablePath(m_options.dataDir))
        return false;
    files->setAssetsRoot(chooseAssetsRoot(m_options));
    engine::installFiles(std::move(files));
    if (m_options.headless)
    {
        engine::installAudio(std::make_unique<engine::SilentAudio>());
        engine::installMessageBox(std::make_unique<engine::LogMessageBox>());
        // Game time steps exactly with the frames, but starts at today's date: what a headless run
        // decides and stores (released quizzes, countdowns, answer times) matches the window's.
        m_clock = std::make_unique<engine::ManualClock>(
            m_options.startTime.value_or(static_cast<std::int64_t>(engine::SystemClock().now())));
        engine::Clock::setCurrent(m_clock.get());
    }
    else
    {
        // The audio device opens once the first frame is on screen (loop()).
        auto audio = std::make_unique<engine::SdlMixerAudio>(engine::SdlMixerAudio::Opening::Later);
        m_audio = audio.get();
        engine::installAudio(std::move(audio));
        engine::installMessageBox(std::make_unique<engine::SdlMessageBox>());
    }
    if (!lockWritableDirectory())
        return false;

    engine::Director::destroyInstance();
    engine::Director& d = director();
    d.addPollable(&engine::servicesPollable());
    auto view = std::make_unique<engine::View>(float(m_options.windowWidth), float(m_options.windowHeight));
    d.setView(std::move(view));

    application.initGLContextAttrs();
    if (!m_options.headless)
    {
        m_window = SDL_CreateWindow(kWindowTitle,
                                    SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED,
                                    m_options.windowWidth,
                                    m_options.windowHeight,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!m_window)
        {
            engine::log("Cannot open the window: %s", SDL_GetError());
            return false;
        }
        m_renderer = engine::SdlRenderer::createForWindow(m_window);
        if (!m_renderer)
            return false;
        updateFrameSize();
        d.setRenderer(m_renderer.get());
    }

    // A run whose first frame is drawn as soon as its first screen is laid out inflates that
    // screen's large pictures meanwhile. Not for the driver, whose first screenshot may come much
    // later, or never: the inflated rows would wait for it.
    const bool drawsFirstFrameAtOnce =
        !m_options.drive && (!m_options.headless || !m_options.screenshotPath.empty());
    engine::textureCache().setReadAhead(drawsFirstFrameAtOnce);
    if (!application.applicationDidFinishLaunching())
    {
        engine::log("The application did not start");
        return false;
    }
    return true;
}

void DesktopHost::tearDown()
{
    engine::textureCache().setReadAhead(false);
    if (engine::Director::peekInstance())
    {
        director().setRenderer(nullptr);
        engine::Director::destroyInstance();
    }
    engine::AutoreleasePool::current().clear();
    engine::SpriteFrameCache::destroyInstance();
    engine::textureCache().removeAllTextures();
    engine::releaseScreenshotFrame();
    m_renderer.reset();
    engine::fontCache().clear();
    m_audio = nullptr;
    engine::resetServices();
    if (m_lockFd >= 0)
    {
        ::close(m_lockFd); // every file of the run is written: the next copy may start
        m_lockFd = -1;
    }
    if (m_clock)
    {
        engine::Clock::setCurrent(nullptr);
        m_clock.reset();
    }
    if (m_window)
    {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_sdlStarted)
    {
        if (TTF_WasInit())
            TTF_Quit();
        IMG_Quit();
        SDL_Quit();
        m_sdlStarted = false;
    }
}

bool DesktopHost::lockWritableDirectory()
{
    const std::string dir = engine::files().getWritablePath();
    const std::string path = dir + kLockFileName;
    m_lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, engine::kPrivateFileMode);
    if (m_lockFd < 0)
    {
        // A directory that cannot take the lock file cannot take the progress either; the game
        // starts and says so at its first write.
        engine::log("Cannot lock %s: %s", path.c_str(), std::strerror(errno));
        return true;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const int reason = errno;
    ::close(m_lockFd);
    m_lockFd = -1;
    if (reason != EWOULDBLOCK)
    {
        engine::log("Cannot lock %s: %s", path.c_str(), std::strerror(reason));
        return true;
    }
    const std::string message = "The game is already running with its progress in " + dir +
                                ". This copy stops so that the two do not overwrite each other.";
    engine::log("%s", message.c_str());
    if (!m_options.headless)
        engine::messageBox().show(message, kWindowTitle);
    return false;
}

void DesktopHost::updateFrameSize()
{
    if (!m_renderer)
        return;
    const int w = m_renderer->getOutputWidth(), h = m_renderer->getOutputHeight();
    if (w > 0 && h > 0)
        director().getView()->setFrameSize(float(w), float(h));
    director().setNeedsRedraw();
}

bool DesktopHost::writeScreenshot(const std::string& path) const
{
    // The three moments of a launch that ends in a screenshot, from the start of the process: laid
    // out (the frames asked for have run, nothing drawn yet), drawn, and written.
    const double launched = millisecondsSinceStart();
    const engine::SdlRenderer* frame = engine::drawScreenshot();
    const double drawn = millisecondsSinceStart();
    const double drawnAt =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!frame || !frame->renderToPng(path))
    {
        engine::log("Screenshot %s not written", path.c_str());
        return false;
    }
    engine::log("Screenshot written to %s", path.c_str());
    // The steady clock's reading lets a program that started this one time the launch from outside,
    // from its own exec.
    engine::log(
        "First frame drawn %.1f ms after start (steady clock %.6f s), launched in %.1f ms, written at "
        "%.1f ms",
        drawn,
        drawnAt,
        launched,
        millisecondsSinceStart());
    return true;
}

void DesktopHost::handleEvents(engine::Application& application)
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        switch (e.type)
        {
        case SDL_QUIT:
            g_quitRequested = 1;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_MINIMIZED && !m_inBackground)
            {
                // The button's release will not reach a minimised window: end the touch here, as a
                // phone cancels the touches of an app that leaves the screen.
                m_mouse.cancel();
                m_inBackground = true;
                application.applicationDidEnterBackground();
            }
            else if ((e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                      e.window.event == SDL_WINDOWEVENT_MAXIMIZED) &&
                     m_inBackground)
            {
                m_inBackground = false;
                application.applicationWillEnterForeground();
            }
            else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            {
                updateFrameSize();
                const engine::Size frame = director().getView()->getFrameSize();
                application.applicationScreenSizeChanged(int(frame.width), int(frame.height));
            }
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                director().setNeedsRedraw(); // what was shown may be gone
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            m_mouse.handle(e, m_window);
            break;
        case SDL_KEYDOWN:
            if (const char* event = e.key.repeat ? nullptr : keyEventForSdlKey(e.key.keysym.sym))
                director().getEventDispatcher()->dispatchCustomEvent(event);
            break;
        default:
            break;
        }
    }
}

int DesktopHost::loop(engine::Application& application)
{
    const bool timed = m_options.afterGiven || !m_options.screenshotPath.empty();
    const double until = m_options.afterSeconds;
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 last = SDL_GetPerformanceCounter();
    m_gameTime = 0.0;
    // What the loop meant to wait after the previous frame: a frame after a long sleep on a still
    // screen counts all of it, and only a stall beyond it is cut to kMaxFrameSeconds.
    double plannedWait = 0.0;
    // At least one frame runs, so the first scene is on screen before a screenshot of "after 0".
    bool firstFrame = true;
    bool drewFrame = false;
    engine::Director& d = director();
    // The launch's requests wait for the end of the first frame: starting one loads libcurl and
    // what it links, which would otherwise come before anything is on screen.
    engine::HttpClient* heldHttp = &engine::http();
    heldHttp->holdTransfers(true);
    while (!g_quitRequested)
    {
        if (timed && !firstFrame && m_gameTime + 1e-9 >= until)
            break;
        firstFrame = false;
        const Uint64 frameStart = SDL_GetPerformanceCounter();
        double dt = kFrameSeconds;
        if (!m_options.headless)
        {
            handleEvents(application);
            dt = std::min(double(frameStart - last) / double(frequency), plannedWait + kMaxFrameSeconds);
        }
        last = frameStart;
        if (m_clock)
            m_clock->advance(dt);
        m_gameTime += dt;

        // The window shows a frame only when it differs from the one on screen: a still menu costs
        // a look at the scene, not a drawn and presented frame.
        d.tick(float(dt));
        if (m_renderer && d.isAnimating() && d.frameChanged())
        {
            engine::applyViewProjection(*m_renderer, *d.getView());
            // A frame whose pixels are ours keeps the last one: only what changed is drawn again,
            // over the layers below it as they were kept.
            if (const std::optional<engine::Rect> area = d.changedArea())
                m_renderer->beginFrame(engine::Color4B(0, 0, 0, 255), *area, d.unchangedLayers());
            else
                m_renderer->beginFrame(engine::Color4B(0, 0, 0, 255));
            // The first frame shows every picture of the first scene at once.
            if (!drewFrame)
                engine::decodePicturesAhead(*m_renderer);
            drewFrame = true;
            d.drawScene();
            m_renderer->present();
            if (m_audio)
            {
                m_audio->open();
                m_audio = nullptr;
            }
        }
        d.endFrame();
        engine::textureCache().setReadAhead(false); // the first screen is laid out
        if (heldHttp)
        {
            heldHttp->holdTransfers(false);
            heldHttp = nullptr;
        }
        if (d.getSceneCount() == 0 && !d.getRunningScene())
        {
            // The last scene was popped: the game is over.
            break;
        }

        // Pace to 60 fps unless the frames are counted in game time only (headless with a deadline);
        // a window with nothing due sleeps until input or the next scheduled change.
        plannedWait = kFrameSeconds;
        if (!(m_options.headless && timed))
        {
            const double spent = double(SDL_GetPerformanceCounter() - frameStart) / double(frequency);
            const double due = m_options.headless ? 0.0 : d.secondsUntilNextFrame();
            if (due <= kFrameSeconds)
            {
                if (spent < kFrameSeconds)
                    SDL_Delay(Uint32((kFrameSeconds - spent) * 1000.0));
            }
            else
            {
                plannedWait = std::min(due, kLongestWait);
                const double rest = plannedWait - spent;
                if (rest > 0.0)
                    (void)SDL_WaitEventTimeout(nullptr, int(std::ceil(rest * 1000.0)));
            }
        }
    }
    if (!m_options.screenshotPath.empty() && !g_quitRequested)
        return writeScreenshot(m_options.screenshotPath) ? 0 : 1;
    return 0;
}

int DesktopHost::drive(engine::Application& application)
{
    // The answers keep the real stdout to themselves; whatever else writes there (a library, a
    // stray printf) lands on stderr with the log instead of corrupting the protocol.
    std::fflush(stdout);
    const int answerFd = dup(STDOUT_FILENO);
    std::FILE* answers = answerFd >= 0 ? fdopen(answerFd, "w") : nullptr;
    if (!answers)
    {
        engine::log("Cannot set up the driver's output");
        if (answerFd >= 0)
            close(answerFd);
        return 1;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // A script that stops reading ends the run through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    engine::ManualRunner runner(*m_clock);
    runner.step(); // the first scene comes on screen
    AutomationDriver driver(
        runner, application, [this](const std::string& path) { return writeScreenshot(path); });
    const int code = driver.run(stdin, answers);

    std::fflush(stdout);
    dup2(answerFd, STDOUT_FILENO);
    std::fclose(answers);
    return code;
}
