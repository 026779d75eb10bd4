#pragma once

#include <array>
#include <string_view>

namespace engine
{

// Keys reach the game as custom events on the Director's event dispatcher, one event name per key
// the game answers; the hosts turn their own key codes into these. Android's back key and the
// desktop's Escape are the same "key_back". Scenes listen with the node-bound addCustomEventListener,
// which hears a key only while the scene is the one shown.
inline constexpr const char* kBackKeyEvent = "key_back";
inline constexpr const char* kLeftKeyEvent = "key_left";
inline constexpr const char* kRightKeyEvent = "key_right";
// The four answer shortcuts, "key_1" to "key_4".
inline constexpr std::array<const char*, 4> kDigitKeyEvents{"key_1", "key_2", "key_3", "key_4"};

struct KeyName
{
    const char* key;   // the name a host or a script uses
    const char* event; // the custom event it posts
};
inline constexpr std::array<KeyName, 7> kKeyNames{{
    {"escape", kBackKeyEvent},
    {"left", kLeftKeyEvent},
    {"right", kRightKeyEvent},
    {"1", kDigitKeyEvents[0]},
    {"2", kDigitKeyEvents[1]},
    {"3", kDigitKeyEvents[2]},
    {"4", kDigitKeyEvents[3]},
}};

// The event of the key named `key` ("escape", "left", "right", "1" to "4"), or null for any other.
[[nodiscard]] constexpr const char* keyEventFor(std::string_view key)
{
    for (const KeyName& k : kKeyNames)
        if (key == k.key)
            return k.event;
    return nullptr;
}

} // namespace engine
