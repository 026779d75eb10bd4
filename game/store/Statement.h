#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// RAII owners of SQLite's C handles. sqlite3_finalize and sqlite3_close_v2 accept null, so the
// deleters need no branch.
struct FinalizeStatement
{
    void operator()(sqlite3_stmt* statement) const noexcept;
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

struct CloseConnection
{
    void operator()(sqlite3* connection) const noexcept;
};
using ConnectionPtr = std::unique_ptr<sqlite3, CloseConnection>;

// One prepared statement, read the way every caller of the store reads: step while the step yields
// a row, and stop at the first result that is not a row (done, an error, or no statement at all).
// An empty Statement (a failed prepare) yields no rows and every bind on it is ignored.
//
//     Statement rows = Database::query("select id, stage from quizzes where id = " + patch::to_string(id));
//     while (rows.next())
//         stage = rows.intColumn(1);
class Statement
{
public:
    Statement() = default;
    explicit Statement(StatementPtr statement);

    // Compiles the whole of `sql` on `connection`. Empty when that fails; logs nothing, so callers
    // choose their own failure text. A null connection yields an empty Statement.
    [[nodiscard]] static Statement prepare(sqlite3* connection, const std::string& sql);

    [[nodiscard]] explicit operator bool() const { return m_statement != nullptr; }
    [[nodiscard]] sqlite3_stmt* get() const { return m_statement.get(); }

    // Parameters are numbered from 1, as in SQLite.
    void bindInt(int index, int value);
    void bindInt64(int index, std::int64_t value);
    void bindNull(int index);
    // Binds the bytes of `value` without copying them: `value` must outlive every step of this
    // statement, so temporaries are refused.
    void bindText(int index, const std::string& value);
    void bindText(int index, const std::string&& value) = delete;

    // Steps once and returns SQLite's result code (SQLITE_MISUSE for an empty statement). Logs
    // nothing.
    int step();
    // Steps to the next row. False at the first result that is not a row, and from then on without
    // stepping again; an SQL error on the way is logged as "error: %s".
    [[nodiscard]] bool next();
    // Steps a statement that returns no rows. True when it ran to the end; otherwise logs
    // "error: %s" and returns false.
    [[nodiscard]] bool run();

    // Rewinds the statement to run again with new bindings (the old ones stay until replaced).
    void reset();

    // Columns of the current row, numbered from 0. Null reads as 0 or "".
    [[nodiscard]] int intColumn(int index) const;
    [[nodiscard]] std::int64_t int64Column(int index) const;
    [[nodiscard]] std::string textColumn(int index) const;

private:
    StatementPtr m_statement;
    bool m_finished = false;
};

// Logs the failure of a statement on `connection` with result `code`. An SQL error is logged as
// "error: %s" every time. A write the store cannot make (a full disk, a read-only file or
// directory, an I/O error) is not a fault of the statement: the first one of a run is logged once
// with the database's path and the player is told in a message box that progress cannot be saved;
// later ones are quiet.
void logStatementFailure(sqlite3* connection, int code);
// Forgets that the player was told, for a new connection.
void resetWriteFailureNotice();
