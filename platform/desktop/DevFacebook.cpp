/*
 * Plays a Facebook session locally: the members hold the login, a file carries it across runs, and
 * a queue carries the answers back. init() restores the session through load(), and login(),
 * logout() and requestPublishPermissions() change the members first and then write all of them
 * with save(). Requests do their work, including file writes, before they return; only the
 * listener's callback is put off, through post(), until poll() runs. The getters and api() check
 * the login flag themselves, so a logged-out session shows no token, permissions or friends.
 */
#include "platform/desktop/DevFacebook.h"

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/base/Text.h"
#include "engine/services/Files.h"
#include "engine/services/Json.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* kStateFile = "dev_facebook.json";
constexpr const char* kSharesFile = "shares.jsonl";

std::string withSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// Returns two lower-case digits per byte. sodium_bin2hex also writes a terminating NUL, so 16
// bytes need a buffer of 33 characters, and dropping the last one leaves 32.
std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

template <typename Writer> void writeString(Writer& writer, const char* key, const std::string& value)
{
    writer.Key(key);
    // The length is passed explicitly so that a value with an embedded NUL is written whole rather
    // than cut at it.
    writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// Keeps first-seen order, so asking for a permission again neither repeats nor moves it.
void addUnique(std::vector<std::string>& list, const std::string& item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}
} // namespace

DevFacebook::DevFacebook(Profile profile, std::string writableDir)
    : m_profile(std::move(profile))
    , m_dir(withSlash(std::move(writableDir)))
{
}

std::string DevFacebook::statePath() const
{
    return m_dir + kStateFile;
}
std::string DevFacebook::sharesPath() const
{
    return m_dir + kSharesFile;
}

// The one source for both getFriends() and the "me/friends" request, so the two cannot disagree.
std::vector<FacebookUser> DevFacebook::developmentFriends()
{
    return {{"dev-1002", "Sam"}, {"dev-1003", "Priya"}, {"dev-1004", "Tomás"}};
}

void DevFacebook::init()
{
    if (sodium_init() < 0)
        engine::log("Development Facebook: libsodium failed to start; logins will not get a token");
    load();
    engine::log("Development Facebook as %s (%s), %s",
                engine::printable(m_profile.firstName).c_str(),
                engine::printable(m_profile.userId).c_str(),
                m_loggedIn ? "logged in" : "logged out");
}

void DevFacebook::load()
{
    // Reset first, so that each early return below leaves a logged-out session with no leftovers.
    m_loggedIn = false;
    m_token.clear();
    m_permissions.clear();
    const std::string path = statePath();
    const auto text = engine::readWholeFile(path);
    // No file is the normal first launch and passes silently. A path that exists but gave no text,
    // such as a directory, goes on to be treated as damaged.
    if (!text && !engine::pathExists(path))
        return;
    rapidjson::Document doc;
    std::string problem;
    // An empty `problem` means the record is usable, so a failed parse counts as damage through
    // the reason parseJson leaves there. The shape test runs only after a successful parse, and it
    // guarantees the member types that the reads further down take for granted.
    if (!text)
        problem = "not a readable file";
    else if (engine::parseJson(*text, doc, &problem) &&
             !(doc.IsObject() && doc.HasMember("user_id") && doc["user_id"].IsString() &&
               doc.HasMember("logged_in") && doc["logged_in"].IsBool() && doc.HasMember("token") &&
               doc["token"].IsString() && doc.HasMember("permissions") && doc["permissions"].IsArray()))
        problem = "not a session record";
    if (!problem.empty())
    {
        // Kept for a look, and out of the way: every later save would fail on a directory, and a
        // file that crashes or confuses the reader would do so at every launch.
        const std::optional<std::string> aside = engine::moveAside(path);
        engine::log("Development Facebook: %s is damaged (%s); %s%s; starting logged out",
                    kStateFile,
                    problem.c_str(),
                    aside ? "moved it to " : "could not move it aside: ",
                    aside ? aside->c_str() : std::strerror(errno));
        return;
    }
    // The file holds the session's token; one written by an older version may be open to others.
    struct stat info
    {
    };
    // The mask picks out the group and other bits: 0644 & 077 is 044, so the mode is tightened,
    // while 0600 gives 0 and is left alone. The log line appears only if chmod succeeded.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0 &&
        ::chmod(path.c_str(), engine::kPrivateFileMode) == 0)
        engine::log("Development Facebook: %s was readable by other users; made it private", kStateFile);
    // The file itself stays untouched here; the next save() replaces it with this profile's
    // session.
    if (m_profile.userId != doc["user_id"].GetString())
        return; // another profile's session
    m_loggedIn = doc["logged_in"].GetBool();
    m_token = doc["token"].GetString();
    for (const auto& permission : doc["permissions"].GetArray())
        if (permission.IsString())
            m_permissions.emplace_back(permission.GetString());
    // Being logged in implies having a token, so a record that claims a login without one is taken
    // as logged out.
    if (m_token.empty())
        m_loggedIn = false;
}

void DevFacebook::save() const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writeString(writer, "user_id", m_profile.userId);
    writer.Key("logged_in");
    writer.Bool(m_loggedIn);
    writeString(writer, "token", m_token);
    writer.Key("permissions");
    writer.StartArray();
    for (const std::string& permission : m_permissions)
        writer.String(permission.c_str(), static_cast<rapidjson::SizeType>(permission.size()));
    writer.EndArray();
    writer.EndObject();
    if (!engine::writeFileAtomically(statePath(), std::string(buffer.GetString(), buffer.GetSize()) + "\n"))
        engine::log("Development Facebook: could not save %s; the login lasts until the game quits",
                    kStateFile);
}

// Takes the listener as a parameter instead of capturing it, because the one registered now may be
// gone by the time poll() runs.
void DevFacebook::post(std::function<void(FacebookListener&)> callback)
{
    m_pending.push_back(std::move(callback));
}

void DevFacebook::poll()
{
    if (m_pending.empty())
        return;
    // The queue is emptied before delivery because a callback may call back into this object and
    // post() again, which would otherwise grow the vector being iterated.
    auto due = std::move(m_pending);
    m_pending.clear();
    for (auto& callback : due)
        if (FacebookListener* listener = getListener())
            callback(*listener);
}

void DevFacebook::login(const std::vector<std::string>& readPermissions)
{
    // Logging in again keeps the current token and only adds permissions. With the default profile
    // a new token is "dev.dev-1001." plus 32 digits, 45 characters in all.
    if (!m_loggedIn)
    {
        m_token = "dev." + m_profile.userId + "." + randomHex(16);
        m_loggedIn = true;
    }
    for (const std::string& permission : readPermissions)
        addUnique(m_permissions, permission);
    save();
    post([](FacebookListener& listener) { listener.onLogin(true, "development login"); });
}

// Queues no callback, and leaves those already waiting in place to be delivered.
void DevFacebook::logout()
{
    m_loggedIn = false;
    m_token.clear();
    m_permissions.clear();
    save();
}

std::vector<std::string> DevFacebook::getPermissionList() const
{
    return m_loggedIn ? m_permissions : std::vector<std::string>();
}

void DevFacebook::requestPublishPermissions(const std::vector<std::string>& permissions)
{
    // Facebook's own dialog logs a player in before it asks for a permission; refusing instead left
    // a logged-out player's PUBLISH SCORE dead without a word.
    if (!m_loggedIn)
    {
        m_token = "dev." + m_profile.userId + "." + randomHex(16);
        m_loggedIn = true;
        engine::log("Development Facebook: %s logged in to grant %s",
                    m_profile.firstName.c_str(),
                    permissions.empty() ? "nothing" : permissions.front().c_str());
    }
    // Every permission asked for is granted and joins those from login() in the same list.
    for (const std::string& permission : permissions)
        addUnique(m_permissions, permission);
    save();
    post([](FacebookListener& listener) { listener.onPermission(true, "granted"); });
}

void DevFacebook::api(const std::string& path, const std::string& method, const std::string& tag)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    // Path and method must match exactly. A POST to "me" yields {"error":{"message":"unsupported
    // request POST me"}}, and when logged out any request gets "not logged in" instead.
    const bool me = path == "me" && method == "GET";
    const bool friends = path == "me/friends" && method == "GET";
    if (!m_loggedIn || (!me && !friends))
    {
        writer.Key("error");
        writer.StartObject();
        writeString(
            writer, "message", m_loggedIn ? "unsupported request " + method + " " + path : "not logged in");
        writer.EndObject();
    }
    else if (me)
    {
        writeString(writer, "id", m_profile.userId);
        writeString(writer, "first_name", m_profile.firstName);
    }
    else
    {
        writer.Key("data");
        writer.StartArray();
        for (const FacebookUser& user : developmentFriends())
        {
            writer.StartObject();
            writeString(writer, "id", user.userId);
            writeString(writer, "first_name", user.firstName);
            writer.EndObject();
        }
        writer.EndArray();
    }
    writer.EndObject();
    std::string json(buffer.GetString(), buffer.GetSize());
    // The answer is settled at the time of the call, so a logout before the next poll() does not
    // alter it.
    const bool answersMe = m_loggedIn && me;
    const FacebookUser user{m_profile.userId, m_profile.firstName};
    // Everything is captured by copy because the lambda runs after this call and its arguments
    // have ended. The listener gets the raw JSON first, then the parsed user.
    post(
        [tag, json, answersMe, user](FacebookListener& listener)
        {
            listener.onAPI(tag, json);
            if (answersMe)
                listener.onGetUserInfo(user);
        });
}

std::vector<FacebookUser> DevFacebook::getFriends() const
{
    return m_loggedIn ? developmentFriends() : std::vector<FacebookUser>();
}

// Returns false with the reason in `error`; on success `error` is left as it was.
bool DevFacebook::appendShare(const FacebookShareInfo& info, std::string& error) const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("time");
    writer.Int64(static_cast<std::int64_t>(engine::Clock::current().now()));
    writeString(writer, "user_id", m_profile.userId);
    writeString(writer, "type", info.type);
    writeString(writer, "link", info.link);
    writeString(writer, "title", info.title);
    writeString(writer, "text", info.text);
    writeString(writer, "image", info.imageUrl);
    writer.EndObject();
    // The writer escapes line breaks inside strings, so a multi-line share text still takes up
    // exactly one line of the file.
    const std::string line = std::string(buffer.GetString(), buffer.GetSize()) + "\n";

    // One write of a whole line with O_APPEND: a crash leaves the earlier posts intact.
    const int fd =
        ::open(sharesPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, engine::kPrivateFileMode);
    if (fd < 0)
    {
        error = std::string("could not open shares.jsonl: ") + std::strerror(errno);
        return false;
    }
    const ssize_t written = ::write(fd, line.data(), line.size());
    // Saved at once, because the calls that follow may overwrite errno before the message is
    // built.
    const int writeErrno = errno;
    // Success needs the full line written and flushed to disk; a short write counts as failure and
    // skips the fsync.
    const bool synced = written == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
    {
        error = std::string("could not write shares.jsonl: ") +
                std::strerror(written < 0 ? writeErrno : (errno ? errno : ENOSPC));
        return false;
    }
    return true;
}

// Each path queues exactly one callback, success or failure, so a caller waiting for the outcome
// always has one pending.
void DevFacebook::share(const FacebookShareInfo& info)
{
    if (!m_loggedIn)
    {
        post([](FacebookListener& listener) { listener.onSharedFailed("not logged in"); });
        return;
    }
    std::string error;
    if (!appendShare(info, error))
    {
        engine::log("Development Facebook: %s", error.c_str());
        post([error](FacebookListener& listener) { listener.onSharedFailed(error); });
        return;
    }
    post([](FacebookListener& listener) { listener.onSharedSuccess("posted to shares.jsonl"); });
}
