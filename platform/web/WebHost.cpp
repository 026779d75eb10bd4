#include "platform/web/WebHost.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/ManualRunner.h"
#include "engine/core/Screenshot.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"
#include "engine/render/SdlRenderer.h"
#include "engine/services/Audio.h"
#include "engine/services/Files.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"
#include "platform/desktop/AutomationDriver.h"
#include "platform/desktop/MouseTouch.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <emscripten.h>
#include <emscripten/html5.h>

namespace
{

// A frame longer than this (a tab in the background, a debugger) counts as this long, so timers and
// animations do not jump; the time away itself is measured by the lifecycle hooks on the wall clock.
constexpr double kMaxFrameSeconds = 0.25;
constexpr const char* kWritableDir = "/data/";
constexpr const char* kAssetsRoot = "/assets/";

WebHost* g_current = nullptr;

engine::Director& director()
{
    return *engine::Director::getInstance();
}

EM_BOOL onVisibilityChange(int, const EmscriptenVisibilityChangeEvent* event, void*)
{
    if (WebHost* host = WebHost::current())
        host->visibilityChanged(event->hidden != 0);
    return EM_FALSE;
}

} // namespace

WebHost::WebHost(WebOptions options)
    : m_options(std::move(options))
{
    g_current = this;
}

WebHost::~WebHost()
{
    emscripten_cancel_main_loop();
    if (g_current == this)
        g_current = nullptr;
}

WebHost* WebHost::current()
{
    return g_current;
}

bool WebHost::start(engine::Application& application)
{
    m_application = &application;
    // The browser tells the canvas's element apart only by its id; SDL's keyboard is the page's.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
    {
        engine::log("Cannot start SDL: %s", SDL_GetError());
        return false;
    }
    IMG_Init(IMG_INIT_PNG);
    if (TTF_Init() != 0)
        engine::log("Cannot start SDL_ttf: %s", TTF_GetError());

    engine::installFiles(std::make_unique<engine::Files>(kWritableDir, kAssetsRoot));
    // Sound waits for the player's first touch (browsers keep audio off until then).
    engine::installAudio(std::make_unique<engine::SilentAudio>());
    engine::installMessageBox(std::make_unique<engine::LogMessageBox>());
    if (m_options.drive)
    {
        m_clock = std::make_unique<engine::ManualClock>(
            m_options.startTime.value_or(static_cast<std::int64_t>(engine::SystemClock().now())));
        engine::Clock::setCurrent(m_clock.get());
    }

    engine::Director::destroyInstance();
    engine::Director& d = director();
    d.addPollable(&engine::servicesPollable());

    // The canvas is sized by the page's CSS; SDL follows it and draws at the device pixel ratio.
    m_window = SDL_CreateWindow("Tarncup Ridizoro Quiz",
                                SDL_WINDOWPOS_UNDEFINED,
                                SDL_WINDOWPOS_UNDEFINED,
                                960,
                                640,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m_window)
    {
        engine::log("Cannot open the canvas: %s", SDL_GetError());
        return false;
    }
    m_renderer = engine::SdlRenderer::createForWindow(m_window);
    if (!m_renderer)
        return false;
    d.setView(std::make_unique<engine::View>(float(std::max(m_renderer->getOutputWidth(), 1)),
                                             float(std::max(m_renderer->getOutputHeight(), 1))));
    updateFrameSize();
    if (!m_options.drive)
        d.setRenderer(m_renderer.get());

    application.initGLContextAttrs();
    if (!application.applicationDidFinishLaunching())
    {
        engine::log("The application did not start");
        return false;
    }
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibilityChange);

    if (m_options.drive)
    {
        m_runner = std::make_unique<engine::ManualRunner>(*m_clock);
        m_runner->step(); // the first scene comes on screen
        m_driver = std::make_unique<AutomationDriver>(
            *m_runner, application, [](const std::string& path) { return engine::writeScreenshotPng(path); });
        draw();
        return true;
    }
    m_lastFrameMs = emscripten_get_now();
    // 0 frames per second: the browser's animation frames.
    emscripten_set_main_loop_arg(&WebHost::frameThunk, this, 0, false);
    return true;
}

void WebHost::frameThunk(void* host)
{
    static_cast<WebHost*>(host)->frame();
}

void WebHost::frame()
{
    handleEvents();
    const double now = emscripten_get_now();
    const double dt = std::clamp((now - m_lastFrameMs) / 1000.0, 0.0, kMaxFrameSeconds);
    m_lastFrameMs = now;
    engine::Director& d = director();
    // A frame is drawn only when it would differ from the one on the canvas, which the browser
    // keeps showing meanwhile; a drawn frame is drawn whole, as WebGL does not keep the last one.
    d.tick(float(dt));
    if (d.isAnimating() && d.frameChanged())
    {
        engine::applyViewProjection(*m_renderer, *d.getView());
        m_renderer->beginFrame(engine::Color4B(0, 0, 0, 255));
        d.drawScene();
        m_renderer->present();
        // What a drawn frame costs the page (update and draw), for the browser benchmark.
        EM_ASM(
            {
                if (Module['frameTimes'])
                    Module['frameTimes'].push($0);
            },
            emscripten_get_now() - now);
    }
    d.endFrame();
    if (!m_firstFrameLogged)
    {
        m_firstFrameLogged = true;
        EM_ASM({
            if (Module['onFirstFrame'])
                Module['onFirstFrame']();
        });
    }
}

void WebHost::draw()
{
    engine::Director& d = director();
    engine::applyViewProjection(*m_renderer, *d.getView());
    m_renderer->beginFrame(engine::Color4B(0, 0, 0, 255));
    engine::Renderer* previous = d.getRenderer();
    d.setRenderer(m_renderer.get());
    d.drawScene();
    d.setRenderer(previous);
    m_renderer->present();
}

void WebHost::updateFrameSize()
{
    const int w = m_renderer->getOutputWidth(), h = m_renderer->getOutputHeight();
    if (w > 0 && h > 0 && director().getView())
        director().getView()->setFrameSize(float(w), float(h));
    director().setNeedsRedraw();
}

void WebHost::startAudioOnce()
{
    if (m_audioStarted)
        return;
    m_audioStarted = true;
    engine::installAudio(std::make_unique<engine::SdlMixerAudio>());
}

void WebHost::handleEvents()
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        switch (e.type)
        {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            {
                // A page turned or resized: the same art and layout rules on the new canvas.
                const engine::Size before = director().getView()->getFrameSize();
                updateFrameSize();
                const engine::Size frame = director().getView()->getFrameSize();
                if (m_application && (frame.width != before.width || frame.height != before.height))
                    m_application->applicationScreenSizeChanged(int(frame.width), int(frame.height));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            if (m_driver)
                break; // a driven page takes its touches from the driver alone
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT)
                startAudioOnce();
            m_mouse.handle(e, m_window);
            break;
        case SDL_KEYDOWN:
            if (m_driver)
                break;
            startAudioOnce();
            if (const char* event = e.key.repeat ? nullptr : keyEventForSdlKey(e.key.keysym.sym))
                director().getEventDispatcher()->dispatchCustomEvent(event);
            break;
        default:
            break;
        }
    }
}

std::string WebHost::drive(const std::string& line)
{
    if (!m_driver)
        return R"({"ok":false,"error":"the driver is off: open the page with ?drive=1"})";
    std::string answer = m_driver->execute(line);
    // Window events (a resized page) are taken between commands, as a frame would.
    handleEvents();
    draw();
    return answer;
}

void WebHost::visibilityChanged(bool hidden)
{
    if (hidden == m_inBackground || !m_application)
        return;
    m_inBackground = hidden;
    if (m_driver)
    {
        // The driver keeps its own count of the time away and refuses touches meanwhile.
        static_cast<void>(m_driver->execute(hidden ? "background" : "foreground"));
        draw();
        return;
    }
    if (hidden)
    {
        // A touch held while the page goes away ends here, as a phone cancels it.
        m_mouse.cancel();
        m_application->applicationDidEnterBackground();
    }
    else
    {
        m_application->applicationWillEnterForeground();
        m_lastFrameMs = emscripten_get_now();
    }
}

void WebHost::backPressed()
{
    if (m_driver || m_inBackground || !engine::Director::peekInstance())
        return;
    director().getEventDispatcher()->dispatchCustomEvent(engine::keyEventFor("escape"));
}
