#pragma once

#include "engine/services/JavaBridge.h"

#include <jni.h>
#include <string>
#include <thread>

// The Java side of the app reached through JNI: the JavaBridge the Android build installs.
//
// Each call looks the static method up by class, name and JNI signature, calls it and deletes
// every local reference it made (the class, the strings passed in and the one returned), so a game
// thread that stays attached for the whole run does not pile references up. Text crosses as UTF-16
// (see JniStrings.h), so a NUL or a character outside the Basic Multilingual Plane arrives intact
// both ways.
//
// Each overload passes fixed arguments, so a signature that does not match them is refused (a
// mismatch would have the VM read arguments that are not there). Failures never reach the game: a class or
// method that cannot be found is logged ("Java method
// ... not found") and the call does nothing (the string call answers nullopt, which the game turns
// into an empty device identifier); a Java exception, from the lookup or from the method, is logged
// with its description and cleared, so the next JNI call starts clean.
//
// Threads: the bridge belongs to the game thread, the one that creates it; calls from any other
// thread are refused with a log line. When the game thread is not attached to the Java VM yet (a
// thread started from native code) the first call attaches it, and the bridge detaches it again
// when it goes away.
class JniJavaBridge final : public engine::JavaBridge
{
public:
    // `vm` is the process's Java VM (not owned, it outlives the bridge). `appClassLoader`, when not
    // null, is the class loader of the app's own classes (on Android the activity's
    // getClassLoader()); classes are then loaded through it, because FindClass on a thread attached
    // from native code only sees the system's classes. The bridge keeps a global reference to it.
    explicit JniJavaBridge(JavaVM* vm, jobject appClassLoader = nullptr);
    ~JniJavaBridge() override;
    JniJavaBridge(const JniJavaBridge&) = delete;
    JniJavaBridge& operator=(const JniJavaBridge&) = delete;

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

private:
    struct Method;
    // The game thread's environment, attaching it if needed; null (logged) on another thread or
    // when the VM refuses.
    [[nodiscard]] JNIEnv* environment(const std::string& className, const std::string& methodName);
    // The class and static method, or false (logged, nothing left pending, nothing to delete).
    [[nodiscard]] bool lookUp(const std::string& className,
                              const std::string& methodName,
                              const std::string& signature,
                              Method& method);
    // A local reference to the class, or null with the exception cleared and logged.
    [[nodiscard]] jclass
    findClass(JNIEnv* env, const std::string& className, const std::string& methodName) const;

    JavaVM* m_vm;
    jobject m_classLoader = nullptr; // global reference, or null
    jmethodID m_loadClass = nullptr; // ClassLoader.loadClass(String)
    std::thread::id m_gameThread;
    bool m_attachedHere = false;
};
