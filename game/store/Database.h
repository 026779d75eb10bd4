#pragma once

#include "game/store/Statement.h"

#include <string>

struct sqlite3;

// The game's one SQLite connection. The database ships as the asset "tarncupdb.db"; the first launch
// copies it into the writable directory and from then on the game opens and changes only that copy.
// The schema is the asset's, except that a copy made by an older version gets the columns added
// since when it is opened (see open()); nothing in it is lost or rewritten.
//
// Every operation is static and acts on the process-wide instance, which lives for the whole run.
// Everything runs on the game thread. Failures are logged with the game's fixed texts and show up as
// false, an empty Statement or no rows; nothing is thrown.
class Database final
{
public:
    // The instance, created on first use with no connection.
    static Database& getInstance();

    // Makes sure the writable copy exists (copying the asset when it does not), logs "DB PATH %s" and
    // opens the copy. The copy is checked first (an SQLite header, quick_check, the five tables):
    // one that is damaged is moved to tarncupdb.db.corrupt (or .corrupt.1, ...: an earlier aside
    // copy is never overwritten), the asset is copied again, and one line with the path says so. A
    // copy that only cannot be written is kept; its first failed write tells the player once (see
    // logStatementFailure). Statements wait up to five seconds for another connection's lock.
    // A copy from before questions could be retired gets `questions.retired` (0 for every row it
    // holds); when that cannot be written now it is logged, the game plays every stored question as
    // before, and the next open tries again.
    // False, with "Failed to open database: %s" and no connection, when the open fails.
    static bool open();
    // Whether the open copy has `questions.retired`, so quizzes can leave retired questions out.
    [[nodiscard]] static bool questionsCanRetire();
    // Whether a file at the writable copy's path can be opened for reading and is not an empty file
    // (an empty file holds no database; the next open copies the asset over it).
    [[nodiscard]] static bool exists();
    // Copies the asset to the writable path: into a temporary file in the same directory, flushed,
    // then renamed over the path, so a launch killed mid-copy never leaves a partial database that
    // exists() would accept. False when the asset is missing or empty or the copy could not be
    // written; the path is then untouched.
    static bool writeDb();
    // The open connection, or null before open() or after a failed open. Not owned by the caller.
    [[nodiscard]] static sqlite3* getDatabase();
    // The writable directory followed by fileName.
    [[nodiscard]] static std::string getPath();

    // Runs SQL that returns no rows. False, after logging "error: %s" with SQLite's message, when the
    // SQL cannot be compiled or run (a missing table, no connection).
    static bool execute(const std::string& sql);
    // Compiles one statement from the whole text for the caller to bind and read. An empty Statement,
    // after logging "error: %s", when that fails; reading it then yields no rows.
    [[nodiscard]] static Statement query(const std::string& sql);

    // Test-only: closes the connection so the next test can open a database in a fresh writable
    // directory. The game itself never closes the connection.
    static void closeForTests();

    const std::string fileName = "tarncupdb.db";

private:
    Database() = default;

    ConnectionPtr handle; // null until opened
    bool retiredColumn = false;
};
