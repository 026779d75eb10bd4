#pragma once

#include "server/SqlStorage.h"

#include <string>

namespace quizserver
{
// The results in PostgreSQL (through libpq), for several server processes on one database: every
// rule that must hold across processes is a unique key or a row lock taken in the transaction, so
// the processes keep nothing between requests. A pool of connections writes; the leaderboards are
// read through a pool of their own, on a read replica when one is given. A result is answered as
// stored once its transaction has committed.
class PostgresStorage final : public SqlStorage
{
public:
    explicit PostgresStorage(LogSink log);

    // Connects to `conninfo` (a libpq connection string or postgresql:// URI) and brings the tables
    // up to date; reads go to `replicaConninfo` when it is not "". False, with the reason in
    // `error` (never the password), when the database cannot be reached or was made by a newer
    // server.
    [[nodiscard]] bool open(const std::string& conninfo,
                            const std::string& replicaConninfo,
                            std::string& error,
                            int connections = 8);

    // Where `conninfo` points, for a log line: "postgresql://user@host:port/database", without
    // the password and anything else it carries. "" when it cannot be read.
    [[nodiscard]] static std::string describe(const std::string& conninfo);
    // Whether `conninfo` can be read and whether it carries a password of its own.
    [[nodiscard]] static bool readable(const std::string& conninfo, bool& hasPassword);
};
} // namespace quizserver
