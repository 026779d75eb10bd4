#include "platform/desktop/DesktopHost.h"

#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/services/ServicesTestSupport.h"

#include <SDL.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// An application that records what the host delivers: touches (phase and design point), the back
// key and the lifecycle hooks. `script` runs once the first scene has been on screen for a moment.
class RecordingApplication final : public engine::Application
{
public:
    std::vector<std::string> heard;
    std::function<void()> script;

    bool applicationDidFinishLaunching() override
    {
        engine::Director* director = engine::Director::getInstance();
        engine::EventDispatcher* dispatcher = director->getEventDispatcher();
        auto* touches = engine::EventListenerTouchOneByOne::create();
        touches->onTouchBegan = [this](engine::Touch* t, engine::Event*)
        {
            record("began", t);
            return true;
        };
        touches->onTouchMoved = [this](engine::Touch* t, engine::Event*) { record("moved", t); };
        touches->onTouchEnded = [this](engine::Touch* t, engine::Event*) { record("ended", t); };
        touches->onTouchCancelled = [this](engine::Touch* t, engine::Event*) { record("cancelled", t); };
        dispatcher->addEventListenerWithFixedPriority(touches, 1);
        dispatcher->addCustomEventListener(DesktopHost::kBackKeyEvent,
                                           [this](engine::EventCustom*) { heard.push_back("back"); });
        dispatcher->addCustomEventListener(engine::kLeftKeyEvent,
                                           [this](engine::EventCustom*) { heard.push_back("left"); });
        dispatcher->addCustomEventListener(engine::kDigitKeyEvents[2],
                                           [this](engine::EventCustom*) { heard.push_back("3"); });
        engine::Scene* scene = engine::Scene::create();
        scene->scheduleOnce(
            [this](float)
            {
                if (script)
                    script();
            },
            0.05f,
            "script");
        director->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override { heard.push_back("background"); }
    void applicationWillEnterForeground() override { heard.push_back("foreground"); }

private:
    void record(const char* phase, const engine::Touch* touch)
    {
        const engine::Vec2 p = touch->getLocation();
        heard.push_back(std::string(phase) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
};

void pushWindowEvent(Uint8 windowEvent)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = windowEvent;
    SDL_PushEvent(&e);
}

void pushMouseButton(Uint32 type, Uint8 button, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void pushMouseMotion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void pushKey(SDL_Keycode key, Uint8 repeat)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
}

class DesktopHostWindowTest : public ::testing::Test
{
protected:
    DesktopHostWindowTest()
    {
        // SDL's dummy video driver gives a real window and software renderer with no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_options.windowWidth = 480; // the design size: one pixel per point, y flipped
        m_options.windowHeight = 320;
        m_options.dataDir = m_data.path();
        m_options.assetsDir = m_assets.path();
        // A backstop: the run ends after five seconds of game time even if the quit never arrives.
        m_options.afterSeconds = 5.0;
        m_options.afterGiven = true;
    }

    servicestest::TempDir m_data;
    servicestest::TempDir m_assets;
    HostOptions m_options;
};

} // namespace

TEST_F(DesktopHostWindowTest, DeliversMouseAsTouchEscapeAsBackMinimiseAsBackgroundAndQuitsCleanly)
{
    RecordingApplication app;
    std::string title;
    Uint32 flags = 0;
    app.script = [&]
    {
        if (SDL_Window* window = SDL_GetWindowFromID(1))
        {
            title = SDL_GetWindowTitle(window);
            flags = SDL_GetWindowFlags(window);
        }
        pushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 220);
        pushMouseMotion(110, 220);
        pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);                    // the held touch is cancelled first
        pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);                    // already in the background: nothing
        pushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 220); // its touch already ended
        pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
        pushWindowEvent(SDL_WINDOWEVENT_RESTORED); // already in the foreground: nothing
        pushKey(SDLK_ESCAPE, 0);
        pushKey(SDLK_ESCAPE, 1); // the key held down repeats: still one back press
        pushKey(SDLK_LEFT, 0);
        pushKey(SDLK_KP_3, 0); // the keypad's digits are the number row's
        pushKey(SDLK_a, 0);    // a key the game does not use: nothing
        pushMouseMotion(5, 5); // no button held: not a touch
        pushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 50, 50);
        pushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 240, 160);
        pushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 240, 160);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };

    DesktopHost host(m_options);
    EXPECT_EQ(host.run(app), 0);
    EXPECT_EQ(title, DesktopHost::kWindowTitle);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(app.heard,
              (std::vector<std::string>{"began 100,100",
                                        "moved 110,100",
                                        "cancelled 110,100",
                                        "background",
                                        "foreground",
                                        "back",
                                        "left",
                                        "3",
                                        "began 240,160",
                                        "ended 240,160"}));
    // The run tore the Director down again: a clean quit leaves nothing behind.
    EXPECT_EQ(engine::Director::peekInstance(), nullptr);
}
