#include "game/store/Database.h"

#include "engine/base/Log.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

namespace
{
// The message for a statement that never reached SQLite, in SQLite's own words where it has some.
const char* errorMessage(sqlite3* connection)
{
    return connection ? sqlite3_errmsg(connection) : "database is not open";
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
    if (!exists())
        writeDb();

    const std::string path = getPath();
    engine::log("DB PATH %s", path.c_str());

    sqlite3* raw = nullptr;
    const int result = sqlite3_open(path.c_str(), &raw);
    ConnectionPtr connection(raw);
    if (result != SQLITE_OK)
    {
        db.handle.reset();
        engine::log("Failed to open database: %s", path.c_str());
        return false;
    }
    // Deleted rows and overwritten values are zeroed on disk, so a credential replaced by its
    // protected form leaves no plain copy in the file's free space.
    sqlite3_exec(connection.get(), "pragma secure_delete = on", nullptr, nullptr, nullptr);
    db.handle = std::move(connection);
    return true;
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
    char* message = nullptr;
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
    if (result != SQLITE_OK)
    {
        engine::log("error: %s", message ? message : sqlite3_errmsg(connection));
        sqlite3_free(message);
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
