#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine
{

// Where the game's files live. Two roots: the writable directory (the player's progress: the
// database copy, the settings, the desktop device id) and the assets root (pictures, fonts, sounds,
// the shipped database). Assets are looked up by relative name through the search paths first
// ("sd", "hd" for a small screen), then in the assets root itself.
//
// Defaults (FileRoots): the writable directory comes from the variable `dataDirVariable`, else
// $XDG_DATA_HOME/<dataFolder>/, else $HOME/.local/share/<dataFolder>/, else ./<dataFolder>-data/; it
// is created on first use. The assets root comes from the variable `assetsVariable`, else it is
// empty until the host sets it (a relative name then resolves against the working directory). Hosts
// apply their command line with the setters.
struct FileRoots
{
    std::string dataFolder;      // the application's folder under the data directory; "" reads "app"
    std::string dataDirVariable; // "" reads no variable
    std::string assetsVariable;  // "" reads no variable
};

class Files
{
public:
    // Reads the environment for the defaults described above; creates nothing yet.
    explicit Files(const FileRoots& roots);
    // Fixed roots, for tests and hosts that already know them; `writableDir` is created if missing.
    Files(const std::string& writableDir, const std::string& assetsRoot);
    virtual ~Files() = default;

    // Always ends with '/'. Creates the directory (and its parents) the first time; a failure is
    // logged and the path is returned anyway, so the caller's own write fails and is reported there.
    [[nodiscard]] std::string getWritablePath() const;
    // Creates `dir` and its parents if missing; false (and a log line) when that fails.
    bool setWritablePath(const std::string& dir);

    // Ends with '/' unless empty.
    [[nodiscard]] std::string getAssetsRoot() const { return m_assetsRoot; }
    void setAssetsRoot(const std::string& dir);

    // Replaces the list. A relative entry is relative to the assets root; order is lookup order.
    void setSearchPaths(std::vector<std::string> paths);
    [[nodiscard]] const std::vector<std::string>& getSearchPaths() const { return m_searchPaths; }

    // The path of an existing regular file: `name` itself when absolute, else the first of
    // <search path>/<name> and then <assets root>/<name> that exists. "" and a log line naming the
    // asset when none does.
    [[nodiscard]] std::string fullPathForFilename(const std::string& name) const;
    // The bytes of the asset (or absolute file) `name`; empty, with a log line, when it is missing or
    // cannot be read.
    [[nodiscard]] std::vector<unsigned char> getDataFromFile(const std::string& name) const;
    [[nodiscard]] std::string getStringFromFile(const std::string& name) const;
    // An absolute path is tested as it is; a relative one is resolved like an asset, without logging.
    [[nodiscard]] bool isFileExist(const std::string& path) const;

private:
    [[nodiscard]] std::string resolve(const std::string& name) const;
    // Creates the writable directory; false, with a log line, when that fails. Tried once per path.
    [[nodiscard]] bool ensureWritableDir() const;

    mutable std::string m_writablePath;
    mutable bool m_writableEnsured = false;
    std::string m_assetsRoot;
    std::vector<std::string> m_searchPaths;
    // Relative names already found, with where: a screen of many buttons asks for the same few
    // pictures hundreds of times, each a file-system lookup per folder. Cleared when the folders
    // change; a name not found is looked for again every time.
    mutable std::map<std::string, std::string> m_resolved;
};

// ---- File helpers for the writable directory (absolute or working-directory-relative paths) ----

// The mode of every file the game writes in the writable directory: the player's progress, settings
// and sessions are nobody else's to read.
constexpr unsigned kPrivateFileMode = 0600;
// Who may read a file writeFileAtomically makes (an enum, so a mode is never taken for a size).
enum class FileAccess : unsigned
{
    OwnerOnly = kPrivateFileMode,
    EveryoneReads = 0644, // a picture or a report made for the player to pass on
};
// The mode of the writable directory when it is created.
constexpr unsigned kPrivateDirectoryMode = 0700;

// Replaces `path` with `size` bytes so that a crash at any point leaves either the old file or the
// new one, never a mix: writes a temporary file of its own (temporaryPrefixFor(path) and a unique
// ending, so two writers of one file never share one), fsyncs it, renames it over `path`, fsyncs
// the directory. The new file has the mode `access` names. On failure the temporary file is
// removed, a line is logged (with the file name and errno text) and false is returned; the old file
// is untouched.
[[nodiscard]] bool writeFileAtomically(const std::string& path,
                                       const void* data,
                                       std::size_t size,
                                       FileAccess access = FileAccess::OwnerOnly);
[[nodiscard]] bool writeFileAtomically(const std::string& path,
                                       const std::string& contents,
                                       FileAccess access = FileAccess::OwnerOnly);

// The whole file, or nullopt when it does not exist or cannot be read (no log line: a missing file
// is often expected; callers log what it means to them).
[[nodiscard]] std::optional<std::string> readWholeFile(const std::string& path);

// Writes all of `size` bytes to the open descriptor, retrying short writes and interrupted calls.
[[nodiscard]] bool writeAll(int fd, const void* data, std::size_t size);

// mkdir -p, making each missing directory with `mode`; true when the directory exists afterwards.
[[nodiscard]] bool createDirectories(const std::string& path, unsigned mode = 0755);
[[nodiscard]] bool isRegularFile(const std::string& path);
// Anything under that name, a dangling symbolic link included.
[[nodiscard]] bool pathExists(const std::string& path);
[[nodiscard]] bool isDirectory(const std::string& path);
// What the names of writeFileAtomically's temporary files for `path` begin with (tests simulate a
// killed writer with it).
[[nodiscard]] std::string temporaryPrefixFor(const std::string& path);
// Removes the temporary files that writers of `path` killed before their rename left behind. Only
// for a caller that knows no other writer of `path` is running (one game per writable directory).
void removeStaleTemporaries(const std::string& path);

// Moves whatever is under `path` (a damaged file, a directory) out of the way, to the first free
// name of <path>.corrupt, <path>.corrupt.1, <path>.corrupt.2, ...: an earlier aside copy is never
// overwritten. The new name, or nullopt with errno set when nothing could be moved.
[[nodiscard]] std::optional<std::string> moveAside(const std::string& path);

} // namespace engine
