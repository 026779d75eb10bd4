#include "server/SqliteStorage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizserver
{
namespace
{
// SQLite's dialect: the rowid numbers rows in the order of insertion; BEGIN IMMEDIATE takes the
// write lock at once, and rows need no locks of their own under it.
constexpr SqlDialect kDialect{"INTEGER PRIMARY KEY", "", "BEGIN IMMEDIATE", "lower(hex(randomblob(16)))"};

struct CloseDatabase
{
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};

// The results hold every player's device token, which acts as their password: the file is the
// owner's alone. SQLite gives its journal, WAL and shared-memory files the mode of the database
// file when it makes them, so creating the file 0600 covers them; files an earlier server left
// readable by others are narrowed. False, with the reason, when a file cannot be made private.
bool makePrivate(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    {
        const std::string file = path + suffix;
        struct stat st
        {
        };
        if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 077) == 0)
            continue;
        if (::chmod(file.c_str(), st.st_mode & 0700) != 0)
        {
            error = "cannot make " + file + " private (mode 0600): " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

class SqliteQuery final : public SqlQuery
{
public:
    explicit SqliteQuery(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    ~SqliteQuery() override
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    SqlQuery& bind(long long value) override
    {
        sqlite3_bind_int64(m_statement, ++m_next, value);
        return *this;
    }
    SqlQuery& bind(const std::string& text) override
    {
        sqlite3_bind_text(
            m_statement, ++m_next, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqlQuery& bindNull() override
    {
        sqlite3_bind_null(m_statement, ++m_next);
        return *this;
    }
    bool next() override
    {
        if (m_done)
            return false;
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        m_failed = rc != SQLITE_DONE;
        return false;
    }
    [[nodiscard]] bool failed() const override { return m_failed; }
    [[nodiscard]] long long integer(int column) const override
    {
        return sqlite3_column_int64(m_statement, column);
    }
    [[nodiscard]] std::string text(int column) const override
    {
        const auto* bytes = sqlite3_column_text(m_statement, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                     : std::string();
    }

private:
    sqlite3_stmt* m_statement;
    int m_next = 0;
    bool m_done = false;
    bool m_failed = false;
};

class SqliteConnection final : public SqlConnection
{
public:
    ~SqliteConnection() override
    {
        for (auto& [sql, statement] : m_statements)
            sqlite3_finalize(statement);
    }

    [[nodiscard]] bool open(const std::string& path, bool write, std::string& error)
    {
        sqlite3* raw = nullptr;
        const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK)
        {
            error =
                "cannot open the database " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
            m_db.reset();
            return false;
        }
        sqlite3_busy_timeout(m_db.get(), 5000);
        // A board and a rank read a few thousand pages; a cache that holds them spares reading them
        // from the file again while nothing has been written.
        if (!exec("PRAGMA cache_size = -32768"))
        {
            error = "cannot set up the database " + path + ": " + lastError();
            return false;
        }
        // FULL syncs the log at every commit, so an answered upload survives a power cut; WAL keeps
        // the readers and the writer apart.
        if (write && (!exec("PRAGMA journal_mode = WAL") || !exec("PRAGMA synchronous = FULL")))
        {
            error = "cannot set up the database " + path + ": " + lastError();
            return false;
        }
        if (!exec("PRAGMA foreign_keys = ON"))
        {
            error = "cannot set up the database " + path + ": " + lastError();
            return false;
        }
        return true;
    }

    std::unique_ptr<SqlQuery> query(const std::string& sql) override
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end())
        {
            // Friends queries differ by the length of their id list; a bound on the cache keeps a
            // server that has seen many list lengths from holding a statement for each.
            if (m_statements.size() >= 200)
            {
                for (auto& [text, statement] : m_statements)
                    sqlite3_finalize(statement);
                m_statements.clear();
            }
            sqlite3_stmt* statement = nullptr;
            m_lastCode = sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &statement, nullptr);
            if (m_lastCode != SQLITE_OK)
            {
                sqlite3_finalize(statement);
                return nullptr;
            }
            it = m_statements.emplace(sql, statement).first;
        }
        return std::make_unique<SqliteQuery>(it->second);
    }

    bool exec(const std::string& sql) override
    {
        char* message = nullptr;
        m_lastCode = sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &message);
        sqlite3_free(message);
        return m_lastCode == SQLITE_OK;
    }

    [[nodiscard]] std::string lastError() const override { return sqlite3_errmsg(m_db.get()); }
    [[nodiscard]] bool lastFailureRetryable() const override
    {
        const int code = sqlite3_extended_errcode(m_db.get()) & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED;
    }
    [[nodiscard]] bool usable() override { return m_db != nullptr; }
    [[nodiscard]] bool inTransaction() const override { return m_db && !sqlite3_get_autocommit(m_db.get()); }
    [[nodiscard]] sqlite3* handle() const { return m_db.get(); }

private:
    std::unique_ptr<sqlite3, CloseDatabase> m_db;
    // Prepared statements by their text; they live as long as the connection.
    std::map<std::string, sqlite3_stmt*> m_statements;
    int m_lastCode = SQLITE_OK;
};
} // namespace

SqliteStorage::SqliteStorage(LogSink log)
    : SqlStorage(std::move(log), kDialect)
{
}

bool SqliteStorage::open(const std::string& path, std::string& error, int readers)
{
    // SQLite counts every allocation under one lock of the whole process, which the request threads
    // would otherwise queue on. It can only be switched off before the library starts; when a
    // database was opened earlier in this process, the counting stays on, which costs only speed.
    static const bool counting = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK;
    (void)counting;
    struct stat existing
    {
    };
    if (m_existingOnly && ::stat(path.c_str(), &existing) != 0)
    {
        error = "there is no database " + path;
        return false;
    }
    if (!makePrivate(path, error))
        return false;
    auto writer = std::make_unique<SqliteConnection>();
    if (!writer->open(path, true, error))
        return false;
    // Servers before the version table kept their version in user_version; a newer file is left alone.
    {
        std::unique_ptr<SqlQuery> read = writer->query("PRAGMA user_version");
        if (!read || !read->next())
        {
            error = "the database " + path + " cannot be read: " + writer->lastError();
            return false;
        }
        if (read->integer(0) > kSchemaVersion)
        {
            error = "the database " + path + " was made by a newer server (version " +
                    std::to_string(read->integer(0)) + ")";
            return false;
        }
    }
    if (!migrate(*writer, error))
    {
        error = "the database " + path + ": " + error;
        return false;
    }
    // Older servers read user_version, and must not write a file whose bands they would not keep.
    if (!writer->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)))
    {
        error = "cannot set up the database " + path + ": " + writer->lastError();
        return false;
    }
    m_writers.add(std::move(writer));
    if (readers <= 0)
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        readers = sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::clamp(CPU_COUNT(&cores), 2, 8) : 8;
    }
    for (int i = 0; i < readers; ++i)
    {
        auto reader = std::make_unique<SqliteConnection>();
        if (!reader->open(path, false, error))
            return false;
        m_readers.add(std::move(reader));
    }
    return true;
}
} // namespace quizserver
