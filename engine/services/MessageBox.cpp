#include "engine/services/MessageBox.h"

#include "engine/base/Log.h"

#include <SDL.h>

namespace engine
{

void SdlMessageBox::show(const std::string& message, const std::string& title)
{
    // Parent it to the game's window when it has focus, so it opens on top of the game.
    if (SDL_ShowSimpleMessageBox(
            SDL_MESSAGEBOX_INFORMATION, title.c_str(), message.c_str(), SDL_GetKeyboardFocus()) != 0)
        log("Message box \"%s\": %s (not shown: %s)", title.c_str(), message.c_str(), SDL_GetError());
}

void LogMessageBox::show(const std::string& message, const std::string& title)
{
    log("Message box \"%s\": %s", title.c_str(), message.c_str());
}

void RecordingMessageBox::show(const std::string& message, const std::string& title)
{
    m_shown.push_back(Shown{message, title});
}

} // namespace engine
