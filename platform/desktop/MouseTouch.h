#pragma once

#include "engine/base/Geometry.h"

#include <cstdint>

union SDL_Event;
struct SDL_Window;

// What an SDL window's mouse and keys are to the game, for every host that reads SDL's events (the
// desktop window, the browser's page): the left button is the one touch, and the keys the game
// answers become its key events.

// The engine key event of a key the game answers (Escape and Android's back, the arrows, and the
// digits 1 to 4 from the number row and the keypad alike), or null.
[[nodiscard]] const char* keyEventForSdlKey(std::int32_t key); // an SDL_Keycode

// The left button as touch 0: a press begins it, a move while pressed moves it, a release ends it.
class MouseTouch
{
public:
    // Dispatches the touch a mouse button or motion event of `window` makes, at its point in design
    // coordinates (window points are scaled to the frame's pixels, which differ on high-density
    // screens and in a browser). Returns whether it dispatched one.
    bool handle(const SDL_Event& e, SDL_Window* window);
    // Ends a touch under way as cancelled, as a phone does for an app that leaves the screen: the
    // button's release will not come to a window that is gone.
    void cancel();

private:
    bool m_down = false;
    engine::Vec2 m_last; // design points
};
