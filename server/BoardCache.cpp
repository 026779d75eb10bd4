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

namespace
{
std::size_t bytesOf(const BoardCache::KeptAnswer& a)
{
    return (a.rest ? a.rest->size() : 0) + (a.gzip ? a.gzip->size() : 0) + 64;
}
} // namespace

bool BoardCache::findAnswer(int board, bool quizKeys, const std::string& device, KeptAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_answers.find({board, quizKeys, device});
    if (it == m_answers.end())
        return false;
    // As old as the board's kept top at most, which it shares.
    const auto generation = m_generations.find(board);
    const auto top = m_kept.find({board, quizKeys});
    if (it->second.generation !=
            (generation == m_generations.end() ? 0 : generation->second) + m_everyBoard ||
        top == m_kept.end() || top->second.rendered != it->second.answer.scores ||
        Clock::now() - top->second.at > m_maxAge)
    {
        m_answerBytes -= bytesOf(it->second.answer);
        m_answers.erase(it);
        return false;
    }
    answer = it->second.answer;
    return true;
}

void BoardCache::keepAnswer(const Ticket& ticket, const std::string& device, KeptAnswer answer)
{
    // Enough for tens of thousands of players' looks; past it the oldest looks are read again.
    constexpr std::size_t kMostBytes = 32 * 1024 * 1024;
    if (m_maxAge.count() <= 0 || !answer.scores || !answer.rest)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_generations[ticket.board] + m_everyBoard != ticket.generation)
        return;
    const auto key = std::make_tuple(ticket.board, ticket.quizKeys, device);
    const auto it = m_answers.find(key);
    if (it != m_answers.end())
    {
        // The same look kept by another reader of the same generation: add what it lacks.
        if (it->second.generation == ticket.generation && it->second.answer.scores == answer.scores &&
            *it->second.answer.rest == *answer.rest)
        {
            if (!answer.gzip)
                answer.gzip = it->second.answer.gzip;
        }
        m_answerBytes -= bytesOf(it->second.answer);
        m_answers.erase(it);
    }
    if (m_answerBytes + bytesOf(answer) > kMostBytes)
    {
        m_answers.clear();
        m_answerBytes = 0;
    }
    m_answerBytes += bytesOf(answer);
    m_answers.emplace(key, KeptForDevice{std::move(answer), ticket.generation});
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
