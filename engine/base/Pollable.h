#pragma once

namespace engine
{

// A service that has work to finish on the main thread once per frame (the HTTP client delivers its
// responses this way). The Director polls every registered one before it ticks the scheduler.
class Pollable
{
public:
    virtual ~Pollable() = default;
    virtual void poll() = 0;
};

} // namespace engine
