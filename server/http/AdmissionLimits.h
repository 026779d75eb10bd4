#pragma once

#include "server/http/Connection.h"
#include "server/http/DoorLimits.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quizserver
{
// The door's counts by client (ClientAddress::key): connections open and requests under way, which
// its per-client limits are held with, and the choice of the connection that gives way when every
// one is taken. One for all the event loops: the counts are kept under a lock, taken only when a
// count changes (a connection opens or closes, a request starts or stops arriving).
class AdmissionLimits
{
public:
    explicit AdmissionLimits(const DoorLimits& limits);

    // Whether `key` may have one more connection open.
    [[nodiscard]] bool roomFor(const std::string& key) const;
    // Counts `c` (or a connection of `key` about to be made) among its client's open connections;
    // false, counting nothing, when its client has no room left.
    [[nodiscard]] bool countIn(Connection& c);
    [[nodiscard]] bool countIn(const std::string& key);
    // Whether `key` may start one more request.
    [[nodiscard]] bool mayStartReading(const std::string& key) const;
    // Moves `c` to `state`, counting the requests under way of its client as it enters or leaves
    // Reading.
    void enter(Connection& c, Connection::State state);
    // Forgets what `c` counted, as it closes.
    void closing(const Connection& c);

    // The connection of one loop's `connections` to close for a newcomer when all are taken: one
    // answered and closing, else the longest idle, else the request that has been arriving
    // longest. Null when every one is with a request thread or writing an answer, so a Busy one
    // never gives way.
    [[nodiscard]] static Connection* victim(const Connections& connections);
    // Whether `a` gives way before `b` (both candidates of victim()).
    [[nodiscard]] static bool givesWayBefore(Connection::State a,
                                             Connection::Clock::time_point aSince,
                                             Connection::State b,
                                             Connection::Clock::time_point bSince);

private:
    static void forget(std::unordered_map<std::string, std::size_t>& counts, const std::string& key);

    const DoorLimits& m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::size_t> m_perClient;        // open connections by client key
    std::unordered_map<std::string, std::size_t> m_readingPerClient; // requests under way by client key
};
} // namespace quizserver
