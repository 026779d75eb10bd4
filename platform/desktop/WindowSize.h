#pragma once

#include <optional>
#include <string>

// A frame size in pixels, as the command line's --window and the driver's resize give it. Kept
// apart from the command line so the browser host, which links the driver but not CLI11, has it.
struct WindowSize
{
    int width = 0;
    int height = 0;
};
// "1200x800" (also "1200X800"); each side 1 to 16384. Nothing for anything else.
[[nodiscard]] std::optional<WindowSize> parseWindowSize(const std::string& text);
