#pragma once

// Shared by the action factories; not part of the engine's public headers.
namespace engine::detail
{

// A factory's last step: an action whose initialisation failed is deleted and the factory returns
// null (callers log and ignore it); a good one is handed out autoreleased.
template <typename T> T* finishCreate(T* action, bool ok)
{
    if (!ok)
    {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

// Interpolates so that the last frame lands exactly on `to`, whatever rounding the steps had.
inline float lerpExact(float from, float to, float progress)
{
    return progress == 1.f ? to : from + (to - from) * progress;
}

} // namespace engine::detail
