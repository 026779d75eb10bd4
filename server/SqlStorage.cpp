#include "server/SqlStorage.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

namespace quizserver
{
namespace
{
// Scores are counted in bands of 1 << kBandBits points.
constexpr int kBandBits = 10;
constexpr long long kBandWidth = 1LL << kBandBits;
const std::string kBand = std::to_string(kBandWidth);

long long bandOf(long long score)
{
    return score >> kBandBits;
}

// A transaction that lost a race (deadlock, serialisation, busy) runs again this often.
constexpr int kAttempts = 5;

// The migrations in order: migration i brings the schema from version i to i + 1. "{id}" is the
// dialect's self-numbering key. The first is the layout of the servers before versioning, written
// so it changes nothing in a database they made.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS players (
    id           {id},
    device_token TEXT NOT NULL UNIQUE,
    facebook_id  TEXT,
    display_name TEXT,
    picture_url  TEXT
);
CREATE INDEX IF NOT EXISTS players_by_facebook ON players (facebook_id);
CREATE TABLE IF NOT EXISTS results (
    id              {id},
    player_id       BIGINT NOT NULL REFERENCES players (id),
    quiz_id         INTEGER NOT NULL,
    score           BIGINT NOT NULL,
    correct_answers INTEGER NOT NULL,
    stored_at       BIGINT NOT NULL,
    UNIQUE (player_id, quiz_id)
);
CREATE INDEX IF NOT EXISTS results_by_quiz_score ON results (quiz_id, score);
CREATE TABLE IF NOT EXISTS result_answers (
    result_id   BIGINT NOT NULL REFERENCES results (id),
    position    INTEGER NOT NULL,
    question_id INTEGER NOT NULL,
    is_correct  INTEGER NOT NULL,
    time_ms     INTEGER NOT NULL,
    score       INTEGER NOT NULL,
    PRIMARY KEY (result_id, position)
);
CREATE TABLE IF NOT EXISTS totals (
    player_id       BIGINT PRIMARY KEY REFERENCES players (id),
    score           BIGINT NOT NULL,
    correct_answers INTEGER NOT NULL,
    reached         BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS totals_by_score ON totals (score);
)sql",
    // Boards read in their order from an index, and the bands of every board (0 is the totals).
    R"sql(
DROP INDEX IF EXISTS results_by_quiz_score;
DROP INDEX IF EXISTS totals_by_score;
CREATE INDEX results_by_board ON results (quiz_id, score DESC, id);
CREATE INDEX totals_by_board ON totals (score DESC, reached);
CREATE TABLE rank_counts (
    board   INTEGER NOT NULL,
    band    BIGINT NOT NULL,
    players BIGINT NOT NULL,
    PRIMARY KEY (board, band)
);
INSERT INTO rank_counts (board, band, players)
    SELECT quiz_id, score / 1024, COUNT(*) FROM results GROUP BY quiz_id, score / 1024;
INSERT INTO rank_counts (board, band, players)
    SELECT 0, score / 1024, COUNT(*) FROM totals GROUP BY score / 1024;
)sql",
    // Players' reports of questions that are wrong or unclear, one per device and question.
    R"sql(
CREATE TABLE question_reports (
    player_id   BIGINT NOT NULL REFERENCES players (id),
    question_id INTEGER NOT NULL,
    reported_at BIGINT NOT NULL,
    PRIMARY KEY (player_id, question_id)
);
CREATE INDEX question_reports_by_question ON question_reports (question_id);
)sql",
    // Boards list entrants: a Facebook player once, with the best result and the best total of all
    // their devices; a device without a login on its own. The bands count entrants from now on.
    R"sql(
CREATE TABLE board_entries (
    board           INTEGER NOT NULL,
    entrant         TEXT NOT NULL,
    score           BIGINT NOT NULL,
    reached         BIGINT NOT NULL,
    correct_answers INTEGER NOT NULL,
    player_id       BIGINT NOT NULL REFERENCES players (id),
    display_name    TEXT,
    picture_url     TEXT,
    PRIMARY KEY (board, entrant)
);
CREATE INDEX board_entries_in_order ON board_entries (board, score DESC, reached, player_id, correct_answers);
INSERT INTO board_entries (board, entrant, score, reached, correct_answers, player_id, display_name, picture_url)
    SELECT quiz_id, entrant, score, id, correct_answers, player_id, display_name, picture_url FROM (
        SELECT r.quiz_id, r.score, r.id, r.correct_answers, r.player_id, e.entrant, e.display_name, e.picture_url,
               ROW_NUMBER() OVER (PARTITION BY r.quiz_id, e.entrant ORDER BY r.score DESC, r.id) AS n
        FROM results r JOIN ({entrants}) e ON e.id = r.player_id) best
    WHERE n = 1;
INSERT INTO board_entries (board, entrant, score, reached, correct_answers, player_id, display_name, picture_url)
    SELECT 0, entrant, score, reached, correct_answers, player_id, display_name, picture_url FROM (
        SELECT t.score, t.reached, t.correct_answers, t.player_id, e.entrant, e.display_name, e.picture_url,
               ROW_NUMBER() OVER (PARTITION BY e.entrant ORDER BY t.score DESC, t.reached) AS n
        FROM totals t JOIN ({entrants}) e ON e.id = t.player_id) best
    WHERE n = 1;
DROP INDEX results_by_board;
DROP INDEX totals_by_board;
DELETE FROM rank_counts;
INSERT INTO rank_counts (board, band, players)
    SELECT board, score / 1024, COUNT(*) FROM board_entries GROUP BY board, score / 1024;
)sql",
    // Results of a pace no player reaches wait off the boards for an operator, with the reason.
    // Reports are kept by device rather than by player, so a report makes no player; the reports
    // already kept move over.
    R"sql(
ALTER TABLE results ADD COLUMN held INTEGER NOT NULL DEFAULT 0;
ALTER TABLE results ADD COLUMN held_for TEXT;
CREATE INDEX results_held ON results (id) WHERE held = 1;
CREATE TABLE device_reports (
    device_token TEXT NOT NULL,
    question_id  INTEGER NOT NULL,
    reported_at  BIGINT NOT NULL,
    PRIMARY KEY (device_token, question_id)
);
INSERT INTO device_reports (device_token, question_id, reported_at)
    SELECT p.device_token, q.question_id, q.reported_at FROM question_reports q JOIN players p ON p.id = q.player_id;
DROP TABLE question_reports;
ALTER TABLE device_reports RENAME TO question_reports;
CREATE INDEX question_reports_by_question ON question_reports (question_id);
CREATE TABLE write_checks (
    id         INTEGER PRIMARY KEY,
    filler     TEXT NOT NULL,
    checked_at BIGINT NOT NULL
);
)sql",
    // A shared result's page is named by a random token of its own, never by the device token or
    // the result's number, which count up; the results already kept get theirs here.
    R"sql(
ALTER TABLE results ADD COLUMN share_token TEXT;
UPDATE results SET share_token = {token} WHERE share_token IS NULL;
CREATE UNIQUE INDEX results_by_share_token ON results (share_token);
)sql",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == SqlStorage::kSchemaVersion);

// The entrant a player row `a` counts as; entrantOf says the same in C++.
std::string entrantColumn(const std::string& a)
{
    return "CASE WHEN COALESCE(" + a + ".facebook_id, '') = '' THEN 'd:' || CAST(" + a +
           ".id AS TEXT) ELSE 'f:' || " + a + ".facebook_id END";
}

std::string entrantOf(long long playerId, const std::string& facebookId)
{
    return facebookId.empty() ? "d:" + std::to_string(playerId) : "f:" + facebookId;
}

const std::string kEntrants =
    "SELECT p.id, p.display_name, p.picture_url, " + entrantColumn("p") + " AS entrant FROM players p";

// The entrant a device counts as, as a value in a query; its one parameter is the device token.
const std::string kEntrantOfDevice =
    "(SELECT " + entrantColumn("d") + " FROM players d WHERE d.device_token = ?)";

std::string replaced(std::string sql, const std::string& name, const std::string& by)
{
    for (std::size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at + by.size()))
        sql.replace(at, name.size(), by);
    return sql;
}

std::string withDialect(const std::string& sql, const SqlDialect& dialect)
{
    return replaced(replaced(replaced(sql, "{id}", dialect.idColumn), "{entrants}", kEntrants),
                    "{token}",
                    dialect.randomToken);
}

// The entries of a scope, as the FROM part of a query, with `x` for the entries. Its parameters, in
// order: the board, then the Facebook ids of the friends (friends only).
std::string scopeSource(const BoardScope& scope)
{
    std::string sql = "board_entries x WHERE x.board = ?";
    if (scope.friendsOnly)
    {
        sql += " AND x.entrant IN (";
        for (std::size_t i = 0; i < scope.facebook_ids.size(); ++i)
            sql += i == 0 ? "?" : ", ?";
        sql += scope.facebook_ids.empty() ? "NULL)" : ")";
    }
    return sql;
}

void bindScope(SqlQuery& query, const BoardScope& scope)
{
    query.bind(scope.quiz_id);
    if (scope.friendsOnly)
        for (const std::string& id : scope.facebook_ids)
            query.bind("f:" + id);
}

const std::string kBoardSize = "(SELECT COALESCE(SUM(c.players), 0) FROM rank_counts c WHERE c.board = ?)";

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

SqlStorage::SqlStorage(LogSink log, SqlDialect dialect)
    : m_log(std::move(log))
    , m_commits(m_writers,
                dialect,
                m_log,
                m_writesFailing,
                [this](SqlConnection& db, std::vector<BandMove>& moves) { return moveBands(db, moves); })
    , m_dialect(dialect)
{
}

void SqlStorage::fail(SqlConnection& db, const std::string& what)
{
    m_log("storage: " + what + " failed: " + logSafe(db.lastError(), 400));
}

bool SqlStorage::migrate(SqlConnection& db, std::string& error)
{
    if (m_existingOnly)
    {
        std::unique_ptr<SqlQuery> read = db.query("SELECT version FROM schema_version WHERE singleton = 1");
        if (!read || !read->next())
        {
            error = "no results are kept there (no server has used this database)";
            return false;
        }
    }
    // The version table itself: two processes may both find it missing, and the one that loses the
    // race to create it gets an error that a second try does not.
    bool created = false;
    for (int attempt = 0; attempt < kAttempts && !created; ++attempt)
        created = db.exec("CREATE TABLE IF NOT EXISTS schema_version (singleton INTEGER PRIMARY KEY, "
                          "version INTEGER NOT NULL)") &&
                  db.exec("INSERT INTO schema_version (singleton, version) VALUES (1, 0) "
                          "ON CONFLICT (singleton) DO NOTHING");
    if (!created)
    {
        error = "cannot create the schema version table: " + db.lastError();
        return false;
    }
    if (!db.exec(m_dialect.beginWrite))
    {
        error = "cannot start the migration: " + db.lastError();
        return false;
    }
    const auto abandon = [&](const std::string& why)
    {
        error = why;
        (void)db.exec("ROLLBACK");
        return false;
    };
    int version = -1;
    {
        // The row lock holds every other starting server here until this one has committed.
        std::unique_ptr<SqlQuery> read = db.query(
            std::string("SELECT version FROM schema_version WHERE singleton = 1") + m_dialect.lockRow);
        if (!read || !read->next())
            return abandon("cannot read the schema version: " + db.lastError());
        version = static_cast<int>(read->integer(0));
    }
    if (version > kSchemaVersion)
        return abandon("the database was made by a newer server (schema version " + std::to_string(version) +
                       ", this server knows " + std::to_string(kSchemaVersion) + ")");
    for (int v = version; v < kSchemaVersion; ++v)
        if (!db.exec(withDialect(kMigrations[v], m_dialect)))
            return abandon("cannot migrate the database to schema version " + std::to_string(v + 1) + ": " +
                           db.lastError());
    if (version < kSchemaVersion)
    {
        std::unique_ptr<SqlQuery> write =
            db.query("UPDATE schema_version SET version = ? WHERE singleton = 1");
        if (!write || !write->bind(kSchemaVersion).run())
            return abandon("cannot write the schema version: " + db.lastError());
        m_log("storage: database migrated from schema version " + std::to_string(version) + " to " +
              std::to_string(kSchemaVersion));
    }
    if (!db.exec("COMMIT"))
        return abandon("cannot commit the migration: " + db.lastError());
    return true;
}

template <typename Work> bool SqlStorage::inWriteTransaction(const char* what, Work&& work)
{
    ConnectionPool::Lease db = m_writers.borrow();
    if (!db || !db->usable())
    {
        m_log(std::string("storage: ") + what + " failed: the database cannot be reached");
        m_writesFailing = true;
        return false;
    }
    for (int attempt = 1;; ++attempt)
    {
        if (!db->exec(m_dialect.beginWrite))
        {
            fail(*db, std::string("starting a transaction for ") + what);
            if (!db->lastFailureRetryable() || attempt == kAttempts)
            {
                m_writesFailing = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
            continue;
        }
        const bool done = work(*db) && db->exec("COMMIT");
        if (done)
        {
            m_writesFailing = false;
            return true;
        }
        const bool retry = db->lastFailureRetryable() && attempt < kAttempts;
        fail(*db, std::string(what) + (retry ? " (trying again)" : ""));
        if (db->inTransaction() && !db->exec("ROLLBACK"))
            fail(*db, "rolling back");
        if (!retry)
        {
            m_writesFailing = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    }
}

bool SqlStorage::notePlayer(const PlayerIdentity& player)
{
    return inWriteTransaction("noting a player",
                              [&](SqlConnection& db)
                              {
                                  std::vector<BandMove> moves;
                                  Member member;
                                  return notePlayerOn(db, player, member, moves) && moveBands(db, moves);
                              });
}

bool SqlStorage::ensurePlayerOn(SqlConnection& db, const std::string& device_token)
{
    // The NOT EXISTS keeps a known device from drawing a number it will not use: players are named
    // by their numbers until they show a Facebook name.
    std::unique_ptr<SqlQuery> insert =
        db.query("INSERT INTO players (device_token) SELECT CAST(? AS TEXT) WHERE NOT EXISTS "
                 "(SELECT 1 FROM players WHERE device_token = ?) ON CONFLICT (device_token) DO NOTHING");
    return insert && insert->bind(device_token).bind(device_token).run();
}

bool SqlStorage::notePlayerOn(SqlConnection& db,
                              const PlayerIdentity& player,
                              Member& member,
                              std::vector<BandMove>& moves)
{
    if (!ensurePlayerOn(db, player.device_token))
        return false;
    // Locking the device's row makes its uploads and its links take turns, so its total and the
    // entrant it counts as move from one value to the next with nothing of its own in between.
    std::string facebookId;
    {
        std::unique_ptr<SqlQuery> find =
            db.query(std::string("SELECT id, facebook_id, display_name, picture_url FROM players "
                                 "WHERE device_token = ?") +
                     m_dialect.lockRow);
        if (!find || !find->bind(player.device_token).next())
            return false;
        member.player_id = find->integer(0);
        facebookId = find->text(1);
        member.display_name = find->text(2);
        member.picture_url = find->text(3);
    }
    member.entrant = entrantOf(member.player_id, facebookId);
    if (player.facebook_id.empty() ||
        (player.facebook_id == facebookId && player.display_name == member.display_name &&
         player.picture_url == member.picture_url))
        return true;
    std::unique_ptr<SqlQuery> link =
        db.query("UPDATE players SET facebook_id = ?, display_name = ?, picture_url = ? WHERE id = ?");
    if (!link || !link->bind(player.facebook_id)
                      .bindOrNull(player.display_name)
                      .bindOrNull(player.picture_url)
                      .bind(member.player_id)
                      .run())
        return false;
    member.display_name = player.display_name;
    member.picture_url = player.picture_url;
    if (player.facebook_id == facebookId)
        return renameEntries(db, member);
    const std::string from = member.entrant;
    member.entrant = entrantOf(member.player_id, player.facebook_id);
    return moveDevice(db, member, from, facebookId, moves);
}

// The entries that are the device's results show the name and picture it shows now.
bool SqlStorage::renameEntries(SqlConnection& db, const Member& member)
{
    std::vector<Stake> stakes;
    if (!stakesOf(db, member, stakes))
        return false;
    for (const Stake& stake : stakes)
    {
        std::unique_ptr<SqlQuery> rename =
            db.query("UPDATE board_entries SET display_name = ?, picture_url = ? "
                     "WHERE board = ? AND entrant = ? AND player_id = ?");
        if (!rename || !rename->bindOrNull(member.display_name)
                            .bindOrNull(member.picture_url)
                            .bind(stake.board)
                            .bind(member.entrant)
                            .bind(member.player_id)
                            .run())
            return false;
    }
    return true;
}

// The boards a device has a result on, quiz boards in order and then the totals' board (the order
// every transaction takes entries in), with what the device has there.
bool SqlStorage::stakesOf(SqlConnection& db, const Member& member, std::vector<Stake>& stakes)
{
    stakes.clear();
    const auto entry = [&](const SqlQuery& row)
    {
        return Entry{row.integer(1),
                     row.integer(2),
                     static_cast<int>(row.integer(3)),
                     member.player_id,
                     member.display_name,
                     member.picture_url};
    };
    std::unique_ptr<SqlQuery> results =
        db.query("SELECT quiz_id, score, id, correct_answers FROM results WHERE player_id = ? AND held = 0 "
                 "ORDER BY quiz_id");
    if (!results)
        return false;
    results->bind(member.player_id);
    while (results->next())
        stakes.push_back({static_cast<int>(results->integer(0)), entry(*results)});
    if (results->failed())
        return false;
    std::unique_ptr<SqlQuery> total =
        db.query("SELECT 0, score, reached, correct_answers FROM totals WHERE player_id = ?");
    if (!total)
        return false;
    if (total->bind(member.player_id).next())
        stakes.push_back({0, entry(*total)});
    return !total->failed();
}

bool SqlStorage::moveDevice(SqlConnection& db,
                            const Member& member,
                            const std::string& from,
                            const std::string& fromFacebookId,
                            std::vector<BandMove>& moves)
{
    std::vector<Stake> stakes;
    if (!stakesOf(db, member, stakes))
        return false;
    for (const Stake& stake : stakes)
    {
        // The entrant left behind keeps the best of the devices it still has, if any.
        std::optional<Entry> kept;
        if (!entryOf(db, stake.board, from, kept))
            return false;
        if (kept && kept->player_id == member.player_id)
        {
            std::optional<Entry> best;
            if (!fromFacebookId.empty() && !bestOfAccount(db, stake.board, fromFacebookId, best))
                return false;
            if (!replaceEntry(db, stake.board, from, *kept, best, moves))
                return false;
        }
        if (!enter(db, stake.board, member.entrant, stake.entry, moves))
            return false;
    }
    return true;
}

// An entry read as score, reached, correct answers, player, name, picture.
SqlStorage::Entry SqlStorage::entryFrom(const SqlQuery& row)
{
    return Entry{row.integer(0),
                 row.integer(1),
                 static_cast<int>(row.integer(2)),
                 row.integer(3),
                 row.text(4),
                 row.text(5)};
}

bool SqlStorage::entryOf(SqlConnection& db,
                         int board,
                         const std::string& entrant,
                         std::optional<Entry>& entry)
{
    entry.reset();
    std::unique_ptr<SqlQuery> read =
        db.query(std::string("SELECT score, reached, correct_answers, player_id, display_name, picture_url "
                             "FROM board_entries WHERE board = ? AND entrant = ?") +
                 m_dialect.lockRow);
    if (!read)
        return false;
    if (read->bind(board).bind(entrant).next())
        entry = entryFrom(*read);
    return !read->failed();
}

// The best of the results (or totals) that the devices linked to a Facebook account have on a board.
bool SqlStorage::bestOfAccount(SqlConnection& db,
                               int board,
                               const std::string& facebookId,
                               std::optional<Entry>& best)
{
    best.reset();
    std::unique_ptr<SqlQuery> read = db.query(
        board > 0
            ? "SELECT r.score, r.id, r.correct_answers, r.player_id, p.display_name, p.picture_url FROM "
              "results r JOIN players p ON p.id = r.player_id WHERE p.facebook_id = ? AND r.quiz_id = ? AND "
              "r.held = 0 "
              "ORDER BY r.score DESC, r.id LIMIT 1"
            : "SELECT t.score, t.reached, t.correct_answers, t.player_id, p.display_name, p.picture_url FROM "
              "totals t JOIN players p ON p.id = t.player_id WHERE p.facebook_id = ? "
              "ORDER BY t.score DESC, t.reached LIMIT 1");
    if (!read)
        return false;
    read->bind(facebookId);
    if (board > 0)
        read->bind(board);
    if (read->next())
        best = entryFrom(*read);
    return !read->failed();
}

// Puts `entry` on the board for `entrant` when it beats what the entrant has there: a higher score,
// or the same score reached earlier.
bool SqlStorage::enter(SqlConnection& db,
                       int board,
                       const std::string& entrant,
                       const Entry& entry,
                       std::vector<BandMove>& moves)
{
    {
        // The key decides between two first entries at the same moment; the other waits for it and
        // then finds the entry there.
        std::unique_ptr<SqlQuery> insert =
            db.query("INSERT INTO board_entries (board, entrant, score, reached, correct_answers, player_id, "
                     "display_name, picture_url) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT (board, entrant) DO NOTHING RETURNING board");
        if (!insert)
            return false;
        insert->bind(board).bind(entrant).bind(entry.score).bind(entry.reached).bind(entry.correct_answers);
        if (insert->bind(entry.player_id).bindOrNull(entry.display_name).bindOrNull(entry.picture_url).next())
        {
            moves.push_back({board, bandOf(entry.score), 1});
            return true;
        }
        if (insert->failed())
            return false;
    }
    std::optional<Entry> kept;
    if (!entryOf(db, board, entrant, kept) || !kept)
        return false;
    const bool better =
        entry.score > kept->score || (entry.score == kept->score && entry.reached < kept->reached);
    return !better || replaceEntry(db, board, entrant, *kept, entry, moves);
}

// Replaces an entrant's entry, or takes it off the board when `by` is nothing.
bool SqlStorage::replaceEntry(SqlConnection& db,
                              int board,
                              const std::string& entrant,
                              const Entry& kept,
                              const std::optional<Entry>& by,
                              std::vector<BandMove>& moves)
{
    if (!by)
    {
        std::unique_ptr<SqlQuery> remove =
            db.query("DELETE FROM board_entries WHERE board = ? AND entrant = ?");
        if (!remove || !remove->bind(board).bind(entrant).run())
            return false;
        moves.push_back({board, bandOf(kept.score), -1});
        return true;
    }
    std::unique_ptr<SqlQuery> update =
        db.query("UPDATE board_entries SET score = ?, reached = ?, correct_answers = ?, player_id = ?, "
                 "display_name = ?, picture_url = ? WHERE board = ? AND entrant = ?");
    if (!update || !update->bind(by->score)
                        .bind(by->reached)
                        .bind(by->correct_answers)
                        .bind(by->player_id)
                        .bindOrNull(by->display_name)
                        .bindOrNull(by->picture_url)
                        .bind(board)
                        .bind(entrant)
                        .run())
        return false;
    if (bandOf(kept.score) != bandOf(by->score))
    {
        moves.push_back({board, bandOf(kept.score), -1});
        moves.push_back({board, bandOf(by->score), 1});
    }
    return true;
}

// The bands follow the entries. Every transaction locks them in one order, after the entries, so
// two never wait for each other in a circle.
bool SqlStorage::moveBands(SqlConnection& db, std::vector<BandMove>& moves)
{
    std::sort(moves.begin(), moves.end());
    for (const auto& [board, band, delta] : moves)
    {
        std::unique_ptr<SqlQuery> move = db.query(
            "INSERT INTO rank_counts (board, band, players) VALUES (?, ?, ?) "
            "ON CONFLICT (board, band) DO UPDATE SET players = rank_counts.players + excluded.players");
        if (!move || !move->bind(board).bind(band).bind(delta).run())
            return false;
    }
    return true;
}

SaveOutcome SqlStorage::saveResult(const PlayerIdentity& player, const ResultRecord& result)
{
    return m_commits.commit(player.device_token,
                            [&](SqlConnection& db, std::vector<BandMove>& moves)
                            { return saveOn(db, player, result, moves); });
}

SaveOutcome SqlStorage::saveOn(SqlConnection& db,
                               const PlayerIdentity& player,
                               const ResultRecord& result,
                               std::vector<BandMove>& moves)
{
    Member member;
    if (!notePlayerOn(db, player, member, moves))
        return SaveOutcome::Failed;
    const long long playerId = member.player_id;
    // The unique key decides which of two uploads at the same moment stores the result; the other
    // waits for it and finds the result kept.
    long long resultId = 0;
    {
        std::unique_ptr<SqlQuery> insert = db.query(
            "INSERT INTO results (player_id, quiz_id, score, correct_answers, stored_at, held, held_for, "
            "share_token) VALUES (?, ?, ?, ?, ?, ?, ?, " +
            std::string(m_dialect.randomToken) +
            ") ON CONFLICT (player_id, quiz_id) DO NOTHING RETURNING id");
        if (!insert)
            return SaveOutcome::Failed;
        insert->bind(playerId).bind(result.quiz_id).bind(result.score).bind(result.correct_answers);
        insert->bind(nowSeconds()).bind(result.held_for.empty() ? 0 : 1).bindOrNull(result.held_for);
        if (insert->next())
            resultId = insert->integer(0);
        else if (insert->failed())
            return SaveOutcome::Failed;
    }
    if (resultId == 0)
    {
        // A result is already kept: the same answers in the same order make this a re-send. A link
        // to a Facebook account that came with it still counts (its band changes stay in `moves`).
        std::unique_ptr<SqlQuery> kept =
            db.query("SELECT a.question_id, a.is_correct, a.time_ms, a.score FROM results r "
                     "JOIN result_answers a ON a.result_id = r.id "
                     "WHERE r.player_id = ? AND r.quiz_id = ? ORDER BY a.position");
        if (!kept)
            return SaveOutcome::Failed;
        kept->bind(playerId).bind(result.quiz_id);
        std::vector<UploadedAnswer> answers;
        while (kept->next())
            answers.push_back(UploadedAnswer{static_cast<int>(kept->integer(0)),
                                             kept->integer(1) == 1,
                                             static_cast<int>(kept->integer(2)),
                                             static_cast<int>(kept->integer(3))});
        if (kept->failed())
            return SaveOutcome::Failed;
        return answers == result.answers ? SaveOutcome::AlreadyStored : SaveOutcome::Conflict;
    }
    if (!result.answers.empty())
    {
        // One statement for all the answers: a round trip to the database each would cost more
        // than storing them.
        std::string sql = "INSERT INTO result_answers (result_id, position, question_id, is_correct, "
                          "time_ms, score) VALUES ";
        for (std::size_t i = 0; i < result.answers.size(); ++i)
            sql += i == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
        std::unique_ptr<SqlQuery> insert = db.query(sql);
        if (!insert)
            return SaveOutcome::Failed;
        for (std::size_t i = 0; i < result.answers.size(); ++i)
        {
            const UploadedAnswer& a = result.answers[i];
            insert->bind(resultId)
                .bind(static_cast<long long>(i))
                .bind(a.question_id)
                .bind(a.is_correct ? 1 : 0)
                .bind(a.time_ms)
                .bind(a.score);
        }
        if (!insert->run())
            return SaveOutcome::Failed;
    }

    if (!result.held_for.empty())
        return SaveOutcome::Stored;
    return publishOn(db, member, resultId, result.quiz_id, result.score, result.correct_answers, moves)
               ? SaveOutcome::Stored
               : SaveOutcome::Failed;
}

// Puts a kept result on its quiz's board and into the device's total, leaving the band changes in
// `moves` for the caller to apply. The device's row is locked.
bool SqlStorage::publishOn(SqlConnection& db,
                           const Member& member,
                           long long resultId,
                           int quizId,
                           long long score,
                           int correctAnswers,
                           std::vector<BandMove>& moves)
{
    const long long playerId = member.player_id;
    // The device's total: the row is the device's own, locked with it above.
    Entry total{score, resultId, correctAnswers, playerId, member.display_name, member.picture_url};
    {
        std::unique_ptr<SqlQuery> upsert =
            db.query("INSERT INTO totals (player_id, score, correct_answers, reached) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT (player_id) DO UPDATE SET score = totals.score + excluded.score, "
                     "correct_answers = totals.correct_answers + excluded.correct_answers, "
                     "reached = excluded.reached RETURNING score, correct_answers");
        if (!upsert)
            return false;
        upsert->bind(playerId).bind(score).bind(correctAnswers).bind(resultId);
        if (!upsert->next())
            return false;
        total.score = upsert->integer(0);
        total.correct_answers = static_cast<int>(upsert->integer(1));
    }
    const Entry quiz{score, resultId, correctAnswers, playerId, member.display_name, member.picture_url};
    return enter(db, quizId, member.entrant, quiz, moves) && enter(db, 0, member.entrant, total, moves);
}

ConnectionPool::Lease SqlStorage::reader(ReadFrom from)
{
    const bool readers = !m_readers.empty() && (from == ReadFrom::AnyCopy || !m_readersLag);
    ConnectionPool::Lease db = readers ? m_readers.borrow() : m_writers.borrow();
    if (db && !db->usable())
    {
        m_log("storage: the database cannot be reached");
        return ConnectionPool::Lease(nullptr, nullptr);
    }
    return db;
}

bool SqlStorage::standing(const std::string& device_token,
                          const BoardScope& scope,
                          std::optional<Standing>& out,
                          ReadFrom from)
{
    out.reset();
    ConnectionPool::Lease db = reader(from);
    if (!db)
        return false;
    std::string sql;
    if (scope.friendsOnly)
    {
        // A friends scope is a few entries found through their keys: counting them is cheap.
        const std::string source = scopeSource(scope);
        sql = "SELECT me.score, me.correct_answers, (SELECT COUNT(*) FROM " + source +
              " AND x.score > me.score) + 1, (SELECT COUNT(*) FROM " + source + ")";
    }
    else
        // Everybody: the bands above the entrant's, the higher scores within the entrant's band.
        sql = "SELECT me.score, me.correct_answers, (SELECT COALESCE(SUM(c.players), 0) FROM rank_counts c "
              "WHERE c.board = ? AND c.band > me.score / " +
              kBand + ") + (SELECT COUNT(*) FROM board_entries x WHERE x.board = ? AND x.score > me.score " +
              "AND x.score < (me.score / " + kBand + " + 1) * " + kBand + ") + 1, " + kBoardSize;
    sql += " FROM board_entries me WHERE me.board = ? AND me.entrant = " + kEntrantOfDevice;
    std::unique_ptr<SqlQuery> query = db->query(sql);
    if (!query)
    {
        fail(*db, "reading a standing");
        return false;
    }
    if (scope.friendsOnly)
    {
        bindScope(*query, scope);
        bindScope(*query, scope);
    }
    else
        query->bind(scope.quiz_id).bind(scope.quiz_id).bind(scope.quiz_id);
    query->bind(scope.quiz_id).bind(device_token);
    if (query->next())
    {
        out = Standing{};
        out->score = query->integer(0);
        out->correct_answers = static_cast<int>(query->integer(1));
        out->rank = query->integer(2);
        out->of = query->integer(3);
    }
    else if (query->failed())
    {
        fail(*db, "reading a standing");
        return false;
    }
    query.reset();
    if (!withHeld(*db, device_token, scope, out))
    {
        fail(*db, "reading a standing");
        return false;
    }
    return true;
}

// The rank a score would have in `scope`, and the number of entrants there.
bool SqlStorage::rankAmong(
    SqlConnection& db, const BoardScope& scope, long long score, long long& rank, long long& of)
{
    std::unique_ptr<SqlQuery> query;
    if (scope.friendsOnly)
    {
        const std::string source = scopeSource(scope);
        query = db.query("SELECT (SELECT COUNT(*) FROM " + source +
                         " AND x.score > ?) + 1, (SELECT COUNT(*) FROM " + source + ")");
        if (!query)
            return false;
        bindScope(*query, scope);
        query->bind(score);
        bindScope(*query, scope);
    }
    else
    {
        query =
            db.query("SELECT (SELECT COALESCE(SUM(c.players), 0) FROM rank_counts c WHERE c.board = ? AND "
                     "c.band > ?) + (SELECT COUNT(*) FROM board_entries x WHERE x.board = ? AND x.score > ? "
                     "AND x.score < ?) + 1, " +
                     kBoardSize);
        if (!query)
            return false;
        query->bind(scope.quiz_id).bind(bandOf(score)).bind(scope.quiz_id).bind(score);
        query->bind((bandOf(score) + 1) * kBandWidth).bind(scope.quiz_id);
    }
    if (!query->next())
        return false;
    rank = query->integer(0);
    of = query->integer(1);
    return true;
}

// A device sees its held results where they would stand: the forger learns nothing from their
// own view, while everybody else's boards go without them.
bool SqlStorage::withHeld(SqlConnection& db,
                          const std::string& device_token,
                          const BoardScope& scope,
                          std::optional<Standing>& out)
{
    Standing own;
    own.held = true;
    long long heldScore = 0;
    int heldCorrect = 0;
    {
        std::unique_ptr<SqlQuery> held = db.query(
            "SELECT COALESCE(SUM(r.score), 0), COALESCE(SUM(r.correct_answers), 0), p.id, p.display_name, "
            "p.picture_url FROM players p JOIN results r ON r.player_id = p.id WHERE p.device_token = ? AND "
            "r.held = 1 AND (? = 0 OR r.quiz_id = ?) GROUP BY p.id, p.display_name, p.picture_url");
        if (!held)
            return false;
        held->bind(device_token).bind(scope.quiz_id).bind(scope.quiz_id);
        if (!held->next())
            return !held->failed();
        heldScore = held->integer(0);
        heldCorrect = static_cast<int>(held->integer(1));
        own.player_id = held->integer(2);
        own.display_name = held->text(3);
        own.picture_url = held->text(4);
    }
    if (scope.quiz_id > 0)
    {
        // One result a quiz: the account's own entry, from another device, may stand higher.
        if (out && out->score >= heldScore)
            return true;
        own.score = heldScore;
        own.correct_answers = heldCorrect;
    }
    else
    {
        own.score = (out ? out->score : 0) + heldScore;
        own.correct_answers = (out ? out->correct_answers : 0) + heldCorrect;
    }
    if (!rankAmong(db, scope, own.score, own.rank, own.of))
        return false;
    if (!out)
        ++own.of;
    out = own;
    return true;
}

bool SqlStorage::board(const BoardScope& scope, int limit, std::vector<BoardEntry>& entries)
{
    entries.clear();
    ConnectionPool::Lease db = reader(ReadFrom::AnyCopy);
    if (!db)
        return false;
    const std::string order = " ORDER BY x.score DESC, x.reached LIMIT ?";
    const std::string columns =
        "SELECT x.player_id, x.display_name, x.picture_url, x.score, x.correct_answers, ";
    // Friends are few and ranked among themselves by the database; everybody's board is read from
    // its index in order and ranked on the way, its size taken from the bands.
    std::unique_ptr<SqlQuery> query = db->query(
        scope.friendsOnly ? columns + "RANK() OVER (ORDER BY x.score DESC), COUNT(*) OVER () FROM " +
                                scopeSource(scope) + order
                          : columns + "0, " + kBoardSize + " FROM " + scopeSource(scope) + order);
    if (!query)
    {
        fail(*db, "reading a leaderboard");
        return false;
    }
    if (!scope.friendsOnly)
        query->bind(scope.quiz_id);
    bindScope(*query, scope);
    query->bind(limit);
    while (query->next())
    {
        BoardEntry e{query->integer(0),
                     query->text(1),
                     query->text(2),
                     query->integer(3),
                     static_cast<int>(query->integer(4)),
                     query->integer(5),
                     query->integer(6)};
        if (!scope.friendsOnly)
            // The list starts at the top, so a score's rank is where it first appears.
            e.rank = !entries.empty() && entries.back().score == e.score
                         ? entries.back().rank
                         : static_cast<long long>(entries.size()) + 1;
        entries.push_back(std::move(e));
    }
    if (query->failed())
    {
        fail(*db, "reading a leaderboard");
        entries.clear();
        return false;
    }
    return true;
}

bool SqlStorage::shareTokenOf(const std::string& device_token, int quiz_id, std::string& token, ReadFrom from)
{
    token.clear();
    ConnectionPool::Lease db = reader(from);
    if (!db)
        return false;
    std::unique_ptr<SqlQuery> query =
        db->query("SELECT r.share_token FROM results r JOIN players p ON "
                  "p.id = r.player_id WHERE p.device_token = ? AND r.quiz_id = ?");
    if (!query)
    {
        fail(*db, "reading a result's page name");
        return false;
    }
    query->bind(device_token).bind(quiz_id);
    if (query->next())
        token = query->text(0);
    if (query->failed())
    {
        fail(*db, "reading a result's page name");
        return false;
    }
    return true;
}

bool SqlStorage::sharedResult(const std::string& share_token, std::optional<SharedResult>& result)
{
    result.reset();
    // A link is shared moments after its upload, which a lagging replica may not have yet: a page
    // it does not know is looked for where the writes went.
    for (const ReadFrom from : {ReadFrom::AnyCopy, ReadFrom::Primary})
    {
        if (from == ReadFrom::Primary && !m_readersLag)
            break;
        ConnectionPool::Lease db = reader(from);
        if (!db)
            return false;
        std::unique_ptr<SqlQuery> query = db->query(
            "SELECT r.quiz_id, r.score, r.correct_answers, r.stored_at, p.id, p.display_name FROM "
            "results r JOIN players p ON p.id = r.player_id WHERE r.share_token = ? AND r.held = 0");
        if (!query)
        {
            fail(*db, "reading a shared result");
            return false;
        }
        query->bind(share_token);
        if (!query->next())
        {
            if (query->failed())
            {
                fail(*db, "reading a shared result");
                return false;
            }
            continue;
        }
        SharedResult found;
        found.quiz_id = static_cast<int>(query->integer(0));
        found.score = query->integer(1);
        found.correct_answers = static_cast<int>(query->integer(2));
        found.stored_at = query->integer(3);
        found.player_id = query->integer(4);
        found.display_name = query->text(5);
        query.reset();
        BoardScope everyone;
        everyone.quiz_id = found.quiz_id;
        if (!rankAmong(*db, everyone, found.score, found.rank, found.of))
        {
            fail(*db, "ranking a shared result");
            return false;
        }
        result = std::move(found);
        return true;
    }
    return true;
}

bool SqlStorage::reachable()
{
    ConnectionPool::Lease db = reader(ReadFrom::Primary);
    if (!db)
        return false;
    std::unique_ptr<SqlQuery> query = db->query("SELECT version FROM schema_version WHERE singleton = 1");
    return query && query->next();
}

bool SqlStorage::writable()
{
    if (!m_writesFailing)
        return true;
    // After a failed write, a write as large as a few uploads tells whether results can be stored
    // again: a full disk may still take a page or two where the last upload's pages were. Tried at
    // most once a second, as health checks come from every load balancer.
    const long long now = nowSeconds();
    if (now == m_lastWriteCheck.load())
        return false;
    m_lastWriteCheck = now;
    const std::string filler(64 * 1024, ' ');
    return inWriteTransaction("checking that the database takes writes",
                              [&](SqlConnection& db)
                              {
                                  std::unique_ptr<SqlQuery> write = db.query(
                                      "INSERT INTO write_checks (id, filler, checked_at) VALUES (1, ?, ?) "
                                      "ON CONFLICT (id) DO UPDATE SET filler = excluded.filler, "
                                      "checked_at = excluded.checked_at");
                                  return write && write->bind(filler).bind(now).run();
                              });
}

bool SqlStorage::storedResults(long long& count)
{
    count = 0;
    ConnectionPool::Lease db = reader(ReadFrom::AnyCopy);
    if (!db)
        return false;
    // Counted, not taken from the bands: those count a Facebook player's devices once.
    std::unique_ptr<SqlQuery> query = db->query("SELECT COUNT(*) FROM results");
    if (!query || !query->next())
        return false;
    count = query->integer(0);
    return true;
}

bool SqlStorage::saveQuestionReports(const std::string& device_token, const std::vector<int>& question_ids)
{
    return inWriteTransaction(
        "storing question reports",
        [&](SqlConnection& db)
        {
            const long long now = nowSeconds();
            for (int question_id : question_ids)
            {
                std::unique_ptr<SqlQuery> insert =
                    db.query("INSERT INTO question_reports (device_token, question_id, reported_at) "
                             "VALUES (?, ?, ?) ON CONFLICT (device_token, question_id) DO NOTHING");
                if (!insert || !insert->bind(device_token).bind(question_id).bind(now).run())
                    return false;
            }
            return true;
        });
}

bool SqlStorage::questionReports(std::vector<QuestionReportCount>& counts)
{
    counts.clear();
    ConnectionPool::Lease db = reader(ReadFrom::Primary);
    if (!db)
        return false;
    std::unique_ptr<SqlQuery> query =
        // Only devices that have played count: a report costs nothing to make up, a result on the
        // boards a little more.
        db->query(
            "SELECT question_id, SUM(played), MAX(reported_at), COUNT(*) FROM (SELECT q.question_id, "
            "q.reported_at, CASE WHEN EXISTS (SELECT 1 FROM players p JOIN results r ON r.player_id = p.id "
            "WHERE p.device_token = q.device_token AND r.held = 0) THEN 1 ELSE 0 END AS played "
            "FROM question_reports q) c GROUP BY question_id ORDER BY SUM(played) DESC, COUNT(*) DESC, "
            "question_id");
    if (!query)
        return false;
    while (query->next())
    {
        QuestionReportCount count;
        count.question_id = static_cast<int>(query->integer(0));
        count.players = query->integer(1);
        count.last_reported = query->integer(2);
        count.devices = query->integer(3);
        counts.push_back(count);
    }
    return !query->failed();
}

bool SqlStorage::knownDevice(const std::string& device_token, bool& known)
{
    known = false;
    ConnectionPool::Lease db = reader(ReadFrom::Primary);
    if (!db)
        return false;
    std::unique_ptr<SqlQuery> query = db->query("SELECT 1 FROM players WHERE device_token = ?");
    if (!query)
    {
        fail(*db, "looking up a device");
        return false;
    }
    known = query->bind(device_token).next();
    return !query->failed();
}

bool SqlStorage::heldResults(std::vector<HeldResult>& held)
{
    held.clear();
    ConnectionPool::Lease db = reader(ReadFrom::Primary);
    if (!db)
        return false;
    const std::string right = " FROM result_answers a WHERE a.result_id = r.id AND a.is_correct = 1)";
    std::unique_ptr<SqlQuery> query = db->query(
        "SELECT r.id, r.quiz_id, r.player_id, p.display_name, r.score, r.correct_answers, "
        "(SELECT COUNT(*) FROM result_answers a WHERE a.result_id = r.id), "
        "(SELECT CAST(COALESCE(AVG(a.time_ms), 0) AS BIGINT)" +
        right + ", (SELECT COALESCE(MIN(a.time_ms), 0)" + right +
        ", r.stored_at, (SELECT COUNT(*) FROM results d WHERE d.player_id = r.player_id), r.held_for "
        "FROM results r JOIN players p ON p.id = r.player_id WHERE r.held = 1 ORDER BY r.id");
    if (!query)
    {
        fail(*db, "reading the held results");
        return false;
    }
    while (query->next())
    {
        HeldResult h;
        h.result_id = query->integer(0);
        h.quiz_id = static_cast<int>(query->integer(1));
        h.player_id = query->integer(2);
        h.display_name = query->text(3);
        h.score = query->integer(4);
        h.correct_answers = static_cast<int>(query->integer(5));
        h.answers = static_cast<int>(query->integer(6));
        h.mean_right_ms = query->integer(7);
        h.fastest_right_ms = query->integer(8);
        h.stored_at = query->integer(9);
        h.device_results = query->integer(10);
        h.held_for = query->text(11);
        held.push_back(std::move(h));
    }
    if (query->failed())
    {
        fail(*db, "reading the held results");
        held.clear();
        return false;
    }
    return true;
}

ReviewOutcome SqlStorage::releaseResult(long long result_id)
{
    return decide(result_id, true);
}

ReviewOutcome SqlStorage::removeResult(long long result_id)
{
    return decide(result_id, false);
}

ReviewOutcome SqlStorage::decide(long long result_id, bool release)
{
    ReviewOutcome outcome = ReviewOutcome::Failed;
    const bool done = inWriteTransaction(
        release ? "releasing a held result" : "removing a held result",
        [&](SqlConnection& db)
        {
            outcome = ReviewOutcome::Failed;
            PlayerIdentity device;
            int quizId = 0;
            long long score = 0;
            int correct = 0;
            {
                std::unique_ptr<SqlQuery> find =
                    db.query("SELECT p.device_token, r.quiz_id, r.score, r.correct_answers FROM results r "
                             "JOIN players p ON p.id = r.player_id WHERE r.id = ? AND r.held = 1");
                if (!find)
                    return false;
                if (!find->bind(result_id).next())
                {
                    if (find->failed())
                        return false;
                    outcome = ReviewOutcome::NotHeld;
                    return true;
                }
                device.device_token = find->text(0);
                quizId = static_cast<int>(find->integer(1));
                score = find->integer(2);
                correct = static_cast<int>(find->integer(3));
            }
            if (release)
            {
                // The device's row is locked first, as every upload of it does.
                std::vector<BandMove> moves;
                Member member;
                std::unique_ptr<SqlQuery> update;
                if (!notePlayerOn(db, device, member, moves) ||
                    !(update = db.query("UPDATE results SET held = 0, held_for = NULL WHERE id = ?")) ||
                    !update->bind(result_id).run() ||
                    !publishOn(db, member, result_id, quizId, score, correct, moves) || !moveBands(db, moves))
                    return false;
            }
            else
            {
                std::unique_ptr<SqlQuery> answers =
                    db.query("DELETE FROM result_answers WHERE result_id = ?");
                if (!answers || !answers->bind(result_id).run())
                    return false;
                std::unique_ptr<SqlQuery> result = db.query("DELETE FROM results WHERE id = ? AND held = 1");
                if (!result || !result->bind(result_id).run())
                    return false;
            }
            outcome = ReviewOutcome::Done;
            return true;
        });
    return done ? outcome : ReviewOutcome::Failed;
}
} // namespace quizserver
