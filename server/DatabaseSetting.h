#pragma once

#include "server/Log.h"
#include "server/Storage.h"

#include <memory>
#include <string>

namespace quizserver
{
// Which database keeps the results: a SQLite file, or PostgreSQL named by a libpq connection string
// (key=value pairs or a postgresql:// URI), with an optional read replica for the leaderboards.
struct DatabaseSetting
{
    bool postgres = false;
    std::string target;  // the SQLite file or the connection string
    std::string replica; // PostgreSQL only: the replica's connection string, "" for none
};

// Where one connection string may come from, most binding first: a file (which must belong to this
// user and be readable by nobody else, mode 0600), an option on the command line (which anybody on
// the machine can read in `ps`, so it may not carry a password), an environment variable.
struct DatabaseSources
{
    std::string file;
    std::string option;
    std::string environment; // the variable's value, "" when unset
};

// The setting from the sources of the database and of the replica; "" everywhere leaves the
// results in `defaultFile`. A value that starts with "postgresql://" or "postgres://" (or, from a
// file or the environment, a key=value connection string) is PostgreSQL; anything else is a SQLite
// file. False, with the reason in `error` (which never quotes a connection string), when a source
// is unsafe or unreadable.
[[nodiscard]] bool chooseDatabase(const DatabaseSources& database,
                                  const DatabaseSources& replica,
                                  const std::string& defaultFile,
                                  DatabaseSetting& setting,
                                  std::string& error);

// The setting for a log line: the file, or the PostgreSQL host, port, user and database only.
[[nodiscard]] std::string describeDatabase(const DatabaseSetting& setting);

// Opens the storage of `setting`, its tables brought up to date. Null, with the reason, on failure.
// `existingOnly` (the operator's commands) refuses a database that no server has made.
[[nodiscard]] std::unique_ptr<Storage> openDatabase(const DatabaseSetting& setting,
                                                    LogSink log,
                                                    std::string& error,
                                                    int connections = 8,
                                                    bool existingOnly = false);
} // namespace quizserver
