#include "server/SqliteStorage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizserver
{
namespace
{
// Version 1 of the tables. The SQL is kept to what PostgreSQL speaks as well (upserts, window
// functions, counts), so a second backend can share the queries.
constexpr int kSchemaVersion = 1;
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (
    id           INTEGER PRIMARY KEY,
    device_token TEXT NOT NULL UNIQUE,
    facebook_id  TEXT,
    display_name TEXT,
    picture_url  TEXT
);
CREATE INDEX IF NOT EXISTS players_by_facebook ON players (facebook_id);

-- One result per player and quiz. The id also orders results by arrival: of two equal scores the
-- one stored first was reached first.
CREATE TABLE IF NOT EXISTS results (
    id              INTEGER PRIMARY KEY,
    player_id       INTEGER NOT NULL REFERENCES players (id),
    quiz_id         INTEGER NOT NULL,
    score           BIGINT NOT NULL,
    correct_answers INTEGER NOT NULL,
    stored_at       BIGINT NOT NULL,
    UNIQUE (player_id, quiz_id)
);
CREATE INDEX IF NOT EXISTS results_by_quiz_score ON results (quiz_id, score);

-- The answers of a result in the order of the game's answer log.
CREATE TABLE IF NOT EXISTS result_answers (
    result_id   INTEGER NOT NULL REFERENCES results (id),
    position    INTEGER NOT NULL,
    question_id INTEGER NOT NULL,
    is_correct  INTEGER NOT NULL,
    time_ms     INTEGER NOT NULL,
    score       INTEGER NOT NULL,
    PRIMARY KEY (result_id, position)
);

-- Each player's sum over all quizzes, kept in the transaction that stores a result. `reached` is
-- the id of the result that brought the sum to its value.
CREATE TABLE IF NOT EXISTS totals (
    player_id       INTEGER PRIMARY KEY REFERENCES players (id),
    score           BIGINT NOT NULL,
    correct_answers INTEGER NOT NULL,
    reached         BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS totals_by_score ON totals (score);
)sql";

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

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

// A cached statement in use: bound, stepped, and reset with its bindings cleared when it goes.
class SqliteStorage::Statement
{
public:
    explicit Statement(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    ~Statement()
    {
        if (m_statement)
        {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    Statement(Statement&& other) noexcept
        : m_statement(other.m_statement)
        , m_next(other.m_next)
    {
        other.m_statement = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    [[nodiscard]] explicit operator bool() const { return m_statement != nullptr; }
    Statement& bind(long long value)
    {
        sqlite3_bind_int64(m_statement, ++m_next, value);
        return *this;
    }
    Statement& bind(const std::string& text)
    {
        sqlite3_bind_text(
            m_statement, ++m_next, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Binds SQL NULL for "", so absent names and pictures are stored as absent.
    Statement& bindOrNull(const std::string& text)
    {
        if (text.empty())
        {
            sqlite3_bind_null(m_statement, ++m_next);
            return *this;
        }
        return bind(text);
    }
    void bindScope(const BoardScope& scope)
    {
        if (scope.quiz_id > 0)
            bind(scope.quiz_id);
        if (scope.friendsOnly)
            for (const std::string& id : scope.facebook_ids)
                bind(id);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_statement); }
    [[nodiscard]] long long integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    [[nodiscard]] std::string text(int column) const
    {
        const auto* bytes = sqlite3_column_text(m_statement, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                     : std::string();
    }

private:
    sqlite3_stmt* m_statement;
    int m_next = 0;
};

namespace
{
// The results hold every player's device token, which acts as their password: the file is the
// owner's alone. SQLite gives its journal, WAL and shared-memory files the mode of the database
// file when it makes them, so creating the file 0600 covers them; files an earlier server left
// readable by others are narrowed. False, with the reason, when a file cannot be made private.
bool makePrivate(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    {
        const std::string file = path + suffix;
        struct stat st
        {
        };
        if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 077) == 0)
            continue;
        if (::chmod(file.c_str(), st.st_mode & 0700) != 0)
        {
            error = "cannot make " + file + " private (mode 0600): " + std::strerror(errno);
            return false;
        }
    }
    return true;
}
} // namespace

void SqliteStorage::CloseDatabase::operator()(sqlite3* db) const noexcept
{
    sqlite3_close(db);
}

SqliteStorage::SqliteStorage(LogSink log)
    : m_log(std::move(log))
{
}

SqliteStorage::~SqliteStorage()
{
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
}

bool SqliteStorage::open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!makePrivate(path, error))
        return false;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(raw);
    if (rc != SQLITE_OK)
    {
        error = "cannot open the database " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        m_db.reset();
        return false;
    }
    sqlite3_busy_timeout(m_db.get(), 5000);
    int version = 0;
    {
        Statement read = prepare("PRAGMA user_version");
        if (!read || read.step() != SQLITE_ROW)
        {
            error = "the database " + path + " cannot be read: " + sqlite3_errmsg(m_db.get());
            return false;
        }
        version = static_cast<int>(read.integer(0));
    }
    if (version > kSchemaVersion)
    {
        error =
            "the database " + path + " was made by a newer server (version " + std::to_string(version) + ")";
        return false;
    }
    // WAL keeps readers and the writer apart; NORMAL syncing in WAL mode loses at most the last
    // transactions on a power cut, never the file.
    if (!exec("PRAGMA journal_mode = WAL") || !exec("PRAGMA synchronous = NORMAL") ||
        !exec("PRAGMA foreign_keys = ON") || !exec("BEGIN") || !exec(kSchema) ||
        !exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str()) || !exec("COMMIT"))
    {
        error = "cannot set up the database " + path + ": " + sqlite3_errmsg(m_db.get());
        return false;
    }
    return true;
}

SqliteStorage::Statement SqliteStorage::prepare(const std::string& sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
    {
        // Friends queries differ by the length of their id list; a bound on the cache keeps a server
        // that has seen many list lengths from holding a statement for each.
        if (m_statements.size() >= 200)
        {
            for (auto& [text, statement] : m_statements)
                sqlite3_finalize(statement);
            m_statements.clear();
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        {
            fail("prepare");
            sqlite3_finalize(statement);
            return Statement(nullptr);
        }
        it = m_statements.emplace(sql, statement).first;
    }
    return Statement(it->second);
}

bool SqliteStorage::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    sqlite3_free(message);
    return false;
}

void SqliteStorage::fail(const std::string& what)
{
    m_log(std::string("storage: ") + what + " failed: " + sqlite3_errmsg(m_db.get()));
}

bool SqliteStorage::notePlayer(const PlayerIdentity& player)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_db && notePlayerLocked(player);
}

bool SqliteStorage::notePlayerLocked(const PlayerIdentity& player)
{
    {
        Statement insert =
            prepare("INSERT INTO players (device_token) VALUES (?) ON CONFLICT (device_token) DO NOTHING");
        if (!insert || insert.bind(player.device_token).step() != SQLITE_DONE)
        {
            fail("adding a player");
            return false;
        }
    }
    if (player.facebook_id.empty())
        return true;
    Statement link = prepare("UPDATE players SET facebook_id = ?, display_name = ?, picture_url = ? "
                             "WHERE device_token = ?");
    if (!link)
        return false;
    link.bind(player.facebook_id).bindOrNull(player.display_name).bindOrNull(player.picture_url);
    if (link.bind(player.device_token).step() != SQLITE_DONE)
    {
        fail("linking a Facebook id");
        return false;
    }
    return true;
}

SaveOutcome SqliteStorage::saveResult(const PlayerIdentity& player, const ResultRecord& result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return SaveOutcome::Failed;
    if (!exec("BEGIN IMMEDIATE"))
    {
        fail("starting a transaction");
        return SaveOutcome::Failed;
    }
    const SaveOutcome outcome = saveLocked(player, result);
    if (outcome == SaveOutcome::Failed || !exec("COMMIT"))
    {
        if (outcome != SaveOutcome::Failed)
            fail("committing a result");
        if (!exec("ROLLBACK"))
            fail("rolling back");
        return SaveOutcome::Failed;
    }
    return outcome;
}

SaveOutcome SqliteStorage::saveLocked(const PlayerIdentity& player, const ResultRecord& result)
{
    if (!notePlayerLocked(player))
        return SaveOutcome::Failed;
    long long playerId = 0;
    {
        Statement find = prepare("SELECT id FROM players WHERE device_token = ?");
        if (!find || find.bind(player.device_token).step() != SQLITE_ROW)
        {
            fail("finding a player");
            return SaveOutcome::Failed;
        }
        playerId = find.integer(0);
    }
    {
        Statement insert =
            prepare("INSERT INTO results (player_id, quiz_id, score, correct_answers, stored_at) "
                    "VALUES (?, ?, ?, ?, ?) ON CONFLICT (player_id, quiz_id) DO NOTHING");
        if (!insert)
            return SaveOutcome::Failed;
        insert.bind(playerId).bind(result.quiz_id).bind(result.score).bind(result.correct_answers);
        if (insert.bind(nowSeconds()).step() != SQLITE_DONE)
        {
            fail("storing a result");
            return SaveOutcome::Failed;
        }
    }
    if (sqlite3_changes(m_db.get()) == 0)
    {
        // A result is already kept: the same answers in the same order make this a re-send.
        Statement kept = prepare("SELECT a.question_id, a.is_correct, a.time_ms, a.score FROM results r "
                                 "JOIN result_answers a ON a.result_id = r.id "
                                 "WHERE r.player_id = ? AND r.quiz_id = ? ORDER BY a.position");
        if (!kept)
            return SaveOutcome::Failed;
        kept.bind(playerId).bind(result.quiz_id);
        std::vector<UploadedAnswer> answers;
        int rc = SQLITE_ROW;
        while ((rc = kept.step()) == SQLITE_ROW)
            answers.push_back(UploadedAnswer{static_cast<int>(kept.integer(0)),
                                             kept.integer(1) == 1,
                                             static_cast<int>(kept.integer(2)),
                                             static_cast<int>(kept.integer(3))});
        if (rc != SQLITE_DONE)
        {
            fail("reading a kept result");
            return SaveOutcome::Failed;
        }
        return answers == result.answers ? SaveOutcome::AlreadyStored : SaveOutcome::Conflict;
    }
    const long long resultId = sqlite3_last_insert_rowid(m_db.get());
    for (std::size_t i = 0; i < result.answers.size(); ++i)
    {
        const UploadedAnswer& a = result.answers[i];
        Statement answer =
            prepare("INSERT INTO result_answers (result_id, position, question_id, is_correct, "
                    "time_ms, score) VALUES (?, ?, ?, ?, ?, ?)");
        if (!answer)
            return SaveOutcome::Failed;
        answer.bind(resultId).bind(static_cast<long long>(i)).bind(a.question_id).bind(a.is_correct ? 1 : 0);
        if (answer.bind(a.time_ms).bind(a.score).step() != SQLITE_DONE)
        {
            fail("storing an answer");
            return SaveOutcome::Failed;
        }
    }
    Statement total =
        prepare("INSERT INTO totals (player_id, score, correct_answers, reached) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (player_id) DO UPDATE SET score = totals.score + excluded.score, "
                "correct_answers = totals.correct_answers + excluded.correct_answers, "
                "reached = excluded.reached");
    if (!total)
        return SaveOutcome::Failed;
    total.bind(playerId).bind(result.score).bind(result.correct_answers);
    if (total.bind(resultId).step() != SQLITE_DONE)
    {
        fail("adding to a total");
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Stored;
}

bool SqliteStorage::standing(const std::string& device_token,
                             const BoardScope& scope,
                             std::optional<Standing>& out)
{
    out.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return false;
    // Counting the higher scores gives equal scores one rank, and uses the score indexes.
    const std::string source = scopeSource(scope);
    const std::string sql = "SELECT me.score, me.correct_answers, "
                            "(SELECT COUNT(*) FROM " +
                            source + " AND x.score > me.score) + 1, (SELECT COUNT(*) FROM " + source +
                            ") FROM " + (scope.quiz_id > 0 ? "results" : "totals") +
                            " me JOIN players p ON p.id = me.player_id WHERE p.device_token = ?" +
                            (scope.quiz_id > 0 ? " AND me.quiz_id = ?" : "");
    Statement query = prepare(sql);
    if (!query)
        return false;
    query.bindScope(scope);
    query.bindScope(scope);
    query.bind(device_token);
    if (scope.quiz_id > 0)
        query.bind(scope.quiz_id);
    const int rc = query.step();
    if (rc == SQLITE_ROW)
        out = Standing{
            query.integer(0), static_cast<int>(query.integer(1)), query.integer(2), query.integer(3)};
    else if (rc != SQLITE_DONE)
    {
        fail("reading a standing");
        return false;
    }
    return true;
}

bool SqliteStorage::board(const BoardScope& scope, int limit, std::vector<BoardEntry>& entries)
{
    entries.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return false;
    const std::string reached = scope.quiz_id > 0 ? "x.id" : "x.reached";
    Statement query = prepare("SELECT xp.id, xp.display_name, xp.picture_url, x.score, x.correct_answers, "
                              "RANK() OVER (ORDER BY x.score DESC), COUNT(*) OVER () FROM " +
                              scopeSource(scope) + " ORDER BY x.score DESC, " + reached + " LIMIT ?");
    if (!query)
        return false;
    query.bindScope(scope);
    query.bind(limit);
    int rc = SQLITE_ROW;
    while ((rc = query.step()) == SQLITE_ROW)
        entries.push_back(BoardEntry{query.integer(0),
                                     query.text(1),
                                     query.text(2),
                                     query.integer(3),
                                     static_cast<int>(query.integer(4)),
                                     query.integer(5),
                                     query.integer(6)});
    if (rc != SQLITE_DONE)
    {
        fail("reading a leaderboard");
        entries.clear();
        return false;
    }
    return true;
}
} // namespace quizserver
