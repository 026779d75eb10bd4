#pragma once

#include "engine/services/JavaBridge.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The desktop stand-in for the Java side of the app. It answers the three calls the game makes:
//   findDeviceID            a random UUID (version 4), created on first use and kept in
//                           <writable>/device_id so the player keeps one record across runs;
//   showLocalNotification   recorded in <writable>/notifications.json (tag, message, due time from
//                           engine::Clock) and logged, replacing an earlier one with the same tag;
//   cancelLocalNotification removes the notification with that tag.
// Any other class, method or signature fails the lookup with a log line, as a missing Java method
// would. Both files are written atomically; a damaged or unreadable file is logged, moved aside to
// <file>.corrupt (or .corrupt.1, ... when earlier copies are kept there) and started afresh (the
// remembered id or a new one, no notifications).
class DesktopJavaBridge final : public engine::JavaBridge
{
public:
    struct Notification
    {
        int tag = 0;
        std::string message;
        std::time_t due = 0; // seconds since 1970
    };

    // `writableDir` is the game's writable directory (with or without a trailing '/').
    // `rememberedDeviceId` is the identifier the game stored in its settings at the last launch:
    // the player's row is keyed by it, so it stands in when the device_id file is lost or damaged,
    // and its exact form wins over the file's when the two differ only in case.
    explicit DesktopJavaBridge(std::string writableDir, std::string rememberedDeviceId = {});
    // Stores a batch still open.
    ~DesktopJavaBridge() override;
    DesktopJavaBridge(const DesktopJavaBridge&) = delete;
    DesktopJavaBridge& operator=(const DesktopJavaBridge&) = delete;

    [[nodiscard]] std::optional<std::string> callStaticStringMethod(const std::string& className,
                                                                    const std::string& methodName,
                                                                    const std::string& signature) override;
    bool callStaticVoidMethod(const std::string& className,
                              const std::string& methodName,
                              const std::string& signature,
                              const std::string& text,
                              int first,
                              int second) override;
    bool callStaticVoidMethod(const std::string& className,
                              const std::string& methodName,
                              const std::string& signature,
                              int value) override;
    // Inside a batch the notifications file is read once and written once, at its end, if changed.
    void beginBatch() override;
    void endBatch() override;

    // What is scheduled now, in scheduling order: as stored in the file, or as a batch has left it.
    [[nodiscard]] std::vector<Notification> scheduledNotifications() const;
    // The list `tarncup --list-notifications` prints: one line per notification, in scheduling
    // order, "<due, UTC>  <in 1d 2h 3m 4s | 5s ago>  tag <tag>  <message>" as seen at `now`, or one
    // line saying that none is scheduled.
    [[nodiscard]] static std::string describe(const std::vector<Notification>& notifications,
                                              std::time_t now);
    [[nodiscard]] std::string deviceIdPath() const;
    [[nodiscard]] std::string notificationsPath() const;

private:
    [[nodiscard]] std::string deviceId();
    void saveNotifications(const std::vector<Notification>& notifications) const;
    [[nodiscard]] std::vector<Notification> readNotifications() const;
    // Stores `notifications`: in the open batch, else in the file.
    void storeNotifications(std::vector<Notification> notifications);

    std::string m_dir;
    std::string m_rememberedDeviceId;
    std::string m_deviceId;
    int m_batchDepth = 0;
    std::optional<std::vector<Notification>> m_batch; // read at the batch's first use
    bool m_batchChanged = false;
};
