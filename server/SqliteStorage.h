#pragma once

#include "server/Log.h"
#include "server/Storage.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace quizserver
{
// The results in one SQLite file, created with its tables on first use. One connection, used by
// one request at a time (SQLite writes one transaction at a time anyway); the file is in WAL mode,
// so a reader in another process (sqlite3 on the command line) does not stop the server.
class SqliteStorage final : public Storage
{
public:
    explicit SqliteStorage(LogSink log);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    // Opens or creates the file and its tables. False, with the reason in `error`, when the file
    // cannot be opened or was made by a newer server.
    [[nodiscard]] bool open(const std::string& path, std::string& error);

    [[nodiscard]] bool notePlayer(const PlayerIdentity& player) override;
    [[nodiscard]] SaveOutcome saveResult(const PlayerIdentity& player, const ResultRecord& result) override;
    [[nodiscard]] bool standing(const std::string& device_token,
                                const BoardScope& scope,
                                std::optional<Standing>& standing) override;
    [[nodiscard]] bool board(const BoardScope& scope, int limit, std::vector<BoardEntry>& entries) override;

private:
    class Statement;
    struct CloseDatabase
    {
        void operator()(sqlite3* db) const noexcept;
    };

    [[nodiscard]] Statement prepare(const std::string& sql);
    [[nodiscard]] bool exec(const char* sql);
    [[nodiscard]] bool notePlayerLocked(const PlayerIdentity& player);
    [[nodiscard]] SaveOutcome saveLocked(const PlayerIdentity& player, const ResultRecord& result);
    void fail(const std::string& what);

    LogSink m_log;
    std::unique_ptr<sqlite3, CloseDatabase> m_db;
    // Prepared statements by their text; they live as long as the connection.
    std::map<std::string, sqlite3_stmt*> m_statements;
    std::mutex m_mutex;
};
} // namespace quizserver
