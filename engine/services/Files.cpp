#include "engine/services/Files.h"

#include "engine/base/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    return value ? std::string(value) : std::string();
}

std::string defaultWritablePath()
{
    const std::string fromEnv = environment("TARNCUP_DATA_DIR");
    if (!fromEnv.empty())
        return withTrailingSlash(fromEnv);
    // The XDG base directory rules ignore a relative XDG_DATA_HOME.
    const std::string xdg = environment("XDG_DATA_HOME");
    if (isAbsolute(xdg))
        return withTrailingSlash(xdg) + "tarncup/";
    const std::string home = environment("HOME");
    if (!home.empty())
        return withTrailingSlash(home) + ".local/share/tarncup/";
    return "./tarncup-data/";
}

std::string directoryOf(const std::string& path)
{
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

Files::Files()
    : m_writablePath(defaultWritablePath())
    , m_assetsRoot(withTrailingSlash(environment("TARNCUP_ASSETS")))
{
}

Files::Files(const std::string& writableDir, const std::string& assetsRoot)
    : m_writablePath(withTrailingSlash(writableDir))
    , m_assetsRoot(withTrailingSlash(assetsRoot))
{
    static_cast<void>(getWritablePath());
}

bool Files::ensureWritableDir() const
{
    m_writableEnsured = true;
    if (createDirectories(m_writablePath))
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
    m_writablePath = withTrailingSlash(dir.empty() ? std::string("./") : dir);
    return ensureWritableDir();
}

void Files::setAssetsRoot(const std::string& dir)
{
    m_assetsRoot = withTrailingSlash(dir);
}

void Files::setSearchPaths(std::vector<std::string> paths)
{
    m_searchPaths = std::move(paths);
}

std::string Files::resolve(const std::string& name) const
{
    if (name.empty())
        return {};
    if (isAbsolute(name))
        return isRegularFile(name) ? name : std::string();
    for (const std::string& entry : m_searchPaths)
    {
        const std::string base = withTrailingSlash(isAbsolute(entry) ? entry : m_assetsRoot + entry);
        const std::string candidate = base + name;
        if (isRegularFile(candidate))
            return candidate;
    }
    const std::string candidate = m_assetsRoot + name;
    if (isRegularFile(candidate))
        return candidate;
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

std::string temporaryPathFor(const std::string& path)
{
    return path + ".tmp";
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size)
{
    const std::string temporary = temporaryPathFor(path);
    const std::string name = fileNameOf(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        log("Cannot write %s: %s", name.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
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
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& contents)
{
    return writeFileAtomically(path, contents.data(), contents.size());
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buffer.str();
}

bool createDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    if (isDirectory(path))
        return true;
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && !isDirectory(partial))
        {
            if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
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
        const ssize_t written = ::write(fd, next, size);
        if (written < 0)
        {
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
