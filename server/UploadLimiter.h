#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quizserver
{
// Token buckets by key (a device token, a client address): `burst` at once, refilled at
// `perMinute`. Safe from many threads.
//
// Keys are chosen by clients, so their number is bounded: the buckets are kept in the order they
// were last used, and a new key beyond `maxKeys` takes the place of the one unused longest. That
// one has been quiet while all the others were used, so it has refilled further than any of them
// (and at the bound's size, under any flood a server can answer, it is full again). Every take is
// a constant amount of work whatever the number of keys.
//
// The time comes from `now` (the steady clock unless a test gives its own), or with each call, for a
// caller that already read the clock.
class UploadLimiter
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    UploadLimiter(double burst, double perMinute, std::size_t maxKeys = 100000, Now now = Clock::now);

    // Takes one from `key`'s bucket; false when it is empty.
    [[nodiscard]] bool take(const std::string& key) { return take(key, m_now()); }
    [[nodiscard]] bool take(const std::string& key, Clock::time_point now);

    // Whether `key`'s bucket holds one, without taking it.
    [[nodiscard]] bool has(const std::string& key) const { return has(key, m_now()); }
    [[nodiscard]] bool has(const std::string& key, Clock::time_point now) const;

    [[nodiscard]] std::size_t keys() const;

private:
    struct Bucket
    {
        double tokens = 0;
        Clock::time_point at;
        std::list<std::string>::iterator use; // its place in m_byUse
    };

    double m_burst;
    double m_perMinute;
    std::size_t m_maxKeys;
    Now m_now;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
    std::list<std::string> m_byUse; // keys, the one used longest ago first
};
} // namespace quizserver
