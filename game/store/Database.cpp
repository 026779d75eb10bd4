#include "game/store/Database.h"

#include "engine/base/Log.h"
#include "engine/services/Files.h"
#include "engine/services/MessageBox.h"
#include "engine/services/Services.h"
#include "game/store/QuestionReport.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The message for a statement that never reached SQLite, in SQLite's own words where it has some.
const char* errorMessage(sqlite3* connection)
{
    return connection ? sqlite3_errmsg(connection) : "database is not open";
}

// The tables every part of the game reads and writes; a file without one of them is no use.
constexpr std::array<const char*, 5> kTables{"users", "quizzes", "questions", "game_states", "user_answers"};
// How long a statement waits for another connection's lock before it fails (a second copy of the
// game that was started anyway, a tool looking at the file).
constexpr int kBusyTimeoutMilliseconds = 5000;

long long fileSize(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Why what is under `path` cannot be a database, judged without opening it; "" when it may be one.
// A file that cannot be read is not judged: it may be whole, and the open says what is wrong.
std::string damageBeforeOpening(const std::string& path)
{
    if (!engine::pathExists(path))
        return {};
    if (!engine::isRegularFile(path))
        return "not a regular file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    static constexpr char kHeader[] = "SQLite format 3"; // and its NUL: 16 bytes
    char header[sizeof(kHeader)] = {};
    const std::size_t got = std::fread(header, 1, sizeof(header), file);
    std::fclose(file);
    if (got == 0)
        return {}; // an empty file becomes a database at the first write
    if (got < sizeof(header) || std::memcmp(header, kHeader, sizeof(header)) != 0)
        return "not an SQLite database";
    return {};
}

bool isDamage(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// Why the open database is no use to the game; "" when it is, or when the check itself could not
// run for a reason that is not the file's (a lock held elsewhere, no memory).
std::string damageOf(sqlite3* connection)
{
    sqlite3_stmt* raw = nullptr;
    int result = sqlite3_prepare_v2(connection, "pragma quick_check", -1, &raw, nullptr);
    StatementPtr check(raw);
    if (result == SQLITE_OK)
        result = sqlite3_step(raw);
    if (result == SQLITE_ROW)
    {
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        if (!verdict || std::strcmp(verdict, "ok") != 0)
            return std::string("quick_check: ") + (verdict ? verdict : "no answer");
    }
    else if (isDamage(result))
        return sqlite3_errmsg(connection);
    else if (result != SQLITE_DONE)
        return {};

    for (const char* table : kTables)
    {
        raw = nullptr;
        result = sqlite3_prepare_v2(
            connection, "select 1 from sqlite_master where type = 'table' and name = ?", -1, &raw, nullptr);
        StatementPtr lookup(raw);
        if (result == SQLITE_OK)
        {
            sqlite3_bind_text(raw, 1, table, -1, SQLITE_STATIC);
            result = sqlite3_step(raw);
        }
        if (result == SQLITE_DONE)
            return std::string("no table ") + table;
        if (isDamage(result))
            return sqlite3_errmsg(connection);
    }
    return {};
}

bool hasColumn(sqlite3* connection, const char* table, const char* column)
{
    sqlite3_stmt* raw = nullptr;
    const std::string sql = std::string("select 1 from pragma_table_info('") + table + "') where name = ?";
    int result = sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr);
    StatementPtr lookup(raw);
    if (result != SQLITE_OK)
        return false;
    sqlite3_bind_text(raw, 1, column, -1, SQLITE_STATIC);
    return sqlite3_step(raw) == SQLITE_ROW;
}

// Brings a copy made by an older version up to the shipped schema. Only columns are added, each
// with a default that keeps what every existing row meant, so nothing stored is lost. True when the
// copy has them all afterwards.
bool upgradeSchema(sqlite3* connection, const std::string& path)
{
    if (hasColumn(connection, "questions", "retired"))
        return true;
    char* message = nullptr;
    const int result = sqlite3_exec(connection,
                                    "alter table questions add column retired integer not null default 0",
                                    nullptr,
                                    nullptr,
                                    &message);
    if (result == SQLITE_OK)
        return true;
    engine::log("Database %s could not get questions.retired (%s); every stored question stays in play",
                path.c_str(),
                message ? message : sqlite3_errstr(result));
    sqlite3_free(message);
    return false;
}

int openConnection(const std::string& path, ConnectionPtr& connection)
{
    sqlite3* raw = nullptr;
    const int result =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    connection.reset(raw);
    if (result != SQLITE_OK)
        connection.reset();
    else
        sqlite3_busy_timeout(raw, kBusyTimeoutMilliseconds);
    return result;
}

bool openFailed(const std::string& path)
{
    engine::log("Failed to open database: %s", path.c_str());
    return false;
}

// Keeps the damaged file (and a journal that belongs to it) aside for a look and puts a fresh copy
// of the shipped database in its place. One log line says what happened and where it went.
void recover(const std::string& path, const std::string& damage)
{
    const std::optional<std::string> aside = engine::moveAside(path);
    if (!aside)
    {
        engine::log("Database %s is damaged (%s) and could not be moved aside: %s",
                    path.c_str(),
                    damage.c_str(),
                    std::strerror(errno));
        return;
    }
    // A journal left beside the damaged file would be played back into the fresh copy.
    for (const char* suffix : {"-journal", "-wal"})
        if (engine::pathExists(path + suffix))
            std::rename((path + suffix).c_str(), (*aside + suffix).c_str());
    ::unlink((path + "-shm").c_str());
    const bool copied = Database::writeDb();
    engine::log("Database %s is damaged (%s); moved it to %s and %s",
                path.c_str(),
                damage.c_str(),
                aside->c_str(),
                copied ? "copied the shipped database again" : "could not copy the shipped database");
}
} // namespace

Database& Database::getInstance()
{
    static Database instance;
    return instance;
}

std::string Database::getPath()
{
    return engine::files().getWritablePath() + getInstance().fileName;
}

bool Database::open()
{
    Database& db = getInstance();
    db.handle.reset();
    db.retiredColumn = false;
    resetWriteFailureNotice();
    // A copy killed before its rename leaves a temporary as large as the database; the database is
    // opened once per run and one game runs per writable directory, so none of them is live.
    engine::removeStaleTemporaries(getPath());
    const std::string path = getPath();
    if (!exists() && !writeDb() && !engine::pathExists(path) &&
        !engine::files().getDataFromFile(db.fileName).empty())
    {
        // The asset is there and its copy could not be written (a full disk, a folder that cannot
        // be written). Opening the path would leave a stub that holds no quiz, with nothing said:
        // no connection instead, the player told, and the next launch copies again.
        engine::log("DB PATH %s", path.c_str());
        engine::log("Database %s could not be made; nothing can be played until there is room", path.c_str());
        engine::messageBox().show(
            "The game could not be set up: the disk is full or the game's folder cannot "
            "be written. Make room, then start the game again.",
            "Not enough space");
        return openFailed(path);
    }

    engine::log("DB PATH %s", path.c_str());

    std::string damage = damageBeforeOpening(path);
    ConnectionPtr connection;
    if (damage.empty())
    {
        const int result = openConnection(path, connection);
        if (result != SQLITE_OK)
            return openFailed(path);
        damage = damageOf(connection.get());
        // An empty file is what a launch without the asset leaves; there is nothing in it to keep,
        // and the copy has been tried already.
        if (!damage.empty() && fileSize(path) == 0)
            damage.clear();
    }
    if (!damage.empty())
    {
        connection.reset();
        recover(path, damage);
        if (openConnection(path, connection) != SQLITE_OK)
            return openFailed(path);
    }
    // Progress and the protected token are the player's alone, whatever made the file (SQLite
    // makes its journals with the file's own permissions).
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        ::chmod(path.c_str(), info.st_mode & 0700);
    // Deleted rows and overwritten values are zeroed on disk, so a credential replaced by its
    // protected form leaves no plain copy in the file's free space.
    sqlite3_exec(connection.get(), "pragma secure_delete = on", nullptr, nullptr, nullptr);
    db.retiredColumn = upgradeSchema(connection.get(), path);
    // Tables that came after the first release, made where an older install lacks them.
    if (sqlite3_exec(connection.get(), QuestionReport::kTableSql, nullptr, nullptr, nullptr) != SQLITE_OK)
        logStatementFailure(connection.get(), sqlite3_errcode(connection.get()));
    db.handle = std::move(connection);
    return true;
}

bool Database::questionsCanRetire()
{
    return getInstance().handle && getInstance().retiredColumn;
}

bool Database::exists()
{
    std::FILE* file = std::fopen(getPath().c_str(), "rb");
    if (!file)
        return false;
    // A zero-length file is what opening the path leaves behind when the asset could not be copied:
    // it holds no table and no progress, and taking it for the copy would keep every later launch
    // from ever copying the catalogue.
    struct stat info
    {
    };
    const bool empty = ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    std::fclose(file);
    return !empty;
}

bool Database::writeDb()
{
    const std::vector<unsigned char> bytes = engine::files().getDataFromFile(getInstance().fileName);
    // An empty copy would pass exists() on every later launch and leave the game without its
    // catalogue for good; the missing asset is already logged by the file lookup.
    if (bytes.empty())
        return false;
    return engine::writeFileAtomically(getPath(), bytes.data(), bytes.size());
}

sqlite3* Database::getDatabase()
{
    return getInstance().handle.get();
}

bool Database::execute(const std::string& sql)
{
    sqlite3* connection = getDatabase();
    if (!connection)
    {
        engine::log("error: %s", errorMessage(connection));
        return false;
    }
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
    {
        logStatementFailure(connection, result);
        return false;
    }
    return true;
}

Statement Database::query(const std::string& sql)
{
    sqlite3* connection = getDatabase();
    Statement statement = Statement::prepare(connection, sql);
    if (!statement)
        engine::log("error: %s", errorMessage(connection));
    return statement;
}

void Database::closeForTests()
{
    getInstance().handle.reset();
}
