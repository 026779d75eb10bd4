/*
 * Limits how often a key may act: a take finds or makes the key's bucket, credits the time since
 * its last take, refused or not, and spends one token if a whole one is there.
 */
#include "server/UploadLimiter.h"

#include <algorithm>
#include <utility>

namespace quizserver
{
// At least one key is kept, because take reads the front of the list once the limit is reached.
UploadLimiter::UploadLimiter(double burst, double perMinute, std::size_t maxKeys, Now now)
    : m_burst(burst)
    , m_perMinute(perMinute)
    , m_maxKeys(std::max<std::size_t>(maxKeys, 1))
    , m_now(std::move(now))
{
}

bool UploadLimiter::take(const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_buckets.find(key);
    if (it == m_buckets.end())
    {
        if (m_buckets.size() >= m_maxKeys)
        {
            // The oldest node is moved to the back for the new key rather than freed and made again.
            m_buckets.erase(m_byUse.front());
            m_byUse.splice(m_byUse.end(), m_byUse, m_byUse.begin());
            m_byUse.back() = key;
        }
        else
            m_byUse.push_back(key);
        it = m_buckets.emplace(key, Bucket{m_burst, now, std::prev(m_byUse.end())}).first;
    }
    else
        m_byUse.splice(m_byUse.end(), m_byUse, it->second.use);
    Bucket& b = it->second;
    const double minutes = std::chrono::duration<double>(now - b.at).count() / 60;
    // With a burst of 5 and 2 a minute, 0.5 tokens become 1.5 after 30 s.
    b.tokens = std::min(m_burst, b.tokens + std::max(0.0, minutes) * m_perMinute);
    // An earlier `now` must not move the mark back, or the same span would be credited twice.
    b.at = std::max(b.at, now);
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

bool UploadLimiter::has(const std::string& key, Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_buckets.find(key);
    // A new key would start with the full burst, so no bucket is made just for asking.
    if (it == m_buckets.end())
        return m_burst >= 1;
    const double minutes = std::chrono::duration<double>(now - it->second.at).count() / 60;
    return std::min(m_burst, it->second.tokens + std::max(0.0, minutes) * m_perMinute) >= 1;
}

std::size_t UploadLimiter::keys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buckets.size();
}
} // namespace quizserver
