#include "server/GroupCommit.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace quizserver
{
namespace
{
// A group that lost a race (deadlock, serialisation, busy) runs again this often, as a single
// transaction of the storage does.
constexpr int kAttempts = 5;
} // namespace

GroupCommit::GroupCommit(ConnectionPool& writers,
                         SqlDialect dialect,
                         const LogSink& log,
                         std::atomic<bool>& writesFailing,
                         MoveBands moveBands)
    : m_writers(writers)
    , m_dialect(dialect)
    , m_log(log)
    , m_writesFailing(writesFailing)
    // Two groups that meet over one player wait for the database to find the circle, a second on
    // PostgreSQL; a wait this long is one already, and a group taken apart costs less.
    , m_boundLockWait(*dialect.lockRow ? "SET LOCAL lock_timeout = '100ms'" : "")
    , m_moveBands(std::move(moveBands))
{
}

SaveOutcome GroupCommit::commit(const std::string& lockKey, const Work& work)
{
    Pending mine;
    mine.work = &work;
    mine.lockKey = &lockKey;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting.push_back(&mine);
    while (!mine.done)
    {
        if (m_running)
        {
            m_finished.wait(lock);
            continue;
        }
        // Nobody is committing: this caller takes everything that waits, its own result among the
        // first kMaxGroup unless more were there before it.
        m_running = true;
        std::vector<Pending*> group;
        while (!m_waiting.empty() && group.size() < kMaxGroup)
        {
            group.push_back(m_waiting.front());
            m_waiting.pop_front();
        }
        lock.unlock();
        std::stable_sort(group.begin(),
                         group.end(),
                         [](const Pending* a, const Pending* b) { return *a->lockKey < *b->lockKey; });
        try
        {
            run(group);
        }
        catch (...)
        {
            // Nothing of a group that threw is known to be kept; the next group must still run.
            for (Pending* p : group)
                p->outcome = SaveOutcome::Failed;
            m_log("storage: storing results failed: out of memory");
        }
        bool lost = false;
        for (Pending* p : group)
            lost = lost || p->outcome == SaveOutcome::Failed;
        m_writesFailing = lost;
        lock.lock();
        for (Pending* p : group)
            p->done = true;
        m_running = false;
        m_finished.notify_all();
    }
    return mine.outcome;
}

void GroupCommit::run(std::vector<Pending*>& group)
{
    ConnectionPool::Lease db = m_writers.borrow();
    if (!db || !db->usable())
    {
        m_log("storage: storing a result failed: the database cannot be reached");
        for (Pending* p : group)
            p->outcome = SaveOutcome::Failed;
        return;
    }
    try
    {
        bool raced = false;
        if (group.size() == 1)
        {
            (void)attempt(*db, group, kAttempts, raced);
            return;
        }
        if (attempt(*db, group, 1, raced) || !raced)
            return;
        // A group that lost a race is taken apart rather than tried again: the race was most
        // likely over a player another group holds too, and a result alone holds one player's
        // locks only, which the storage's order keeps out of any circle.
        for (Pending* p : group)
        {
            std::vector<Pending*> alone{p};
            (void)attempt(*db, alone, kAttempts, raced);
        }
    }
    catch (...)
    {
        // The connection goes back to the pool with no transaction left open on it.
        if (db->inTransaction())
            (void)db->exec("ROLLBACK");
        throw;
    }
}

bool GroupCommit::attempt(SqlConnection& db, std::vector<Pending*>& group, int attempts, bool& raced)
{
    for (int attempt = 1;; ++attempt)
    {
        bool retry = false;
        if (tryOnce(db, group, retry))
            return true;
        raced = retry;
        if (!retry || attempt == attempts)
        {
            for (Pending* p : group)
                p->outcome = SaveOutcome::Failed;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    }
}

bool GroupCommit::tryOnce(SqlConnection& db, std::vector<Pending*>& group, bool& retry)
{
    // A group of one needs no savepoint: its transaction is its result's.
    const bool alone = group.size() == 1;
    const auto abandon = [&](const std::string& what)
    {
        retry = db.lastFailureRetryable();
        fail(db, what + (retry ? " (trying again)" : ""));
        if (db.inTransaction() && !db.exec("ROLLBACK"))
            fail(db, "rolling back");
        return false;
    };
    if (!db.exec(m_dialect.beginWrite))
    {
        retry = db.lastFailureRetryable();
        fail(db, "starting a transaction for storing results");
        return false;
    }
    if (!alone && !m_boundLockWait.empty() && !db.exec(m_boundLockWait))
        return abandon("storing results");
    bool kept = false;
    for (Pending* p : group)
    {
        p->moves.clear();
        if (!alone && !db.exec("SAVEPOINT result"))
            return abandon("storing results");
        p->outcome = (*p->work)(db, p->moves);
        if (p->outcome != SaveOutcome::Failed)
        {
            if (!alone && !db.exec("RELEASE SAVEPOINT result"))
                return abandon("storing results");
            kept = true;
            continue;
        }
        p->moves.clear();
        // A lost race would be lost by the other results too: the whole group runs again.
        if (db.lastFailureRetryable())
            return abandon("storing a result");
        fail(db, "storing a result");
        // This result alone is undone; a transaction the database has ended by itself (a full disk,
        // an I/O error) has no savepoint left, and takes the whole group with it.
        if (!alone && (!db.exec("ROLLBACK TO SAVEPOINT result") || !db.exec("RELEASE SAVEPOINT result")))
            return abandon("undoing a result");
    }
    if (!kept)
    {
        if (db.inTransaction() && !db.exec("ROLLBACK"))
            fail(db, "rolling back");
        return true;
    }
    std::vector<BandMove> moves;
    for (Pending* p : group)
        moves.insert(moves.end(), p->moves.begin(), p->moves.end());
    if (!m_moveBands(db, moves))
        return abandon("counting the ranks of stored results");
    if (!db.exec("COMMIT"))
        return abandon("committing results");
    return true;
}

void GroupCommit::fail(SqlConnection& db, const std::string& what)
{
    m_log("storage: " + what + " failed: " + logSafe(db.lastError(), 400));
}
} // namespace quizserver
