/*
 * Calls static Java methods from the game thread and reports failure as nullopt or false, with no
 * exception left pending. A call first compares the signature with the one its overload can serve,
 * then lookUp() obtains the thread's environment, the class and the method id. The call wraps the
 * class in a LocalRef, runs the method and checks for an exception before it uses a result. The
 * constructor takes its own thread as the game thread, so the object must be created there.
 * Strings cross as UTF-16 units.
 */
#include "platform/android/JniJavaBridge.h"

#include "engine/base/Log.h"
#include "platform/android/JniStrings.h"

#include <algorithm>

namespace
{

// A local reference deleted when it goes out of scope.
template <typename T> class LocalRef
{
public:
    LocalRef(JNIEnv* env, T ref)
        : m_env(env)
        , m_ref(ref)
    {
    }
    // A thread attached from native code may run for long without returning to Java, the point
    // where the VM would free its local references, so they are deleted one by one.
    ~LocalRef()
    {
        if (m_ref)
            m_env->DeleteLocalRef(m_ref);
    }
    // A copy would delete the same reference twice.
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    [[nodiscard]] T get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }

private:
    JNIEnv* m_env;
    T m_ref;
};

std::string javaToUtf8(JNIEnv* env, jstring text)
{
    // Counts UTF-16 units, not characters. Going through units avoids JNI's modified UTF-8, which
    // writes a character above U+FFFF as two three-byte halves: an emoji is 2 units here and 4
    // bytes in standard UTF-8, but 6 in the modified form.
    const jsize length = env->GetStringLength(text);
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    if (length > 0)
        env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
    if (env->ExceptionCheck())
    {
        env->ExceptionClear(); // cannot happen for a whole string; never leave one pending
        return {};
    }
    return utf16ToUtf8(units);
}

// Null (with an OutOfMemoryError pending) only when the VM is out of memory.
jstring utf8ToJava(JNIEnv* env, const std::string& text)
{
    const std::u16string units = utf8ToUtf16(text);
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

// Clears a pending exception and logs it with its description; false when none was pending.
bool clearException(JNIEnv* env, const std::string& className, const std::string& methodName)
{
    if (!env->ExceptionCheck())
        return false;
    // Fetched before the clear, which drops it; cleared before toString is looked up, because JNI
    // forbids most calls while an exception is pending.
    LocalRef<jthrowable> thrown(env, env->ExceptionOccurred());
    env->ExceptionClear();
    std::string description = "(no description)";
    if (thrown)
    {
        LocalRef<jclass> type(env, env->GetObjectClass(thrown.get()));
        // A failed lookup returns null and leaves a new exception pending, hence the clear in the
        // else branch.
        const jmethodID toString = env->GetMethodID(type.get(), "toString", "()Ljava/lang/String;");
        if (toString)
        {
            LocalRef<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(thrown.get(), toString)));
            if (env->ExceptionCheck())
                env->ExceptionClear(); // a toString that throws too: keep the fixed text
            else if (text)
                description = javaToUtf8(env, text.get());
        }
        else
            env->ExceptionClear();
    }
    engine::log(
        "Java exception in %s.%s, cleared: %s", className.c_str(), methodName.c_str(), description.c_str());
    return true;
}

// "org/tarncup/quiz/AppActivity" -> "org.tarncup.quiz.AppActivity", the form ClassLoader takes.
std::string binaryName(std::string className)
{
    std::replace(className.begin(), className.end(), '/', '.');
    return className;
}

// The arguments a call passes are fixed by the overload; a signature that asks for others would
// make the VM read its arguments wrongly, so such a call is refused before it is made.
bool fitsArguments(const std::string& signature,
                   const char* expected,
                   const std::string& className,
                   const std::string& methodName)
{
    // Exact text comparison: for the int overload "(I)V" passes and "(J)V" is refused.
    if (signature == expected)
        return true;
    engine::log("Java call %s.%s%s refused: this call passes %s",
                className.c_str(),
                methodName.c_str(),
                signature.c_str(),
                expected);
    return false;
}

} // namespace

struct JniJavaBridge::Method
{
    JNIEnv* env = nullptr;
    jclass type = nullptr; // a local reference the caller deletes
    jmethodID id = nullptr;
};

JniJavaBridge::JniJavaBridge(JavaVM* vm, jobject appClassLoader)
    : m_vm(vm)
    , m_gameThread(std::this_thread::get_id())
{
    // With no loader, findClass() uses FindClass. On a thread attached from native code that
    // searches the system loader, which does not know the app's own classes.
    if (!appClassLoader)
        return;
    JNIEnv* env = environment("java/lang/ClassLoader", "loadClass");
    if (!env)
        return;
    LocalRef<jclass> loaderType(env, env->FindClass("java/lang/ClassLoader"));
    if (loaderType)
        m_loadClass =
            env->GetMethodID(loaderType.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (clearException(env, "java/lang/ClassLoader", "loadClass") || !m_loadClass)
    {
        m_loadClass = nullptr;
        return;
    }
    // Global, because the reference passed in may be local and end with its native call. Set last,
    // once m_loadClass is known, since findClass() uses the two together whenever the loader is
    // set.
    m_classLoader = env->NewGlobalRef(appClassLoader);
}

JniJavaBridge::~JniJavaBridge()
{
    const bool onGameThread = std::this_thread::get_id() == m_gameThread;
    if (m_classLoader)
    {
        JNIEnv* env = nullptr;
        // A global reference may be deleted from any attached thread, so this needs no game-thread
        // test. It comes before the detach, after which the environment is gone.
        if (m_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK && env)
            env->DeleteGlobalRef(m_classLoader);
    }
    if (m_attachedHere)
    {
        // DetachCurrentThread acts on the calling thread, so elsewhere it would detach the wrong
        // one.
        if (onGameThread)
            m_vm->DetachCurrentThread();
        else
            engine::log("JNI bridge destroyed away from the game thread: that thread stays attached");
    }
}

JNIEnv* JniJavaBridge::environment(const std::string& className, const std::string& methodName)
{
    if (std::this_thread::get_id() != m_gameThread)
    {
        engine::log("Java call %s.%s refused: JNI calls are made from the game thread only",
                    className.c_str(),
                    methodName.c_str());
        return nullptr;
    }
    JNIEnv* env = nullptr;
    const jint state = m_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (state == JNI_OK)
        return env;
    if (state == JNI_EDETACHED)
    {
        JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("tarncup-game"), nullptr};
        if (m_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) == JNI_OK && env)
        {
            // Records that this bridge did the attaching. A thread attached beforehand takes the
            // JNI_OK path above, and the destructor then leaves it attached.
            m_attachedHere = true;
            return env;
        }
    }
    engine::log("Java call %s.%s failed: no JNI environment for the game thread",
                className.c_str(),
                methodName.c_str());
    return nullptr;
}

// Returns a local reference the caller deletes, or null; either way no exception stays pending.
jclass
JniJavaBridge::findClass(JNIEnv* env, const std::string& className, const std::string& methodName) const
{
    jclass type = nullptr;
    if (!m_classLoader)
        type = env->FindClass(className.c_str());
    else
    {
        LocalRef<jstring> name(env, utf8ToJava(env, binaryName(className)));
        if (name)
            type = static_cast<jclass>(env->CallObjectMethod(m_classLoader, m_loadClass, name.get()));
    }
    // A missing class leaves NoClassDefFoundError or ClassNotFoundException pending; cleared here,
    // it cannot poison the game's next call.
    if (clearException(env, className, methodName) && type)
    {
        env->DeleteLocalRef(type);
        type = nullptr;
    }
    return type;
}

// On success the class reference passes to the caller through `method`; on failure `method` is
// untouched and the caller has nothing to delete.
bool JniJavaBridge::lookUp(const std::string& className,
                           const std::string& methodName,
                           const std::string& signature,
                           Method& method)
{
    JNIEnv* env = environment(className, methodName);
    if (!env)
        return false;
    jclass type = findClass(env, className, methodName);
    if (!type)
    {
        engine::logMissingJavaMethod(className, methodName, signature);
        return false;
    }
    const jmethodID id = env->GetStaticMethodID(type, methodName.c_str(), signature.c_str());
    // clearException() stands first so that it always runs. The lookup also initialises the class,
    // so an exception from a static initialiser can surface here as well as a missing method.
    if (clearException(env, className, methodName) || !id)
    {
        env->DeleteLocalRef(type);
        engine::logMissingJavaMethod(className, methodName, signature);
        return false;
    }
    method = Method{env, type, id};
    return true;
}

// An empty Java string comes back as an empty std::string; nullopt means refused, not found,
// thrown or null.
std::optional<std::string> JniJavaBridge::callStaticStringMethod(const std::string& className,
                                                                 const std::string& methodName,
                                                                 const std::string& signature)
{
    Method method;
    if (!fitsArguments(signature, "()Ljava/lang/String;", className, methodName) ||
        !lookUp(className, methodName, signature, method))
        return std::nullopt;
    JNIEnv* env = method.env;
    // Owned from here on, so each return below releases the class.
    LocalRef<jclass> type(env, method.type);
    LocalRef<jstring> result(env, static_cast<jstring>(env->CallStaticObjectMethod(type.get(), method.id)));
    if (clearException(env, className, methodName))
        return std::nullopt;
    if (!result)
    {
        engine::log("Java method %s.%s returned null", className.c_str(), methodName.c_str());
        return std::nullopt;
    }
    return javaToUtf8(env, result.get());
}

// True means the method was found and ran to its end without throwing.
bool JniJavaBridge::callStaticVoidMethod(const std::string& className,
                                         const std::string& methodName,
                                         const std::string& signature,
                                         const std::string& text,
                                         int first,
                                         int second)
{
    Method method;
    if (!fitsArguments(signature, "(Ljava/lang/String;II)V", className, methodName) ||
        !lookUp(className, methodName, signature, method))
        return false;
    JNIEnv* env = method.env;
    LocalRef<jclass> type(env, method.type);
    LocalRef<jstring> message(env, utf8ToJava(env, text));
    // Checked before the call, since a failed string creation leaves an OutOfMemoryError pending.
    if (clearException(env, className, methodName) || !message)
        return false;
    env->CallStaticVoidMethod(type.get(), method.id, message.get(), jint{first}, jint{second});
    return !clearException(env, className, methodName);
}

// Passes no text, so the class is the one local reference to release.
bool JniJavaBridge::callStaticVoidMethod(const std::string& className,
                                         const std::string& methodName,
                                         const std::string& signature,
                                         int value)
{
    Method method;
    if (!fitsArguments(signature, "(I)V", className, methodName) ||
        !lookUp(className, methodName, signature, method))
        return false;
    JNIEnv* env = method.env;
    LocalRef<jclass> type(env, method.type);
    env->CallStaticVoidMethod(type.get(), method.id, jint{value});
    return !clearException(env, className, methodName);
}
