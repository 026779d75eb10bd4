/*
 * Decides which database keeps the results and opens it. chooseDatabase runs readSource for the
 * database and then for the replica; each run takes the first source that is set and judges
 * whether its text is a PostgreSQL connection string or a SQLite file name. The resulting
 * DatabaseSetting then feeds describeDatabase for a log line and openDatabase for the storage
 * itself.
 */
#include "server/DatabaseSetting.h"

#include "server/PostgresStorage.h"
#include "server/SqliteStorage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quizserver
{
namespace
{
bool isPostgresUri(const std::string& text)
{
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// "host=db user=quiz": libpq's keyword/value form. A SQLite file name with an "=" in it is not
// one, as libpq knows no keyword of that shape.
bool isPostgresKeywords(const std::string& text)
{
    bool hasPassword = false;
    // A plain file name such as quiz.db has no "=" and is settled without asking readable().
    return text.find('=') != std::string::npos && PostgresStorage::readable(text, hasPassword);
}

// Judges the command line option, where a value with "=" that readable() does not accept stays a
// SQLite file name. readSource is stricter with a file or the environment.
bool isPostgres(const std::string& text)
{
    return isPostgresUri(text) || isPostgresKeywords(text);
}

// The connection string in `path`: a regular file of this user that no one else can read, as
// libpq asks of a password file. Trailing white space (the line break) is not part of it.
bool readSecretFile(const std::string& path, std::string& text, std::string& error)
{
    // Without O_NONBLOCK a FIFO would hold the start until something writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        error = "cannot read " + logSafe(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat info = {};
    // The checks look at the open descriptor, not at the path again, so the file they judge is the
    // one read below even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        error = logSafe(path) + " is not a regular file";
        return false;
    }
    // 077 covers the permission bits of group and others: 0600 and 0400 pass, 0640 leaves 040 and
    // fails.
    if ((info.st_mode & 077) != 0 || info.st_uid != ::geteuid())
    {
        ::close(fd);
        error = logSafe(path) + " can be read by other users or belongs to another; it holds a password, "
                                "so it must be this user's with mode 0600 (chmod 600)";
        return false;
    }
    text.clear();
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    if (got < 0)
    {
        error = "cannot read " + logSafe(path);
        return false;
    }
    // strchr also finds the zero that ends its list, so trailing NUL bytes are removed like white
    // space.
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.pop_back();
    // An error rather than an unset source: chooseDatabase would take an empty value as a request
    // for the default SQLite file.
    if (text.empty())
    {
        error = logSafe(path) + " is empty";
        return false;
    }
    return true;
}

// One connection string from its sources; `postgres` tells whether it names PostgreSQL.
bool readSource(const DatabaseSources& sources,
                const char* optionName,
                std::string& value,
                bool& postgres,
                std::string& error)
{
    value.clear();
    postgres = false;
    // A file that was named but cannot be used ends the search with its error; the option and the
    // environment are not tried in its place.
    if (!sources.file.empty())
    {
        if (!readSecretFile(sources.file, value, error))
            return false;
        // Any "=" is enough here: a mistyped connection string is then refused by the last check
        // below, instead of becoming a SQLite file name that describeDatabase would show.
        postgres = isPostgresUri(value) || value.find('=') != std::string::npos;
    }
    else if (!sources.option.empty())
    {
        value = sources.option;
        postgres = isPostgres(value);
        bool hasPassword = false;
        // A URI that readable() cannot parse gets past this test and is refused by the last check.
        if (postgres && PostgresStorage::readable(value, hasPassword) && hasPassword)
        {
            error = std::string(optionName) +
                    " may not carry a password: any user of the machine can read a command line. Give "
                    "the password in ~/.pgpass or PGPASSWORD, or the whole connection string in a file "
                    "(mode 0600) or the environment";
            return false;
        }
    }
    else if (!sources.environment.empty())
    {
        value = sources.environment;
        postgres = isPostgresUri(value) || value.find('=') != std::string::npos;
    }
    bool hasPassword = false;
    if (postgres && !PostgresStorage::readable(value, hasPassword))
    {
        error = std::string("the PostgreSQL connection string of ") + optionName +
                " cannot be read (it is not shown, as it may carry a password)";
        return false;
    }
    return true;
}
} // namespace

bool chooseDatabase(const DatabaseSources& database,
                    const DatabaseSources& replica,
                    const std::string& defaultFile,
                    DatabaseSetting& setting,
                    std::string& error)
{
    setting = DatabaseSetting{};
    if (!readSource(database, "--db", setting.target, setting.postgres, error))
        return false;
    // Still empty means that no source was set, as an empty file has already failed. `postgres` is
    // false then, so the default opens as SQLite.
    if (setting.target.empty())
        setting.target = defaultFile;
    bool replicaIsPostgres = false;
    if (!readSource(replica, "--db-replica", setting.replica, replicaIsPostgres, error))
        return false;
    // A replica that reads as a file name fails here, and so does one beside a SQLite database,
    // the default file included.
    if (!setting.replica.empty() && (!setting.postgres || !replicaIsPostgres))
    {
        error = "a read replica needs PostgreSQL for both the database and the replica";
        return false;
    }
    return true;
}

std::string describeDatabase(const DatabaseSetting& setting)
{
    if (!setting.postgres)
        return logSafe(setting.target);
    std::string text = PostgresStorage::describe(setting.target);
    if (!setting.replica.empty())
        text += " (leaderboards from " + PostgresStorage::describe(setting.replica) + ")";
    return logSafe(text);
}

std::unique_ptr<Storage> openDatabase(
    const DatabaseSetting& setting, LogSink log, std::string& error, int connections, bool existingOnly)
{
    if (setting.postgres)
    {
        auto storage = std::make_unique<PostgresStorage>(std::move(log));
        if (existingOnly)
            storage->openExistingOnly();
        if (!storage->open(setting.target, setting.replica, error, connections))
            return nullptr;
        return storage;
    }
    auto storage = std::make_unique<SqliteStorage>(std::move(log));
    if (existingOnly)
        storage->openExistingOnly();
    // The replica and `connections` play no part here: chooseDatabase accepts a replica only with
    // PostgreSQL.
    if (!storage->open(setting.target, error))
        return nullptr;
    return storage;
}
} // namespace quizserver
