#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quizserver
{
// One statement on a connection, written with "?" placeholders and bound in order. The statement
// runs at the first next(); each later next() moves to the following row.
class SqlQuery
{
public:
    virtual ~SqlQuery() = default;

    virtual SqlQuery& bind(long long value) = 0;
    virtual SqlQuery& bind(const std::string& text) = 0;
    virtual SqlQuery& bindNull() = 0;
    // "" is bound as NULL, so absent names and pictures are stored as absent.
    SqlQuery& bindOrNull(const std::string& text) { return text.empty() ? bindNull() : bind(text); }

    // True while there is a row; false at the end and on failure, which failed() then tells.
    [[nodiscard]] virtual bool next() = 0;
    [[nodiscard]] virtual bool failed() const = 0;
    // Runs a statement that returns no rows; true when it worked.
    [[nodiscard]] bool run() { return !next() && !failed(); }

    [[nodiscard]] virtual long long integer(int column) const = 0;
    [[nodiscard]] virtual std::string text(int column) const = 0;
};

// The few ways two SQL engines differ in the statements the storage sends.
struct SqlDialect
{
    const char* idColumn = "";   // an integer key the database numbers in the order of insertion
    const char* lockRow = "";    // appended to a SELECT to lock the row until the transaction ends
    const char* beginWrite = ""; // starts a transaction that will write
    // An SQL expression of 32 lower-case hex digits from the database's strong random source, new on
    // every row: the names of shared results' pages.
    const char* randomToken = "";
};

// One database connection, used by one thread at a time.
class SqlConnection
{
public:
    virtual ~SqlConnection() = default;

    // Null when the statement cannot be prepared (the reason is in lastError()).
    [[nodiscard]] virtual std::unique_ptr<SqlQuery> query(const std::string& sql) = 0;
    // Runs statements without parameters, separated by ";".
    [[nodiscard]] virtual bool exec(const std::string& sql) = 0;
    // The last failure, in words that never carry the connection's password.
    [[nodiscard]] virtual std::string lastError() const = 0;
    // The last failure was one that running the transaction again can cure: a deadlock, a
    // serialisation failure, a busy file, an object another process created at the same moment.
    [[nodiscard]] virtual bool lastFailureRetryable() const = 0;
    // True when the connection works, reconnecting first if it was lost.
    [[nodiscard]] virtual bool usable() = 0;
    // A transaction is open: a failed statement may already have ended it (SQLite rolls back on a
    // full disk, PostgreSQL on a lost connection), and then there is nothing to roll back.
    [[nodiscard]] virtual bool inTransaction() const = 0;
};

// A fixed set of connections lent to one thread at a time; a borrower waits for a free one.
class ConnectionPool
{
public:
    class Lease
    {
    public:
        Lease(ConnectionPool* pool, std::unique_ptr<SqlConnection> connection)
            : m_pool(pool)
            , m_connection(std::move(connection))
        {
        }
        ~Lease()
        {
            if (m_pool && m_connection)
                m_pool->giveBack(std::move(m_connection));
        }
        Lease(Lease&& other) noexcept = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;

        [[nodiscard]] explicit operator bool() const { return m_connection != nullptr; }
        SqlConnection& operator*() const { return *m_connection; }
        SqlConnection* operator->() const { return m_connection.get(); }

    private:
        ConnectionPool* m_pool;
        std::unique_ptr<SqlConnection> m_connection;
    };

    void add(std::unique_ptr<SqlConnection> connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(connection));
        ++m_size;
        m_available.notify_one();
    }
    [[nodiscard]] bool empty() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_size == 0;
    }
    // A connection, or an empty lease when the pool has none at all.
    [[nodiscard]] Lease borrow()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_size == 0)
            return Lease(nullptr, nullptr);
        m_available.wait(lock, [this] { return !m_free.empty(); });
        std::unique_ptr<SqlConnection> connection = std::move(m_free.back());
        m_free.pop_back();
        return Lease(this, std::move(connection));
    }

private:
    void giveBack(std::unique_ptr<SqlConnection> connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(std::move(connection));
        m_available.notify_one();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<SqlConnection>> m_free;
    std::size_t m_size = 0;
};
} // namespace quizserver
