/*
 * Wraps SQLite's prepare, bind, step and column calls around one owned statement handle; without a
 * handle, binds do nothing and columns read as zero or empty text. A caller prepares, binds, steps
 * with next() or run(), then copies values out of the current row. Both of those send failures to
 * logStatementFailure(), which shares one flag with resetWriteFailureNotice() so that the message
 * box is not repeated for each failed write.
 */
#include "game/store/Statement.h"

#include "engine/base/Log.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"

#include <sqlite3.h>

namespace
{
// One flag for the whole process, whichever connection failed.
bool g_writeFailureShown = false;

// The results that say the file or its directory cannot take a write, whatever the statement.
bool cannotWrite(int code)
{
    // Failed and short reads share the primary code SQLITE_IOERR with failed writes, so they must
    // be sorted out before the mask below hides the difference.
    if (code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ)
        return false;
    // An extended code keeps its primary code in the low byte: SQLITE_IOERR_WRITE is 778, and 778
    // & 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff)
    {
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}
} // namespace

void logStatementFailure(sqlite3* connection, int code)
{
    // sqlite3_errmsg describes the connection's latest call, so this must run before another
    // statement uses the connection.
    const char* message = connection ? sqlite3_errmsg(connection) : "database is not open";
    if (!connection || !cannotWrite(code))
    {
        engine::log("error: %s", message);
        return;
    }
    if (g_writeFailureShown)
        return;
    g_writeFailureShown = true;
    const char* path = sqlite3_db_filename(connection, "main");
    engine::log("Database %s cannot be written (%s); progress is not saved from now on",
                path && *path ? path : "(in memory)",
                message);
    engine::messageBox().show("Your progress cannot be saved: the disk is full or the game's folder cannot "
                              "be written. Make room or fix the folder, then start the game again.",
                              "Progress not saved");
}

void resetWriteFailureNotice()
{
    g_writeFailureShown = false;
}

void FinalizeStatement::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

void CloseConnection::operator()(sqlite3* connection) const noexcept
{
    // With statements still open, SQLite puts off the real close until the last one is finalized,
    // so a Statement may outlive its ConnectionPtr.
    sqlite3_close_v2(connection);
}

Statement::Statement(StatementPtr statement)
    : m_statement(std::move(statement))
{
}

Statement Statement::prepare(sqlite3* connection, const std::string& sql)
{
    if (!connection)
        return {};
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr);
    StatementPtr owned(raw);
    // Text with no statement in it (whitespace or a comment) compiles to a null handle: also empty.
    if (result != SQLITE_OK)
        return {};
    return Statement(std::move(owned));
}

void Statement::bindInt(int index, int value)
{
    if (m_statement)
        sqlite3_bind_int(m_statement.get(), index, value);
}

void Statement::bindNull(int index)
{
    if (m_statement)
        sqlite3_bind_null(m_statement.get(), index);
}

void Statement::bindInt64(int index, std::int64_t value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement.get(), index, static_cast<sqlite3_int64>(value));
}

void Statement::bindText(int index, const std::string& value)
{
    // An empty string binds as zero-length text, not as NULL, because data() does not return null.
    if (m_statement)
        sqlite3_bind_text(
            m_statement.get(), index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
}

// Bypasses m_finished: unlike next(), it neither stops at an earlier end nor records one.
int Statement::step()
{
    if (!m_statement)
        return SQLITE_MISUSE;
    return sqlite3_step(m_statement.get());
}

bool Statement::next()
{
    if (!m_statement || m_finished)
        return false;
    const int result = sqlite3_step(m_statement.get());
    if (result == SQLITE_ROW)
        return true;
    // A further sqlite3_step could start the finished statement over, so this flag keeps a loop
    // from reading the rows twice.
    m_finished = true;
    if (result != SQLITE_DONE)
        logStatementFailure(sqlite3_db_handle(m_statement.get()), result);
    return false;
}

void Statement::reset()
{
    if (m_statement)
        sqlite3_reset(m_statement.get());
    m_finished = false;
}

bool Statement::run()
{
    if (!m_statement)
        return false;
    const int result = sqlite3_step(m_statement.get());
    // One step only: a statement that yields a row also counts as a success, and next() then
    // returns false until reset().
    m_finished = true;
    if (result == SQLITE_DONE || result == SQLITE_ROW)
        return true;
    logStatementFailure(sqlite3_db_handle(m_statement.get()), result);
    return false;
}

int Statement::intColumn(int index) const
{
    return m_statement ? sqlite3_column_int(m_statement.get(), index) : 0;
}

std::int64_t Statement::int64Column(int index) const
{
    return m_statement ? static_cast<std::int64_t>(sqlite3_column_int64(m_statement.get(), index)) : 0;
}

std::string Statement::textColumn(int index) const
{
    if (!m_statement)
        return {};
    const unsigned char* text = sqlite3_column_text(m_statement.get(), index);
    if (!text)
        return {};
    // Asked for after the text, since sqlite3_column_text may convert the value and change its
    // length; using the count also keeps embedded zero bytes.
    const int bytes = sqlite3_column_bytes(m_statement.get(), index);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}
