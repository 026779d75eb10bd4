/*
 * Turns SDL mouse and key events into the engine's touch and key events. handle() filters an
 * event, converts its point from window units to frame pixels and then to design points, and
 * dispatches it. The pressed flag and the last point carry over between calls, so moves and
 * releases count only after a press, and cancel() can end the touch where it last was.
 */
#include "platform/desktop/MouseTouch.h"

#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/KeyEvents.h"

#include <SDL.h>
#include <algorithm>

const char* keyEventForSdlKey(std::int32_t key)
{
    switch (key)
    {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        return engine::keyEventFor("escape");
    case SDLK_LEFT:
        return engine::keyEventFor("left");
    case SDLK_RIGHT:
        return engine::keyEventFor("right");
    case SDLK_1:
    case SDLK_KP_1:
        return engine::keyEventFor("1");
    case SDLK_2:
    case SDLK_KP_2:
        return engine::keyEventFor("2");
    case SDLK_3:
    case SDLK_KP_3:
        return engine::keyEventFor("3");
    case SDLK_4:
    case SDLK_KP_4:
        return engine::keyEventFor("4");
    default:
        return nullptr;
    }
}

bool MouseTouch::handle(const SDL_Event& e, SDL_Window* window)
{
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP && e.type != SDL_MOUSEMOTION)
        return false;
    if (e.type != SDL_MOUSEMOTION && e.button.button != SDL_BUTTON_LEFT)
        return false;
    if (e.type == SDL_MOUSEMOTION && !m_down)
        return false;
    // cancel() has already cleared the flag, so a release that arrives after it cannot end the
    // same touch twice.
    if (e.type == SDL_MOUSEBUTTONUP && !m_down)
        return false;
    engine::Director& director = *engine::Director::getInstance();
    const int x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
    const int y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    const engine::Size frame = director.getView()->getFrameSize();
    // With a window 800 wide and a frame of 1600 pixels, x = 400 becomes 400 * 1600 / 800 = 800.
    // The max keeps a window of zero size from causing a division by zero.
    const engine::Vec2 pixel{float(x) * frame.width / float(std::max(ww, 1)),
                             float(y) * frame.height / float(std::max(wh, 1))};
    m_last = director.getView()->convertScreenToDesign(pixel);
    engine::EventDispatcher& dispatcher = *director.getEventDispatcher();
    if (e.type == SDL_MOUSEBUTTONDOWN)
    {
        m_down = true;
        dispatcher.dispatchTouch(engine::TouchPhase::Began, 0, m_last);
    }
    else if (e.type == SDL_MOUSEMOTION)
        dispatcher.dispatchTouch(engine::TouchPhase::Moved, 0, m_last);
    else
    {
        // Cleared before dispatching, so a cancel() made while the touch is being delivered finds
        // nothing left to end.
        m_down = false;
        dispatcher.dispatchTouch(engine::TouchPhase::Ended, 0, m_last);
    }
    return true;
}

void MouseTouch::cancel()
{
    if (!m_down)
        return;
    m_down = false;
    engine::Director::getInstance()->getEventDispatcher()->dispatchTouch(
        engine::TouchPhase::Cancelled, 0, m_last);
}
