#pragma once

#include "server/GroupCommit.h"
#include "server/Log.h"
#include "server/SqlConnection.h"
#include "server/Storage.h"

#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quizserver
{
// The storage rules written once in SQL that SQLite and PostgreSQL (and the databases that speak
// PostgreSQL's dialect) both accept: upserts, plain indexes, window functions; no locks beyond
// rows, no functions in the database. A backend supplies the connections and its dialect.
//
// A board lists entrants (`board_entries`): a Facebook player once, with the best result and the
// best total among all the devices linked to them, and a device without a login on its own. A
// device that links to another account takes its results along.
//
// Ranks do not count the board: each board keeps how many entrants have a score in each band of
// 1024 points (`rank_counts`, written in the transaction that changes an entry), so a rank adds up
// the bands above the entrant's and counts only the scores inside their own band, and the size of
// the board is the sum of its bands. Entries and bands are rebuilt from the results by a
// migration, so the results stay the only record.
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
    [[nodiscard]] bool writable() override;
    [[nodiscard]] bool storedResults(long long& count) override;
    [[nodiscard]] bool saveQuestionReports(const std::string& device_token,
                                           const std::vector<int>& question_ids) override;
    [[nodiscard]] bool questionReports(std::vector<QuestionReportCount>& counts) override;
    [[nodiscard]] bool knownDevice(const std::string& device_token, bool& known) override;
    [[nodiscard]] bool heldResults(std::vector<HeldResult>& held) override;
    [[nodiscard]] ReviewOutcome releaseResult(long long result_id) override;
    [[nodiscard]] ReviewOutcome removeResult(long long result_id) override;
    [[nodiscard]] bool
    shareTokenOf(const std::string& device_token, int quiz_id, std::string& token, ReadFrom from) override;
    [[nodiscard]] bool sharedResult(const std::string& share_token,
                                    std::optional<SharedResult>& result) override;

    // For the operator's commands: open only a database a server has made, and never create one
    // where a name was mistyped. Set before opening.
    void openExistingOnly() { m_existingOnly = true; }

    // The schema version this server writes.
    static constexpr int kSchemaVersion = 6;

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
    bool m_existingOnly = false;
    std::atomic<bool> m_writesFailing{false};
    std::atomic<long long> m_lastWriteCheck{0}; // seconds since 1970
    LogSink m_log;
    // Results arriving together share one transaction and its sync.
    GroupCommit m_commits;

private:
    // A device as the boards know it.
    struct Member
    {
        long long player_id = 0;
        std::string entrant;
        std::string display_name;
        std::string picture_url;
    };
    // What an entrant has on one board: the score, when it was reached (the result that made it),
    // and whose result it is, with the name and picture that device last showed.
    struct Entry
    {
        long long score = 0;
        long long reached = 0;
        int correct_answers = 0;
        long long player_id = 0;
        std::string display_name;
        std::string picture_url;
    };
    struct Stake
    {
        int board = 0;
        Entry entry;
    };
    // A change of one band's count: board, band, delta.
    using BandMove = GroupCommit::BandMove;

    template <typename Work> [[nodiscard]] bool inWriteTransaction(const char* what, Work&& work);
    [[nodiscard]] bool ensurePlayerOn(SqlConnection& db, const std::string& device_token);
    [[nodiscard]] bool notePlayerOn(SqlConnection& db,
                                    const PlayerIdentity& player,
                                    Member& member,
                                    std::vector<BandMove>& moves);
    [[nodiscard]] bool stakesOf(SqlConnection& db, const Member& member, std::vector<Stake>& stakes);
    [[nodiscard]] bool renameEntries(SqlConnection& db, const Member& member);
    [[nodiscard]] bool moveDevice(SqlConnection& db,
                                  const Member& member,
                                  const std::string& from,
                                  const std::string& fromFacebookId,
                                  std::vector<BandMove>& moves);
    [[nodiscard]] static Entry entryFrom(const SqlQuery& row);
    [[nodiscard]] bool
    entryOf(SqlConnection& db, int board, const std::string& entrant, std::optional<Entry>& entry);
    [[nodiscard]] bool
    bestOfAccount(SqlConnection& db, int board, const std::string& facebookId, std::optional<Entry>& best);
    [[nodiscard]] bool enter(SqlConnection& db,
                             int board,
                             const std::string& entrant,
                             const Entry& entry,
                             std::vector<BandMove>& moves);
    [[nodiscard]] bool replaceEntry(SqlConnection& db,
                                    int board,
                                    const std::string& entrant,
                                    const Entry& kept,
                                    const std::optional<Entry>& by,
                                    std::vector<BandMove>& moves);
    [[nodiscard]] bool moveBands(SqlConnection& db, std::vector<BandMove>& moves);
    // Leaves the band changes in `moves`, for the group to apply with the others' (GroupCommit).
    [[nodiscard]] SaveOutcome saveOn(SqlConnection& db,
                                     const PlayerIdentity& player,
                                     const ResultRecord& result,
                                     std::vector<BandMove>& moves);
    [[nodiscard]] bool publishOn(SqlConnection& db,
                                 const Member& member,
                                 long long resultId,
                                 int quizId,
                                 long long score,
                                 int correctAnswers,
                                 std::vector<BandMove>& moves);
    [[nodiscard]] bool
    rankAmong(SqlConnection& db, const BoardScope& scope, long long score, long long& rank, long long& of);
    [[nodiscard]] bool withHeld(SqlConnection& db,
                                const std::string& device_token,
                                const BoardScope& scope,
                                std::optional<Standing>& standing);
    [[nodiscard]] ReviewOutcome decide(long long result_id, bool release);
    [[nodiscard]] ConnectionPool::Lease reader(ReadFrom from);
    void fail(SqlConnection& db, const std::string& what);

    SqlDialect m_dialect;
};
} // namespace quizserver
