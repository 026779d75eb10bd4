#pragma once

// The Java classes and methods the game calls through the engine's JavaBridge. One place, so the
// game, the desktop stand-in for the Java side and the tests agree on every name.
namespace java
{
inline constexpr const char* kAppActivityClass = "org/tarncup/quiz/AppActivity";
// Kept apart from the activity so it can be reached from a broadcast receiver as well.
inline constexpr const char* kNotificationCancellerClass = "org/tarncup/quiz/NotificationCanceller";

inline constexpr const char* kFindDeviceId = "findDeviceID";
inline constexpr const char* kFindDeviceIdSignature = "()Ljava/lang/String;";
inline constexpr const char* kShowLocalNotification = "showLocalNotification";
inline constexpr const char* kShowLocalNotificationSignature = "(Ljava/lang/String;II)V";
inline constexpr const char* kCancelLocalNotification = "cancelLocalNotification";
inline constexpr const char* kCancelLocalNotificationSignature = "(I)V";
} // namespace java
