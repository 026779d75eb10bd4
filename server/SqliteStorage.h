#pragma once

#include "server/SqlStorage.h"

#include <string>

namespace quizserver
{
// The results in one SQLite file, created with its tables on first use. One connection writes (SQLite
// writes one transaction at a time anyway); the file is in WAL mode, so a pool of reading
// connections answers the leaderboards beside the writer, and a reader in another process (sqlite3
// on the command line) does not stop the server. A result is synced to the disk before the upload
// is answered.
class SqliteStorage final : public SqlStorage
{
public:
    explicit SqliteStorage(LogSink log);

    // Opens or creates the file and brings its tables up to date. False, with the reason in
    // `error`, when the file cannot be opened or was made by a newer server.
    // `readers` connections serve reads beside the one writer; 0 takes one per core this process may
    // run on (2 to 8), so that reads, which only need a core, never crowd the writer off them.
    [[nodiscard]] bool open(const std::string& path, std::string& error, int readers = 0);
};
} // namespace quizserver
