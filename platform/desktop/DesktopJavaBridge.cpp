/*
 * Answers the game's static Java calls on the desktop, choosing the answer by class, method and
 * signature; a call that matches nothing is logged and refused. One call yields the device id,
 * taken from a file, from the settings or newly made, and then kept in memory for the run. The
 * other two schedule and cancel notifications, which are recorded in a JSON file and logged rather
 * than shown. Each change takes the whole list, edits it and stores it again. Between beginBatch
 * and the matching endBatch the list lives in memory, so many changes cost one write.
 */
#include "platform/desktop/DesktopJavaBridge.h"

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/base/Text.h"
#include "engine/services/Files.h"
#include "engine/services/Json.h"
#include "game/app/JavaNames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sodium.h>

namespace
{
constexpr const char* kDeviceIdFile = "device_id";
constexpr const char* kNotificationsFile = "notifications.json";

// All three parts must match exactly, because Java methods can share a name and differ only in
// signature.
bool is(const std::string& className,
        const std::string& methodName,
        const std::string& signature,
        const char* wantedClass,
        const char* wantedMethod,
        const char* wantedSignature)
{
    return className == wantedClass && methodName == wantedMethod && signature == wantedSignature;
}

// The id `text` holds in the form this bridge writes (8-4-4-4-12 lowercase hex digits), without
// the blanks and NULs an editor or a torn write can leave at its ends; "" when it holds none.
std::string normalisedId(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // isspace does not count NUL as a space, so NUL is tested apart. The cast matters because
    // isspace is undefined for a negative char.
    const auto blank = [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    std::string id = text.substr(begin, end - begin);
    // 32 hex digits and 4 dashes make 36. The version and variant digits are not checked, so an id
    // of another UUID version is accepted too.
    if (id.size() != 36)
        return {};
    for (std::size_t i = 0; i < id.size(); ++i)
    {
        // The groups before the dashes are 8, 4, 4 and 4 long, which puts the dashes at 8, 8+1+4 =
        // 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i])))
            return {};
        id[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[i])));
    }
    return id;
}

// A random (version 4, RFC 4122 variant) UUID from libsodium's generator.
std::string randomUuid()
{
    // sodium_init returns 1 when it has already run, so only a negative result is a failure and
    // calling it again does no harm.
    if (sodium_init() < 0)
        engine::log("libsodium failed to initialise; using its fallback generator");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof(bytes));
    // The high half becomes the version digit and the low half stays random: 0xab turns into 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10, so this byte's first digit is 8, 9, a or b: 0xff turns into
    // 0xbf.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string uuid;
    for (int i = 0; i < 16; ++i)
    {
        // Counted in bytes, two digits each: the dash before byte 4 lands at character 8, the next
        // at 13, where normalisedId looks for them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uuid += '-';
        uuid += hex[bytes[i] >> 4];
        uuid += hex[bytes[i] & 0x0f];
    }
    return uuid;
}

// Keeps a file we cannot use for a look instead of overwriting it, and logs where it went.
void setAside(const std::string& path, const char* what, const char* outcome)
{
    // `outcome` finishes the sentence in both log lines, so the caller must have settled what
    // happens next before calling.
    if (const std::optional<std::string> aside = engine::moveAside(path))
        engine::log("%s %s is damaged; moved it to %s and %s", what, path.c_str(), aside->c_str(), outcome);
    else
        engine::log("%s %s is damaged and could not be moved aside: %s; %s",
                    what,
                    path.c_str(),
                    std::strerror(errno),
                    outcome);
}
} // namespace

DesktopJavaBridge::DesktopJavaBridge(std::string writableDir, std::string rememberedDeviceId)
    : m_dir(std::move(writableDir))
    , m_rememberedDeviceId(std::move(rememberedDeviceId))
{
    // The paths are made by plain concatenation, so the slash is needed. An empty directory stays
    // empty; adding a slash would point the files at the root.
    if (!m_dir.empty() && m_dir.back() != '/')
        m_dir += '/';
}

std::string DesktopJavaBridge::deviceIdPath() const
{
    return m_dir + kDeviceIdFile;
}
std::string DesktopJavaBridge::notificationsPath() const
{
    return m_dir + kNotificationsFile;
}

// Looks in memory first, then in the file, then in the settings, and makes a random id only when
// none of them holds one. A valid file wins over a different id in the settings.
std::string DesktopJavaBridge::deviceId()
{
    if (!m_deviceId.empty())
        return m_deviceId;
    const std::string path = deviceIdPath();
    // The player's row is keyed by the id in the settings; an id that differs from it only in case
    // or in what surrounds it is the same device and must not start a new player.
    const std::string remembered = normalisedId(m_rememberedDeviceId);
    const std::optional<std::string> stored = engine::readWholeFile(path);
    // When both name the same device, the spelling from the settings is returned: with "AB..."
    // there and "ab..." in the file the answer is "AB...". The file is left as it is.
    if (const std::string id = stored ? normalisedId(*stored) : std::string(); !id.empty())
        return m_deviceId = id == remembered ? m_rememberedDeviceId : id;
    // A file under the name that does not hold an id, or cannot be read at all (a directory, no
    // permission), is kept aside: the new id must not overwrite what may be the old one, and must
    // find a free name to be kept for the next run.
    const char* outcome = remembered.empty() ? "made a new id" : "kept the id of the settings";
    if (stored || engine::pathExists(path))
        setAside(path, "Device id file", outcome);
    // The settings' id is kept exactly as it was spelled, not in its normalised form, since the
    // player's row is keyed by that text.
    m_deviceId = remembered.empty() ? randomUuid() : m_rememberedDeviceId;
    // On failure the id still serves this run; the next run makes another.
    if (!engine::writeFileAtomically(path, m_deviceId + "\n"))
        engine::log("Device id not saved; it lasts for this run only");
    return m_deviceId;
}

// A batch still open when the bridge goes away is written here, so its changes are not lost.
DesktopJavaBridge::~DesktopJavaBridge()
{
    if (m_batchDepth > 0 && m_batchChanged && m_batch)
        saveNotifications(*m_batch);
}

void DesktopJavaBridge::beginBatch()
{
    // Only counts. The file is read at the first schedule or cancel inside the batch.
    ++m_batchDepth;
}

void DesktopJavaBridge::endBatch()
{
    // An endBatch without a beginBatch is ignored, so the depth cannot fall below zero. After two
    // begins, the first end goes from 2 to 1 and returns; the second reaches 0 and writes.
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    if (m_batchChanged && m_batch)
        saveNotifications(*m_batch);
    // Without this reset scheduledNotifications would go on answering from the old copy instead of
    // the file.
    m_batch.reset();
    m_batchChanged = false;
}

void DesktopJavaBridge::storeNotifications(std::vector<Notification> notifications)
{
    if (m_batchDepth == 0)
    {
        saveNotifications(notifications);
        return;
    }
    m_batch = std::move(notifications);
    m_batchChanged = true;
}

// During a batch the answer can be ahead of the file, as it includes changes not yet written.
std::vector<DesktopJavaBridge::Notification> DesktopJavaBridge::scheduledNotifications() const
{
    if (m_batch)
        return *m_batch;
    return readNotifications();
}

// Although const, this can move an unusable file aside. The caller then gets an empty list, the
// same as when there is no file.
std::vector<DesktopJavaBridge::Notification> DesktopJavaBridge::readNotifications() const
{
    std::vector<Notification> notifications;
    const std::string path = notificationsPath();
    const std::optional<std::string> text = engine::readWholeFile(path);
    if (!text)
    {
        if (engine::pathExists(path))
            setAside(path, "Notifications file", "started afresh");
        return notifications;
    }
    rapidjson::Document document;
    // The order of the tests matters: rapidjson allows HasMember only on an object, and operator[]
    // needs the member to exist.
    if (!engine::parseJson(*text, document) || !document.IsObject() || !document.HasMember("notifications") ||
        !document["notifications"].IsArray())
    {
        setAside(path, "Notifications file", "started afresh");
        return notifications;
    }
    for (const rapidjson::Value& entry : document["notifications"].GetArray())
    {
        // A bad entry costs only itself. It is missing from the returned list, so the next save
        // drops it from the file.
        if (!entry.IsObject() || !entry.HasMember("tag") || !entry["tag"].IsInt() ||
            !entry.HasMember("message") || !entry["message"].IsString() || !entry.HasMember("due") ||
            !entry["due"].IsInt64())
        {
            engine::log("Notifications file %s: skipping a malformed entry", path.c_str());
            continue;
        }
        notifications.push_back(
            Notification{entry["tag"].GetInt(),
                         std::string(entry["message"].GetString(), entry["message"].GetStringLength()),
                         static_cast<std::time_t>(entry["due"].GetInt64())});
    }
    return notifications;
}

std::string DesktopJavaBridge::describe(const std::vector<Notification>& notifications, std::time_t now)
{
    if (notifications.empty())
        return "No notifications scheduled.\n";
    std::string text;
    for (const Notification& n : notifications)
    {
        std::tm utc{};
        char when[32] = "?";
        // gmtime_r fails when the year does not fit, and `when` then stays "?".
        if (gmtime_r(&n.due, &utc))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
        const long long away = static_cast<long long>(n.due) - static_cast<long long>(now);
        const long long seconds = away < 0 ? -away : away;
        std::string span;
        // Units start at the largest one reached, and the smaller ones follow even when zero:
        // 90000 seconds gives "1d 1h 0m 0s", 59 gives "59s".
        if (seconds >= 86400)
            span += std::to_string(seconds / 86400) + "d ";
        if (seconds >= 3600)
            span += std::to_string(seconds % 86400 / 3600) + "h ";
        if (seconds >= 60)
            span += std::to_string(seconds % 3600 / 60) + "m ";
        span += std::to_string(seconds % 60) + "s";
        text += std::string(when) + "  " + (away < 0 ? span + " ago" : "in " + span) + "  tag " +
                std::to_string(n.tag) + "  " + n.message + "\n";
    }
    return text;
}

// Replaces the whole file, so an entry left out of the list is gone. The keys and number types
// must stay in step with the checks in readNotifications.
void DesktopJavaBridge::saveNotifications(const std::vector<Notification>& notifications) const
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("notifications");
    writer.StartArray();
    for (const Notification& notification : notifications)
    {
        writer.StartObject();
        writer.Key("tag");
        writer.Int(notification.tag);
        writer.Key("message");
        // Passing the length keeps a message with a NUL inside whole; readNotifications takes the
        // length back in the same way.
        writer.String(notification.message.data(),
                      static_cast<rapidjson::SizeType>(notification.message.size()));
        writer.Key("due");
        writer.Int64(static_cast<std::int64_t>(notification.due));
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    static_cast<void>(engine::writeFileAtomically(notificationsPath(),
                                                  std::string(buffer.GetString(), buffer.GetSize()) + "\n"));
}

std::optional<std::string> DesktopJavaBridge::callStaticStringMethod(const std::string& className,
                                                                     const std::string& methodName,
                                                                     const std::string& signature)
{
    using namespace java;
    if (!is(className, methodName, signature, kAppActivityClass, kFindDeviceId, kFindDeviceIdSignature))
    {
        engine::logMissingJavaMethod(className, methodName, signature);
        return std::nullopt;
    }
    return deviceId();
}

bool DesktopJavaBridge::callStaticVoidMethod(const std::string& className,
                                             const std::string& methodName,
                                             const std::string& signature,
                                             const std::string& text,
                                             int first,
                                             int second)
{
    using namespace java;
    if (!is(className,
            methodName,
            signature,
            kAppActivityClass,
            kShowLocalNotification,
            kShowLocalNotificationSignature))
    {
        engine::logMissingJavaMethod(className, methodName, signature);
        return false;
    }
    // `first` is a delay in seconds counted from now, not a repeat period.
    const int interval = first;
    const int tag = second;
    if (m_batchDepth > 0 && !m_batch)
        m_batch = readNotifications();
    std::vector<Notification> notifications = scheduledNotifications();
    // Like an alarm keyed by its tag, scheduling a tag again moves the one notification.
    notifications.erase(std::remove_if(notifications.begin(),
                                       notifications.end(),
                                       [tag](const Notification& n) { return n.tag == tag; }),
                        notifications.end());
    // Uses the engine's current clock, so under a manual clock the due time follows game time:
    // 1000 now and an interval of 60 give 1060.
    const std::time_t due = engine::Clock::current().now() + interval;
    notifications.push_back(Notification{tag, text, due});
    storeNotifications(std::move(notifications));
    engine::log(
        "Local notification scheduled in %d s (tag %d): %s", interval, tag, engine::printable(text).c_str());
    return true;
}

bool DesktopJavaBridge::callStaticVoidMethod(const std::string& className,
                                             const std::string& methodName,
                                             const std::string& signature,
                                             int value)
{
    using namespace java;
    if (!is(className,
            methodName,
            signature,
            kNotificationCancellerClass,
            kCancelLocalNotification,
            kCancelLocalNotificationSignature))
    {
        engine::logMissingJavaMethod(className, methodName, signature);
        return false;
    }
    // Loads the file once per batch. Even a cancel that finds nothing leaves the copy in place for
    // the calls after it.
    if (m_batchDepth > 0 && !m_batch)
        m_batch = readNotifications();
    std::vector<Notification> notifications = scheduledNotifications();
    const auto before = notifications.size();
    notifications.erase(std::remove_if(notifications.begin(),
                                       notifications.end(),
                                       [value](const Notification& n) { return n.tag == value; }),
                        notifications.end());
    // An unknown tag causes no write and does not mark the batch as changed.
    if (notifications.size() != before)
    {
        storeNotifications(std::move(notifications));
        engine::log("Local notification cancelled (tag %d)", value);
    }
    // True means the call was recognised, whether or not a notification had that tag.
    return true;
}
