/*
 * Finds the program's files and reads, writes and renames them on a POSIX system. The class part
 * settles two roots, from the environment or from the host, and turns asset names into paths
 * through one lookup, resolve(), which the loading and existence calls share. Successful lookups
 * are cached, so whatever changes the roots or folders they depend on must clear that cache. The
 * free functions below work on plain paths and keep no state; most report failure by return value
 * and leave the wording to the caller. Writes go to a temporary file that is renamed into place.
 */
#include "engine/services/Files.h"

#include "engine/base/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace engine
{
namespace
{
std::string withTrailingSlash(std::string dir)
{
    // An empty string stays empty: turning it into "/" would make an unset assets root mean the
    // root of the file system.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    // Unset and set-but-empty variables both come back as "", so the callers need only one test.
    return value ? std::string(value) : std::string();
}

std::string variable(const std::string& name)
{
    return name.empty() ? std::string() : environment(name.c_str());
}

std::string defaultWritablePath(const FileRoots& roots)
{
    // The first usable source wins. With no variable set for the first two and HOME=/home/u,
    // dataFolder "demo" gives "/home/u/.local/share/demo/".
    const std::string fromEnv = variable(roots.dataDirVariable);
    if (!fromEnv.empty())
        return withTrailingSlash(fromEnv);
    const std::string folder = roots.dataFolder.empty() ? std::string("app") : roots.dataFolder;
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    const std::string xdg = environment("XDG_DATA_HOME");
    if (isAbsolute(xdg))
        return withTrailingSlash(xdg) + folder + "/";
    const std::string home = environment("HOME");
    if (!home.empty())
        return withTrailingSlash(home) + ".local/share/" + folder + "/";
    return "./" + folder + "-data/";
}

std::string directoryOf(const std::string& path)
{
    // "a.db" gives ".", "/a.db" gives "/" and "/s/a.db" gives "/s", so the result can be passed to
    // opendir() or open() as it is.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Files::Files(const FileRoots& roots)
    : m_writablePath(defaultWritablePath(roots))
    , m_assetsRoot(withTrailingSlash(variable(roots.assetsVariable)))
{
}

Files::Files(const std::string& writableDir, const std::string& assetsRoot)
    : m_writablePath(withTrailingSlash(writableDir))
    , m_assetsRoot(withTrailingSlash(assetsRoot))
{
    // Called for its side effect of creating the directory now; a failure is logged and
    // construction still completes.
    static_cast<void>(getWritablePath());
}

bool Files::ensureWritableDir() const
{
    // Set before the attempt, so a failed creation is not retried and logged again by each
    // getWritablePath() call.
    m_writableEnsured = true;
    // Other users of the machine have no business with the player's progress and sessions.
    if (createDirectories(m_writablePath, kPrivateDirectoryMode))
        return true;
    log("Cannot create the writable directory %s: %s", m_writablePath.c_str(), std::strerror(errno));
    return false;
}

std::string Files::getWritablePath() const
{
    if (!m_writableEnsured)
        static_cast<void>(ensureWritableDir());
    return m_writablePath;
}

bool Files::setWritablePath(const std::string& dir)
{
    // An empty `dir` becomes the working directory, because createDirectories() refuses an empty
    // path.
    m_writablePath = withTrailingSlash(dir.empty() ? std::string("./") : dir);
    // Calls the creation directly: the flag may already be true for the previous path, and
    // getWritablePath() would then skip the new one.
    return ensureWritableDir();
}

void Files::setAssetsRoot(const std::string& dir)
{
    m_assetsRoot = withTrailingSlash(dir);
    // The cached paths were built from the old root and would keep pointing there.
    m_resolved.clear();
}

void Files::setSearchPaths(std::vector<std::string> paths)
{
    m_searchPaths = std::move(paths);
    m_resolved.clear();
}

std::string Files::resolve(const std::string& name) const
{
    if (name.empty())
        return {};
    if (isAbsolute(name))
        return isRegularFile(name) ? name : std::string();
    // A cached path is returned without another look at the disk, so a file deleted since is still
    // reported until a setter clears the cache.
    const auto known = m_resolved.find(name);
    if (known != m_resolved.end())
        return known->second;
    for (const std::string& entry : m_searchPaths)
    {
        // With the assets root "/g/", the entry "sd" and the name "a.png" give "/g/sd/a.png"; an
        // absolute entry "/x" gives "/x/a.png".
        const std::string base = withTrailingSlash(isAbsolute(entry) ? entry : m_assetsRoot + entry);
        const std::string candidate = base + name;
        if (isRegularFile(candidate))
            return m_resolved[name] = candidate;
    }
    const std::string candidate = m_assetsRoot + name;
    if (isRegularFile(candidate))
        return m_resolved[name] = candidate;
    return {};
}

std::string Files::fullPathForFilename(const std::string& name) const
{
    std::string path = resolve(name);
    if (path.empty())
        log("Asset not found: %s", name.c_str());
    return path;
}

std::vector<unsigned char> Files::getDataFromFile(const std::string& name) const
{
    const std::string path = fullPathForFilename(name);
    if (path.empty())
        return {};
    const std::optional<std::string> contents = readWholeFile(path);
    // An existing but empty file has contents of length zero, so it passes this test and returns
    // an empty vector without a log line.
    if (!contents)
    {
        log("Cannot read asset %s: %s", name.c_str(), std::strerror(errno));
        return {};
    }
    return std::vector<unsigned char>(contents->begin(), contents->end());
}

std::string Files::getStringFromFile(const std::string& name) const
{
    const std::vector<unsigned char> data = getDataFromFile(name);
    return std::string(data.begin(), data.end());
}

bool Files::isFileExist(const std::string& path) const
{
    return !resolve(path).empty();
}

// ---- helpers ----

std::string temporaryPrefixFor(const std::string& path)
{
    return path + ".tmp.";
}

void removeStaleTemporaries(const std::string& path)
{
    // readdir() reports bare names, so only the last component is compared: for "/s/a.db" the
    // directory "/s" is searched for names starting with "a.db.tmp.".
    const std::string prefix = fileNameOf(temporaryPrefixFor(path));
    const std::string dir = directoryOf(path);
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlink((dir + "/" + entry->d_name).c_str());
    ::closedir(listing);
}

namespace
{
// rename() that fails with EEXIST instead of replacing what is under `to`.
bool renameWithoutReplacing(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step, so a file that appears under `to` after the
    // caller's check is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
        // A file system without the flag: the caller has just seen that `to` is free.
#endif
    return ::rename(from.c_str(), to.c_str()) == 0;
}
} // namespace

std::optional<std::string> moveAside(const std::string& path)
{
    for (int n = 0; n < 10000; ++n)
    {
        const std::string aside = path + ".corrupt" + (n == 0 ? std::string() : "." + std::to_string(n));
        if (pathExists(aside))
            continue;
        if (renameWithoutReplacing(path, aside))
            return aside;
        // EEXIST means the name was taken between the check and the rename, so the next number is
        // tried; another error would recur with each name.
        if (errno != EEXIST)
            return std::nullopt;
    }
    // Reached when all 10000 names are taken; errno is set by hand since the last pathExists()
    // call succeeded and left nothing useful there.
    errno = EEXIST;
    return std::nullopt;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, FileAccess access)
{
    // mkostemp() replaces the six X characters in this string, which then holds the real name. The
    // file sits beside `path` because rename() cannot cross file systems.
    std::string temporary = temporaryPrefixFor(path) + "XXXXXX";
    const std::string name = fileNameOf(path);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        log("Cannot write %s: %s", name.c_str(), std::strerror(errno));
        return false;
    }
    // The chain stops at the first failure. fchmod() sets the exact mode regardless of the umask,
    // and fsync() comes before the rename so that the new name never points at data still
    // unwritten.
    bool ok = ::fchmod(fd, static_cast<mode_t>(access)) == 0 && writeAll(fd, data, size) && ::fsync(fd) == 0;
    // close() and unlink() may change errno, so the value of the first failing step is kept for
    // the log line.
    int savedErrno = errno;
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ok = false;
        savedErrno = errno;
    }
    if (!ok)
    {
        ::unlink(temporary.c_str());
        log("Cannot write %s: %s", name.c_str(), std::strerror(savedErrno));
        return false;
    }
    // The rename is durable only once the directory entry is on disk.
    const int dirFd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the directory is best effort: the new file is already in place, so a failure here
    // does not turn the result into false.
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& contents, FileAccess access)
{
    return writeFileAtomically(path, contents.data(), contents.size(), access);
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    // For an empty file this insertion sets failbit on `buffer` and not on `in`, so the result is
    // an empty string rather than nullopt.
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buffer.str();
}

bool createDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    if (isDirectory(path))
        return true;
    std::string partial;
    std::size_t start = 0;
    // Walks the prefixes that end at each slash. "/a/b" yields "", which is skipped, then "/a" and
    // "/a/b"; with a trailing slash the last round sees "/a/b/", which already exists.
    while (start <= path.size())
    {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && !isDirectory(partial))
        {
            // EEXIST is accepted because another process may have just made the directory. If a
            // plain file holds the name, the final isDirectory() test returns false.
            if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
                return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return isDirectory(path);
}

bool isRegularFile(const std::string& path)
{
    struct stat info
    {
    };
    // stat() follows symbolic links, so a link to a regular file counts, while pathExists() looks
    // at the link itself.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool pathExists(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0)
    {
        // write() may take fewer bytes than asked: if 10 are requested and 4 written, the next
        // round starts 4 bytes on with 6 left.
        const ssize_t written = ::write(fd, next, size);
        if (written < 0)
        {
            // A signal arrived before anything was written, so the same bytes are tried again;
            // other errors leave errno for the caller.
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace engine
