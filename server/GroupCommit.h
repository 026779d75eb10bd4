#pragma once

#include "server/Log.h"
#include "server/SqlConnection.h"
#include "server/Storage.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace quizserver
{
// Results are committed in groups. A commit waits for the disk to sync (SQLite's FULL, PostgreSQL's
// WAL flush), and a disk syncs only a few thousand times a second; so the results that arrive while
// one commit is on its way are stored together in the next transaction, one savepoint each, and
// share its sync. The caller whose result opens a group runs it; the others wait. Nobody hears of a
// result before the commit that holds it has returned, so an answered upload is as durable as it
// was with a transaction of its own, and one result that fails rolls back to its savepoint without
// taking the others of its group along.
//
// Locks keep the storage's one order: every result's entries first, then the rank bands of the whole
// group, moved together in sorted order just before the commit. Two groups can then only wait for
// each other in a circle over the same players, and a group takes its players in the order of their
// devices. A circle over one Facebook player's several devices is still possible; a group does not
// wait long for a lock where rows are locked (PostgreSQL), and a group that lost a race is stored
// again one transaction each, as results were before groups. One group runs at a time in a process:
// SQLite has a single writer.
class GroupCommit final
{
public:
    // A change of one rank band's count: board, band, delta.
    using BandMove = std::tuple<int, long long, int>;
    // Stores one result on the group's connection, inside the group's transaction, and adds the band
    // changes it makes to `moves`; Failed when it could not (the connection's last error tells why).
    using Work = std::function<SaveOutcome(SqlConnection&, std::vector<BandMove>& moves)>;
    // Applies the band changes of a group, in the storage's order; false when it could not.
    using MoveBands = std::function<bool(SqlConnection&, std::vector<BandMove>& moves)>;

    // At most this many results share one transaction, so a crowd of uploads is not held behind
    // one long one.
    static constexpr std::size_t kMaxGroup = 128;

    // Borrows its connection from `writers` for each group; `log` is the storage's own sink, and
    // `writesFailing` its flag of a failed write, set after every group that lost a result and
    // cleared after one that lost none. All three must outlive this object.
    GroupCommit(ConnectionPool& writers,
                SqlDialect dialect,
                const LogSink& log,
                std::atomic<bool>& writesFailing,
                MoveBands moveBands);

    // Runs `work` in the next group and returns its outcome once that group has been committed:
    // Failed, with nothing of it kept, when the group could not be committed. A group runs its
    // results in the order of their `lockKey` (the device whose rows they lock), so two groups that
    // hold the same devices take them in one order.
    [[nodiscard]] SaveOutcome commit(const std::string& lockKey, const Work& work);

private:
    struct Pending
    {
        const Work* work = nullptr;
        const std::string* lockKey = nullptr;
        SaveOutcome outcome = SaveOutcome::Failed;
        std::vector<BandMove> moves;
        bool done = false;
    };

    void run(std::vector<Pending*>& group);
    // The group's transaction, tried up to `attempts` times while it loses races (`raced`); false,
    // with every outcome Failed, when it never committed.
    [[nodiscard]] bool attempt(SqlConnection& db, std::vector<Pending*>& group, int attempts, bool& raced);
    // One try of the group's transaction: true when it was committed (or, for a group of one, when
    // its one result failed and was rolled back); `retry` when it lost a race that another try
    // can win.
    [[nodiscard]] bool tryOnce(SqlConnection& db, std::vector<Pending*>& group, bool& retry);
    void fail(SqlConnection& db, const std::string& what);

    ConnectionPool& m_writers;
    SqlDialect m_dialect;
    const LogSink& m_log;
    std::atomic<bool>& m_writesFailing;
    std::string m_boundLockWait; // run first in a group's transaction; "" where nothing waits for rows
    MoveBands m_moveBands;

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::deque<Pending*> m_waiting;
    bool m_running = false;
};
} // namespace quizserver
