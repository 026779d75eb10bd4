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
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == SqlStorage::kSchemaVersion);

std::string withDialect(std::string sql, const SqlDialect& dialect)
{
    for (std::size_t at = sql.find("{id}"); at != std::string::npos; at = sql.find("{id}", at))
        sql.replace(at, 4, dialect.idColumn);
    return sql;
}

// A scope's rows, as the FROM part of a query, with `x` for the scored rows and `xp` their players.
// Its parameters, in order: the quiz id (one quiz only), then the Facebook ids (friends only).
std::string scopeSource(const BoardScope& scope)
{
    std::string sql = scope.quiz_id > 0 ? "results x" : "totals x";
    sql += " JOIN players xp ON xp.id = x.player_id";
    sql += scope.quiz_id > 0 ? " WHERE x.quiz_id = ?" : " WHERE 1 = 1";
    if (scope.friendsOnly)
    {
        sql += " AND xp.facebook_id IN (";
        for (std::size_t i = 0; i < scope.facebook_ids.size(); ++i)
            sql += i == 0 ? "?" : ", ?";
        sql += scope.facebook_ids.empty() ? "NULL)" : ")";
    }
    return sql;
}

void bindScope(SqlQuery& query, const BoardScope& scope)
{
    if (scope.quiz_id > 0)
        query.bind(scope.quiz_id);
    if (scope.friendsOnly)
        for (const std::string& id : scope.facebook_ids)
            query.bind(id);
}

// The number of players on a board, from its bands.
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
    , m_dialect(dialect)
{
}

void SqlStorage::fail(SqlConnection& db, const std::string& what)
{
    m_log("storage: " + what + " failed: " + logSafe(db.lastError(), 400));
}

bool SqlStorage::migrate(SqlConnection& db, std::string& error)
{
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
        return false;
    }
    for (int attempt = 1;; ++attempt)
    {
        if (!db->exec(m_dialect.beginWrite))
        {
            fail(*db, std::string("starting a transaction for ") + what);
            if (!db->lastFailureRetryable() || attempt == kAttempts)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
            continue;
        }
        const bool done = work(*db) && db->exec("COMMIT");
        if (done)
            return true;
        const bool retry = db->lastFailureRetryable() && attempt < kAttempts;
        fail(*db, std::string(what) + (retry ? " (trying again)" : ""));
        if (!db->exec("ROLLBACK"))
            fail(*db, "rolling back");
        if (!retry)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    }
}

bool SqlStorage::notePlayer(const PlayerIdentity& player)
{
    return inWriteTransaction("noting a player", [&](SqlConnection& db) { return notePlayerOn(db, player); });
}

bool SqlStorage::notePlayerOn(SqlConnection& db, const PlayerIdentity& player)
{
    // The NOT EXISTS keeps a known device from drawing a number it will not use: players are named
    // by their numbers until they show a Facebook name.
    std::unique_ptr<SqlQuery> insert =
        db.query("INSERT INTO players (device_token) SELECT CAST(? AS TEXT) WHERE NOT EXISTS "
                 "(SELECT 1 FROM players WHERE device_token = ?) ON CONFLICT (device_token) DO NOTHING");
    if (!insert || !insert->bind(player.device_token).bind(player.device_token).run())
        return false;
    if (player.facebook_id.empty())
        return true;
    std::unique_ptr<SqlQuery> link = db.query(
        "UPDATE players SET facebook_id = ?, display_name = ?, picture_url = ? WHERE device_token = ?");
    return link && link->bind(player.facebook_id)
                       .bindOrNull(player.display_name)
                       .bindOrNull(player.picture_url)
                       .bind(player.device_token)
                       .run();
}

SaveOutcome SqlStorage::saveResult(const PlayerIdentity& player, const ResultRecord& result)
{
    SaveOutcome outcome = SaveOutcome::Failed;
    const bool done = inWriteTransaction("storing a result",
                                         [&](SqlConnection& db)
                                         {
                                             outcome = saveOn(db, player, result);
                                             return outcome != SaveOutcome::Failed;
                                         });
    return done ? outcome : SaveOutcome::Failed;
}

SaveOutcome SqlStorage::saveOn(SqlConnection& db, const PlayerIdentity& player, const ResultRecord& result)
{
    if (!notePlayerOn(db, player))
        return SaveOutcome::Failed;
    // Locking the player's row makes one device's uploads take turns, so its total moves from one
    // value to the next without another upload of the same device in between.
    long long playerId = 0;
    {
        std::unique_ptr<SqlQuery> find =
            db.query(std::string("SELECT id FROM players WHERE device_token = ?") + m_dialect.lockRow);
        if (!find || !find->bind(player.device_token).next())
            return SaveOutcome::Failed;
        playerId = find->integer(0);
    }
    // The unique key decides which of two uploads at the same moment stores the result; the other
    // waits for it and finds the result kept.
    long long resultId = 0;
    {
        std::unique_ptr<SqlQuery> insert =
            db.query("INSERT INTO results (player_id, quiz_id, score, correct_answers, stored_at) "
                     "VALUES (?, ?, ?, ?, ?) ON CONFLICT (player_id, quiz_id) DO NOTHING RETURNING id");
        if (!insert)
            return SaveOutcome::Failed;
        insert->bind(playerId).bind(result.quiz_id).bind(result.score).bind(result.correct_answers);
        if (insert->bind(nowSeconds()).next())
            resultId = insert->integer(0);
        else if (insert->failed())
            return SaveOutcome::Failed;
    }
    if (resultId == 0)
    {
        // A result is already kept: the same answers in the same order make this a re-send.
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
    for (std::size_t i = 0; i < result.answers.size(); ++i)
    {
        const UploadedAnswer& a = result.answers[i];
        std::unique_ptr<SqlQuery> answer =
            db.query("INSERT INTO result_answers (result_id, position, question_id, is_correct, "
                     "time_ms, score) VALUES (?, ?, ?, ?, ?, ?)");
        if (!answer || !answer->bind(resultId)
                            .bind(static_cast<long long>(i))
                            .bind(a.question_id)
                            .bind(a.is_correct ? 1 : 0)
                            .bind(a.time_ms)
                            .bind(a.score)
                            .run())
            return SaveOutcome::Failed;
    }

    bool hadTotal = false;
    long long oldTotal = 0;
    {
        std::unique_ptr<SqlQuery> total = db.query("SELECT score FROM totals WHERE player_id = ?");
        if (!total)
            return SaveOutcome::Failed;
        if (total->bind(playerId).next())
        {
            hadTotal = true;
            oldTotal = total->integer(0);
        }
        else if (total->failed())
            return SaveOutcome::Failed;
    }
    std::unique_ptr<SqlQuery> total =
        db.query("INSERT INTO totals (player_id, score, correct_answers, reached) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (player_id) DO UPDATE SET score = totals.score + excluded.score, "
                 "correct_answers = totals.correct_answers + excluded.correct_answers, "
                 "reached = excluded.reached");
    if (!total || !total->bind(playerId).bind(result.score).bind(result.correct_answers).bind(resultId).run())
        return SaveOutcome::Failed;

    // The bands: the quiz's board gains a player, the totals' board moves this one up. Bands are
    // locked in one order by every upload, so two uploads never wait for each other in a circle.
    std::vector<std::tuple<int, long long, int>> moves{{result.quiz_id, bandOf(result.score), 1}};
    const long long newTotal = oldTotal + result.score;
    if (!hadTotal)
        moves.emplace_back(0, bandOf(newTotal), 1);
    else if (bandOf(oldTotal) != bandOf(newTotal))
    {
        moves.emplace_back(0, bandOf(oldTotal), -1);
        moves.emplace_back(0, bandOf(newTotal), 1);
    }
    std::sort(moves.begin(), moves.end());
    for (const auto& [board, band, delta] : moves)
    {
        std::unique_ptr<SqlQuery> move = db.query(
            "INSERT INTO rank_counts (board, band, players) VALUES (?, ?, ?) "
            "ON CONFLICT (board, band) DO UPDATE SET players = rank_counts.players + excluded.players");
        if (!move || !move->bind(board).bind(band).bind(delta).run())
            return SaveOutcome::Failed;
    }
    return SaveOutcome::Stored;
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
    const bool quiz = scope.quiz_id > 0;
    const char* scored = quiz ? "results" : "totals";
    std::string sql;
    if (scope.friendsOnly)
    {
        // A friends scope is a few rows found through the Facebook ids: counting them is cheap.
        const std::string source = scopeSource(scope);
        sql = "SELECT me.score, me.correct_answers, (SELECT COUNT(*) FROM " + source +
              " AND x.score > me.score) + 1, (SELECT COUNT(*) FROM " + source + ")";
    }
    else
        // Everybody: the bands above the player's, the higher scores within the player's band.
        sql = std::string("SELECT me.score, me.correct_answers, "
                          "(SELECT COALESCE(SUM(c.players), 0) FROM rank_counts c "
                          "WHERE c.board = ? AND c.band > me.score / ") +
              kBand + ") + (SELECT COUNT(*) FROM " + scored + " x WHERE " +
              (quiz ? "x.quiz_id = ? AND " : "") + "x.score > me.score AND x.score < (me.score / " + kBand +
              " + 1) * " + kBand + ") + 1, " + kBoardSize;
    sql += std::string(" FROM ") + scored +
           " me JOIN players p ON p.id = me.player_id WHERE p.device_token = ?" +
           (quiz ? " AND me.quiz_id = ?" : "");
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
    {
        query->bind(scope.quiz_id);
        if (quiz)
            query->bind(scope.quiz_id);
        query->bind(scope.quiz_id);
    }
    query->bind(device_token);
    if (quiz)
        query->bind(scope.quiz_id);
    if (query->next())
        out = Standing{
            query->integer(0), static_cast<int>(query->integer(1)), query->integer(2), query->integer(3)};
    else if (query->failed())
    {
        fail(*db, "reading a standing");
        return false;
    }
    return true;
}

bool SqlStorage::board(const BoardScope& scope, int limit, std::vector<BoardEntry>& entries)
{
    entries.clear();
    ConnectionPool::Lease db = reader(ReadFrom::AnyCopy);
    if (!db)
        return false;
    const std::string order =
        std::string(" ORDER BY x.score DESC, ") + (scope.quiz_id > 0 ? "x.id" : "x.reached") + " LIMIT ?";
    const std::string columns = "SELECT xp.id, xp.display_name, xp.picture_url, x.score, x.correct_answers, ";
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

bool SqlStorage::reachable()
{
    ConnectionPool::Lease db = reader(ReadFrom::Primary);
    if (!db)
        return false;
    std::unique_ptr<SqlQuery> query = db->query("SELECT version FROM schema_version WHERE singleton = 1");
    return query && query->next();
}

bool SqlStorage::storedResults(long long& count)
{
    count = 0;
    ConnectionPool::Lease db = reader(ReadFrom::AnyCopy);
    if (!db)
        return false;
    std::unique_ptr<SqlQuery> query =
        db->query("SELECT COALESCE(SUM(players), 0) FROM rank_counts WHERE board > 0");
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
            if (!notePlayerOn(db, PlayerIdentity{device_token, "", "", ""}))
                return false;
            const long long now = nowSeconds();
            for (int question_id : question_ids)
            {
                std::unique_ptr<SqlQuery> insert =
                    db.query("INSERT INTO question_reports (player_id, question_id, reported_at) "
                             "SELECT id, ?, ? FROM players WHERE device_token = ? "
                             "ON CONFLICT (player_id, question_id) DO NOTHING");
                if (!insert || !insert->bind(question_id).bind(now).bind(device_token).run())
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
        db->query("SELECT question_id, COUNT(*), MAX(reported_at) FROM question_reports "
                  "GROUP BY question_id ORDER BY COUNT(*) DESC, question_id");
    if (!query)
        return false;
    while (query->next())
        counts.push_back({static_cast<int>(query->integer(0)), query->integer(1), query->integer(2)});
    return !query->failed();
}
} // namespace quizserver
