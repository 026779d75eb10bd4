#include "server/BoardCache.h"

#include <functional>

namespace quizserver
{
BoardCache::BoardCache(std::chrono::milliseconds maxAge)
    : m_maxAge(maxAge)
{
}

std::shared_ptr<const std::string> BoardCache::find(int board, bool quizKeys, Ticket& ticket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t generation = m_generations[board] + m_everyBoard;
    ticket = Ticket{board, quizKeys, generation};
    const auto it = m_kept.find({board, quizKeys});
    if (it == m_kept.end())
        return nullptr;
    if (it->second.generation != generation || Clock::now() - it->second.at > m_maxAge)
    {
        m_kept.erase(it);
        return nullptr;
    }
    return it->second.rendered;
}

void BoardCache::keep(const Ticket& ticket, std::shared_ptr<const std::string> rendered)
{
    if (m_maxAge.count() <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_generations[ticket.board] + m_everyBoard != ticket.generation)
        return; // a result came in while it was read
    m_kept[{ticket.board, ticket.quizKeys}] = Kept{std::move(rendered), ticket.generation, Clock::now()};
}

void BoardCache::resultStored(int quizId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generations[quizId];
    ++m_generations[0];
}

void BoardCache::playerNoted(const std::string& fingerprint)
{
    // Identities the boards already show are remembered by a hash, so a player reading boards again
    // and again leaves them kept; past the bound they are forgotten, which only drops renderings.
    constexpr std::size_t kMostRemembered = 100000;
    const std::size_t hash = std::hash<std::string>{}(fingerprint);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_noted.count(hash))
        return;
    if (m_noted.size() >= kMostRemembered)
        m_noted.clear();
    m_noted.insert(hash);
    ++m_everyBoard;
}
} // namespace quizserver
