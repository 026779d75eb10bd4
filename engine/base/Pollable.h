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
    // True when a poll now would deliver nothing and nothing is on its way (no request in flight, no
    // callback queued): a host that sleeps while the screen is still may then sleep past the next
    // frame. A service that cannot tell keeps the default and is polled at the frame rate.
    [[nodiscard]] virtual bool isIdle() const { return false; }
};

} // namespace engine
