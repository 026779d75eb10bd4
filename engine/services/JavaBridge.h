#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine
{

// The Java classes and methods the game calls. One place, so the JNI implementation, the desktop
// stand-in and the game agree on every name.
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

// Static method calls into the Java side of the app, by class name ("org/tarncup/quiz/AppActivity"),
// method name and JNI signature. Each call returns whether the method was found and called; a
// failed lookup is logged by the implementation and has no other effect.
class JavaBridge
{
public:
    virtual ~JavaBridge() = default;

    // nullopt when the lookup fails.
    [[nodiscard]] virtual std::optional<std::string> callStaticStringMethod(const std::string& className,
                                                                            const std::string& methodName,
                                                                            const std::string& signature) = 0;
    virtual bool callStaticVoidMethod(const std::string& className,
                                      const std::string& methodName,
                                      const std::string& signature,
                                      const std::string& text,
                                      int first,
                                      int second) = 0;
    virtual bool callStaticVoidMethod(const std::string& className,
                                      const std::string& methodName,
                                      const std::string& signature,
                                      int value) = 0;

    // The calls between beginBatch and the matching endBatch (pairs may nest) belong together: a
    // side that stores what they change may store it once, at the outermost endBatch. By default
    // every call takes effect at once.
    virtual void beginBatch() {}
    virtual void endBatch() {}
};

// The line an implementation logs for a class or method it cannot find:
// "Java method <class>.<method><signature> not found".
void logMissingJavaMethod(const std::string& className,
                          const std::string& methodName,
                          const std::string& signature);

// No Java side at all: every lookup fails, with a log line naming the method.
class UnavailableJavaBridge final : public JavaBridge
{
public:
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
};

// For tests: records every call in order; string methods answer from `setStringResult`, and only
// methods made known with `setStringResult` or `addVoidMethod` are found (others fail like a
// missing Java method).
class RecordingJavaBridge final : public JavaBridge
{
public:
    struct Call
    {
        std::string className;
        std::string methodName;
        std::string signature;
        std::string text;
        std::vector<int> ints;
        bool found = false;
        int batchDepth = 0; // batches open around the call
    };

    void setStringResult(const std::string& className, const std::string& methodName, std::string result);
    void addVoidMethod(const std::string& className, const std::string& methodName);
    // Knows the three calls the game makes, with `deviceId` as the identifier.
    void addGameMethods(const std::string& deviceId = "test-device-id");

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

    void beginBatch() override { ++m_batchDepth; }
    void endBatch() override { --m_batchDepth; }

    [[nodiscard]] const std::vector<Call>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] int openBatches() const { return m_batchDepth; }

private:
    [[nodiscard]] bool knowsVoidMethod(const std::string& className, const std::string& methodName) const;

    std::map<std::string, std::string> m_stringResults; // "class.method" -> result
    std::vector<std::string> m_voidMethods;             // "class.method"
    std::vector<Call> m_calls;
    int m_batchDepth = 0;
};

} // namespace engine
