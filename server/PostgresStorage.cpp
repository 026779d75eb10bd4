/*
 * Carries the storage's SQL to PostgreSQL through libpq. open() checks the connection strings,
 * migrates the tables through a first connection, then fills a pool of writers and a pool of
 * readers. query() prepares a statement once per session and returns a query that takes its values
 * in placeholder order; its first next() sends them through run(), and later calls step through
 * the rows. Failed statements pass through note(), which keeps the message and SQLSTATE for
 * lastError() and lastFailureRetryable(). usable() renews a dropped session and ends a leftover
 * transaction, so it belongs before a connection is used again.
 */
#include "server/PostgresStorage.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <map>
#include <optional>
#include <poll.h>

namespace quizserver
{
namespace
{
// PostgreSQL's dialect: a sequence numbers the rows, FOR UPDATE locks a row until the end of the
// transaction. The transactions run at READ COMMITTED, PostgreSQL's default.
// gen_random_uuid() draws from the server's strong random source (122 random bits).
constexpr SqlDialect kDialect{
    "BIGSERIAL PRIMARY KEY", " FOR UPDATE", "BEGIN", "replace(CAST(gen_random_uuid() AS TEXT), '-', '')"};

// libpq allocates its objects itself, so the smart pointers below must release each kind with
// libpq's matching function rather than delete.
struct ClosePg
{
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct ClearResult
{
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ClearResult>;
struct FreeOptions
{
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
using OptionsPtr = std::unique_ptr<PQconninfoOption, FreeOptions>;

// The options of a connection string, or null when libpq cannot read it. libpq's own message is not
// passed on: it may quote the string, password and all.
OptionsPtr parseConninfo(const std::string& conninfo)
{
    char* message = nullptr;
    OptionsPtr options(PQconninfoParse(conninfo.c_str(), &message));
    PQfreemem(message);
    return options;
}

// Gives "" alike for a null list, an absent keyword and one without a value, so callers may pass
// on a failed parse. The list ends at an entry whose keyword is null.
std::string optionOf(const PQconninfoOption* options, const char* keyword)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == keyword && o->val)
            return o->val;
    return {};
}

// "?" placeholders as PostgreSQL's "$1", "$2", ...; the storage's statements carry no "?" in text.
std::string numbered(const std::string& sql)
{
    // "a = ? AND b = ?" becomes "a = $1 AND b = $2": the numbers follow the placeholders from left
    // to right, and the bind calls must come in that order.
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (const char c : sql)
    {
        if (c == '?')
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

// Codes worth running a transaction again for: serialisation failure, deadlock, an object or key
// another process made at the same moment, a lock not available.
bool retryableState(const std::string& state)
{
    // An empty state, which note() stores when a failure carries no code, matches none of these
    // and counts as not retryable.
    return state == "40001" || state == "40P01" || state == "23505" || state == "42P07" || state == "55P03";
}

// Declared ahead because a query refers to its connection; next() is defined further down, where
// run() is known.
class PgConnection;

// One execution of a prepared statement: the bound values, then the result and a cursor over its
// rows. It does not own its connection, so it must not outlive it, and columns may be read only
// after next() has returned true.
class PgQuery final : public SqlQuery
{
public:
    PgQuery(PgConnection& connection, std::string name)
        : m_connection(connection)
        , m_name(std::move(name))
    {
    }
    SqlQuery& bind(long long value) override
    {
        m_values.emplace_back(std::to_string(value));
        return *this;
    }
    SqlQuery& bind(const std::string& text) override
    {
        m_values.emplace_back(text);
        return *this;
    }
    SqlQuery& bindNull() override
    {
        // Kept apart from an empty string: run() turns nullopt into a null pointer, which libpq
        // sends as SQL NULL.
        m_values.emplace_back(std::nullopt);
        return *this;
    }
    bool next() override;
    [[nodiscard]] bool failed() const override { return m_failed; }
    [[nodiscard]] long long integer(int column) const override
    {
        // Results arrive in text format, so the number is parsed here. libpq gives "" for a NULL
        // field, which therefore reads as 0.
        return std::strtoll(PQgetvalue(m_result.get(), m_row, column), nullptr, 10);
    }
    [[nodiscard]] std::string text(int column) const override
    {
        if (PQgetisnull(m_result.get(), m_row, column))
            return {};
        return std::string(PQgetvalue(m_result.get(), m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, column)));
    }

private:
    PgConnection& m_connection;
    std::string m_name;
    std::vector<std::optional<std::string>> m_values;
    ResultPtr m_result;
    // -1 stands before the first row, so the first successful next() lands on row 0.
    int m_row = -1;
    bool m_ran = false;
    bool m_failed = false;
};

// One libpq session and the names of the statements prepared in it. The map must mirror the
// session: DEALLOCATE ALL and a reconnect both drop the prepared statements, so both are followed
// by clearing the map.
class PgConnection final : public SqlConnection
{
public:
    PgConnection(std::vector<std::string> secrets, LogSink log)
        : m_secrets(std::move(secrets))
        , m_log(std::move(log))
    {
    }

    [[nodiscard]] bool connect(const std::string& conninfo, std::string& error)
    {
        // The final 1 in the call lets libpq expand the whole connection string passed as dbname.
        // application_name stands after it, so it takes precedence over one given in the string.
        const char* keywords[] = {"dbname", "application_name", nullptr};
        const char* values[] = {conninfo.c_str(), "tarncup-server", nullptr};
        m_db.reset(PQconnectdbParams(keywords, values, 1));
        if (!m_db || PQstatus(m_db.get()) != CONNECTION_OK)
        {
            m_error = m_db ? PQerrorMessage(m_db.get()) : "out of memory";
            error = "cannot connect to " + PostgresStorage::describe(conninfo) + ": " + lastError();
            return false;
        }
        // libpq would print the server's notices and warnings on standard error, outside the log's
        // format; they go through the log instead. The processor survives PQreset.
        PQsetNoticeProcessor(m_db.get(), &PgConnection::notice, this);
        return true;
    }

    std::unique_ptr<SqlQuery> query(const std::string& sql) override
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end())
        {
            // Caps the distinct statements a session holds. A new text that meets 200 kept ones
            // first drops them all; if that command fails, the map is left alone.
            if (m_statements.size() >= 200)
            {
                if (!exec("DEALLOCATE ALL"))
                    return nullptr;
                m_statements.clear();
            }
            // The counter is not reset with the map, so names are not reused: after s200 and a
            // DEALLOCATE ALL comes s201.
            const std::string name = "s" + std::to_string(++m_named);
            // No parameter types are given, so the server infers them from the statement.
            ResultPtr prepared(PQprepare(m_db.get(), name.c_str(), numbered(sql).c_str(), 0, nullptr));
            if (!note(prepared.get()))
                return nullptr;
            // Recorded only once the prepare has worked; a statement that failed is prepared
            // afresh the next time it is asked for.
            it = m_statements.emplace(sql, name).first;
        }
        return std::make_unique<PgQuery>(*this, it->second);
    }

    bool exec(const std::string& sql) override
    {
        ResultPtr result(PQexec(m_db.get(), sql.c_str()));
        return note(result.get());
    }

    [[nodiscard]] std::string lastError() const override
    {
        std::string text = m_error;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        // The check for an empty secret matters: "" is found at any position, and the loop would
        // insert asterisks without end.
        for (const std::string& secret : m_secrets)
            for (std::size_t at = text.find(secret); !secret.empty() && at != std::string::npos;
                 at = text.find(secret, at))
                text.replace(at, secret.size(), "***");
        return text;
    }
    [[nodiscard]] bool lastFailureRetryable() const override { return retryableState(m_state); }

    [[nodiscard]] bool usable() override
    {
        // An idle connection of ours has nothing to read (it listens for no notifications). When it
        // has, the server has sent something unasked: its goodbye before a restart or after a kill
        // of the session, after which the first statement would fail. So it is made anew first.
        bool lost = PQstatus(m_db.get()) != CONNECTION_OK;
        if (!lost && PQtransactionStatus(m_db.get()) == PQTRANS_IDLE)
        {
            // A timeout of 0 makes this a look, not a wait, so a quiet connection is not held up.
            pollfd waiting{PQsocket(m_db.get()), POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0)
            {
                (void)PQconsumeInput(m_db.get());
                // The message may be empty even though something was waiting, hence the fallback
                // wording below.
                const std::string why = lastErrorOf(m_db.get());
                m_log("storage: the PostgreSQL server ended a connection (" +
                      logSafe(why.empty() ? "it sent something unasked" : hideSecrets(why), 200) +
                      "); connecting again");
                lost = true;
            }
        }
        if (lost)
        {
            PQreset(m_db.get());
            // The new session knows none of the old one's prepared statements; a name kept here
            // would make run() fail.
            m_statements.clear();
            if (PQstatus(m_db.get()) != CONNECTION_OK)
            {
                m_error = PQerrorMessage(m_db.get());
                return false;
            }
        }
        // A transaction left open by a failure that was not rolled back ends here.
        if (PQtransactionStatus(m_db.get()) != PQTRANS_IDLE)
            return exec("ROLLBACK");
        return true;
    }

    [[nodiscard]] bool inTransaction() const override
    {
        // INERROR counts too: a failed transaction accepts no further work but still needs its
        // ROLLBACK. A broken connection has the status UNKNOWN and gives false.
        const PGTransactionStatusType status = PQtransactionStatus(m_db.get());
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }

    // Runs a prepared statement; the result is handed to the query.
    [[nodiscard]] ResultPtr run(const std::string& name,
                                const std::vector<std::optional<std::string>>& values)
    {
        // These pointers look into `values`, which must stay unchanged until the call returns.
        // Null lengths and formats mean text parameters, and the closing 0 asks for text results,
        // on which integer() relies.
        std::vector<const char*> pointers;
        pointers.reserve(values.size());
        for (const auto& v : values)
            pointers.push_back(v ? v->c_str() : nullptr);
        ResultPtr result(PQexecPrepared(
            m_db.get(), name.c_str(), static_cast<int>(values.size()), pointers.data(), nullptr, nullptr, 0));
        // Null means failure, with the reason kept by note(). A statement that yields no rows
        // still returns a result.
        if (!note(result.get()))
            return nullptr;
        return result;
    }

private:
    // libpq calls this as a plain function, so the connection comes back as the pointer registered
    // in connect(). The object must therefore stay at the same address while its session is open.
    static void notice(void* self, const char* message)
    {
        auto* connection = static_cast<PgConnection*>(self);
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        connection->m_log("storage: PostgreSQL says: " + logSafe(connection->hideSecrets(text), 400));
    }
    static std::string lastErrorOf(PGconn* db)
    {
        std::string text = PQerrorMessage(db);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }
    [[nodiscard]] std::string hideSecrets(std::string text) const
    {
        for (const std::string& secret : m_secrets)
            for (std::size_t at = text.find(secret); !secret.empty() && at != std::string::npos;
                 at = text.find(secret, at))
                text.replace(at, secret.size(), "***");
        return text;
    }

    // Keeps the reason of a failed result; true when `result` worked.
    bool note(PGresult* result)
    {
        // libpq may return no result at all, for instance when it runs out of memory or cannot
        // send the command. That counts as fatal, and the message then comes from the connection.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return true;
        m_error = result ? PQresultErrorMessage(result) : PQerrorMessage(m_db.get());
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // Overwritten even when there is no code, so that an earlier failure's state is not taken
        // for this one's.
        m_state = state ? state : "";
        return false;
    }

    std::unique_ptr<PGconn, ClosePg> m_db;
    std::map<std::string, std::string> m_statements; // statement text to its prepared name
    int m_named = 0;
    // A success does not clear the message or the state, so they are meaningful only straight
    // after a failure.
    std::string m_error;
    std::string m_state;
    std::vector<std::string> m_secrets; // never shown in an error
    LogSink m_log;
};

// False means the rows are used up, the statement yields none, or it failed; failed() tells the
// last case from the others.
bool PgQuery::next()
{
    if (!m_ran)
    {
        // Set before the run, so a failed statement is not sent again by a further call.
        m_ran = true;
        m_result = m_connection.run(m_name, m_values);
        m_failed = m_result == nullptr;
    }
    // With two rows m_row goes -1, 0, 1; then 1 + 1 >= 2 ends the walk and leaves it on the last
    // row.
    if (!m_result || m_row + 1 >= PQntuples(m_result.get()))
        return false;
    ++m_row;
    return true;
}

// The passwords a connection may use, to keep them out of every error message.
std::vector<std::string> secretsOf(const std::string& conninfo)
{
    std::vector<std::string> secrets;
    const OptionsPtr options = parseConninfo(conninfo);
    const std::string password = optionOf(options.get(), "password");
    if (!password.empty())
        secrets.push_back(password);
    // libpq falls back to this variable when the string holds no password, so its value has to be
    // hidden as well.
    if (const char* fromEnvironment = std::getenv("PGPASSWORD"); fromEnvironment && *fromEnvironment)
        secrets.emplace_back(fromEnvironment);
    return secrets;
}
} // namespace

PostgresStorage::PostgresStorage(LogSink log)
    : SqlStorage(std::move(log), kDialect)
{
}

std::string PostgresStorage::describe(const std::string& conninfo)
{
    const OptionsPtr options = parseConninfo(conninfo);
    if (!options)
        return "";
    const std::string user = optionOf(options.get(), "user");
    std::string host = optionOf(options.get(), "host");
    if (host.empty())
        host = optionOf(options.get(), "hostaddr");
    const std::string port = optionOf(options.get(), "port");
    return "postgresql://" + (user.empty() ? "" : user + "@") + (host.empty() ? "localhost" : host) +
           (port.empty() ? "" : ":" + port) + "/" + optionOf(options.get(), "dbname");
}

bool PostgresStorage::readable(const std::string& conninfo, bool& hasPassword)
{
    const OptionsPtr options = parseConninfo(conninfo);
    // Set on both outcomes: a string that cannot be read reports no password.
    hasPassword = options && !optionOf(options.get(), "password").empty();
    return options != nullptr;
}

bool PostgresStorage::open(const std::string& conninfo,
                           const std::string& replicaConninfo,
                           std::string& error,
                           int connections)
{
    // Both strings are parsed before anything connects, so an unreadable replica string is
    // reported before the tables are touched.
    for (const std::string* target : {&conninfo, &replicaConninfo})
        if (!target->empty() && !parseConninfo(*target))
        {
            error = "the PostgreSQL connection string cannot be read (it is not shown here, as it may "
                    "carry a password)";
            return false;
        }
    {
        // The tables are brought up to date through this one connection before the others open.
        // The replica is not migrated, since a read replica takes no writes.
        auto first = std::make_unique<PgConnection>(secretsOf(conninfo), m_log);
        if (!first->connect(conninfo, error))
            return false;
        if (!migrate(*first, error))
        {
            // connect() names the target in its own message; an error from migrate() gets it here.
            error = describe(conninfo) + ": " + error;
            return false;
        }
        m_writers.add(std::move(first));
    }
    // Starts at 1 because the migrating connection is already in the pool: with 8 connections,
    // seven more writers are added here and eight readers below.
    for (int i = 1; i < connections; ++i)
    {
        auto writer = std::make_unique<PgConnection>(secretsOf(conninfo), m_log);
        if (!writer->connect(conninfo, error))
            return false;
        m_writers.add(std::move(writer));
    }
    const std::string& readFrom = replicaConninfo.empty() ? conninfo : replicaConninfo;
    for (int i = 0; i < connections; ++i)
    {
        auto reader = std::make_unique<PgConnection>(secretsOf(readFrom), m_log);
        if (!reader->connect(readFrom, error))
            return false;
        m_readers.add(std::move(reader));
    }
    // A replica can trail the primary, so a read there may miss a result that has just been
    // committed.
    m_readersLag = !replicaConninfo.empty();
    return true;
}
} // namespace quizserver
