#include "server/http/AdmissionLimits.h"

namespace quizserver
{
AdmissionLimits::AdmissionLimits(const DoorLimits& limits)
    : m_limits(limits)
{
}

bool AdmissionLimits::roomFor(const std::string& key) const
{
    const auto it = m_perClient.find(key);
    return it == m_perClient.end() || it->second < m_limits.maxConnectionsPerClient;
}

void AdmissionLimits::countIn(Connection& c)
{
    ++m_perClient[c.key];
    c.counted = true;
}

bool AdmissionLimits::mayStartReading(const std::string& key) const
{
    const auto it = m_readingPerClient.find(key);
    return it == m_readingPerClient.end() || it->second < m_limits.maxReadingPerClient;
}

void AdmissionLimits::enter(Connection& c, Connection::State state)
{
    using State = Connection::State;
    if (c.state == State::Reading && state != State::Reading)
        forget(m_readingPerClient, c.key);
    else if (c.state != State::Reading && state == State::Reading)
        ++m_readingPerClient[c.key];
    c.state = state;
    c.since = Connection::Clock::now();
}

void AdmissionLimits::closing(const Connection& c)
{
    if (c.counted)
        forget(m_perClient, c.key);
    if (c.state == Connection::State::Reading)
        forget(m_readingPerClient, c.key);
}

Connection* AdmissionLimits::victim(const Connections& connections)
{
    using State = Connection::State;
    Connection* best = nullptr;
    const auto rank = [](State s) { return s == State::Closing ? 0 : s == State::Idle ? 1 : 2; };
    for (const auto& [fd, c] : connections)
    {
        if (c->state != State::Closing && c->state != State::Idle && c->state != State::Reading)
            continue;
        if (!best || rank(c->state) < rank(best->state) ||
            (rank(c->state) == rank(best->state) && c->since < best->since))
            best = c.get();
    }
    return best;
}

void AdmissionLimits::forget(std::unordered_map<std::string, std::size_t>& counts, const std::string& key)
{
    const auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0)
        counts.erase(it);
}
} // namespace quizserver
