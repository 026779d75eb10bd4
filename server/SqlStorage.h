#pragma once

#include "server/Log.h"
#include "server/SqlConnection.h"
#include "server/Storage.h"

#include <string>

namespace quizserver
{
// The storage rules written once in SQL that SQLite and PostgreSQL (and the databases that speak
// PostgreSQL's dialect) both accept: upserts, plain indexes, window functions; no locks beyond
// rows, no functions in the database. A backend supplies the connections and its dialect.
//
// Ranks do not count the board: each board keeps how many players have a score in each band of
// 1024 points (`rank_counts`, written in the transaction that changes a score), so a rank adds up
// the bands above the player's and counts only the scores inside their own band, and the size of
// the board is the sum of its bands. Both are rebuilt from the results by a migration, so the
// results stay the only record.
class SqlStorage : public Storage
{
public:
    [[nodiscard]] bool notePlayer(const PlayerIdentity& player) override;
    [[nodiscard]] SaveOutcome saveResult(const PlayerIdentity& player, const ResultRecord& result) override;
    [[nodiscard]] bool standing(const std::string& device_token,
                                const BoardScope& scope,
                                std::optional<Standing>& standing,
                                ReadFrom from) override;
    [[nodiscard]] bool board(const BoardScope& scope, int limit, std::vector<BoardEntry>& entries) override;
    [[nodiscard]] bool reachable() override;
    [[nodiscard]] bool storedResults(long long& count) override;
    [[nodiscard]] bool saveQuestionReports(const std::string& device_token,
                                           const std::vector<int>& question_ids) override;
    [[nodiscard]] bool questionReports(std::vector<QuestionReportCount>& counts) override;

    // The schema version this server writes.
    static constexpr int kSchemaVersion = 3;

protected:
    SqlStorage(LogSink log, SqlDialect dialect);

    // Brings the database to kSchemaVersion on `connection`. Processes that start at once on an empty
    // database do not race: one migrates while the others wait for its row lock, then find the
    // work done. False, with the reason, when the database was made by a newer server.
    [[nodiscard]] bool migrate(SqlConnection& connection, std::string& error);

    // Connections for transactions that write, and for reads (which may be another copy).
    ConnectionPool m_writers;
    ConnectionPool m_readers;
    // The readers read a replica, which may lag: reads that must see the last writes use a writer.
    bool m_readersLag = false;
    LogSink m_log;

private:
    template <typename Work> [[nodiscard]] bool inWriteTransaction(const char* what, Work&& work);
    [[nodiscard]] bool notePlayerOn(SqlConnection& db, const PlayerIdentity& player);
    [[nodiscard]] SaveOutcome
    saveOn(SqlConnection& db, const PlayerIdentity& player, const ResultRecord& result);
    [[nodiscard]] ConnectionPool::Lease reader(ReadFrom from);
    void fail(SqlConnection& db, const std::string& what);

    SqlDialect m_dialect;
};
} // namespace quizserver
