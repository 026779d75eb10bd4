/*
 * Counts each client's connections and those in the Reading state, and picks the connection to
 * give up when asked. countIn adds to the first count, enter keeps the second in step with the
 * state, and closing takes a connection out of both. A count that falls to 0 is erased with its
 * key.
 */
#include "server/http/AdmissionLimits.h"

namespace quizserver
{
AdmissionLimits::AdmissionLimits(const DoorLimits& limits)
    : m_limits(limits)
{
}

bool AdmissionLimits::roomFor(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_perClient.find(key);
    return it == m_perClient.end() || it->second < m_limits.maxConnectionsPerClient;
}

bool AdmissionLimits::countIn(Connection& c)
{
    c.counted = countIn(c.key);
    return c.counted;
}

// Check and increment share one lock, so two threads cannot both take the last place, as they
// could after asking roomFor alone.
bool AdmissionLimits::countIn(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t& count = m_perClient[key];
    if (count >= m_limits.maxConnectionsPerClient)
    {
        // The lookup above made a zero entry for a new key; with a limit of 0 it has to go again.
        if (count == 0)
            m_perClient.erase(key);
        return false;
    }
    ++count;
    return true;
}

bool AdmissionLimits::mayStartReading(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_readingPerClient.find(key);
    return it == m_readingPerClient.end() || it->second < m_limits.maxReadingPerClient;
}

// A state change that bypasses this would leave the reading count wrong, since closing goes by
// c.state.
void AdmissionLimits::enter(Connection& c, Connection::State state)
{
    using State = Connection::State;
    if (c.state == State::Reading && state != State::Reading)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        forget(m_readingPerClient, c.key);
    }
    else if (c.state != State::Reading && state == State::Reading)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_readingPerClient[c.key];
    }
    c.state = state;
    c.since = Connection::Clock::now();
}

// Meant to run once per connection: `c` stays as it was, so a second call could take off another
// connection's place.
void AdmissionLimits::closing(const Connection& c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (c.counted)
        forget(m_perClient, c.key);
    if (c.state == Connection::State::Reading)
        forget(m_readingPerClient, c.key);
}

bool AdmissionLimits::givesWayBefore(Connection::State a,
                                     Connection::Clock::time_point aSince,
                                     Connection::State b,
                                     Connection::Clock::time_point bSince)
{
    using State = Connection::State;
    // Age only breaks ties: an Idle since second 50 goes before a Reading since second 10.
    const auto rank = [](State s) { return s == State::Closing ? 0 : s == State::Idle ? 1 : 2; };
    return rank(a) < rank(b) || (rank(a) == rank(b) && aSince < bSince);
}

// Null when no connection is in one of the three states that may be given up.
Connection* AdmissionLimits::victim(const Connections& connections)
{
    using State = Connection::State;
    Connection* best = nullptr;
    for (const auto& [fd, c] : connections)
    {
        if (c->state != State::Closing && c->state != State::Idle && c->state != State::Reading)
            continue;
        if (!best || givesWayBefore(c->state, c->since, best->state, best->since))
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
