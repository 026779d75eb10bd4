// The JNI bridge on a real JVM, started in this process through the invocation API with
// -Xcheck:jni. The Java side is the small recording classes beside this file, compiled by the
// build; every test ends by checking that the JVM printed no JNI warning (a leaked local reference,
// a call made with an exception pending, a wrong argument type all print one).

#include "platform/android/JniJavaBridge.h"

#include "engine/services/JavaBridge.h"
#include "engine/services/Services.h"
#include "game/app/AndroidDevice.h"
#include "game/app/GameApplication.h"
#include "game/app/JavaNames.h"
#include "game/app/LocalNotification.h"
#include "game/store/QuizType.h"
#include "platform/android/JniStrings.h"
#include "support/LogCapture.h"
#include "support/ScriptedGame.h"

#include <cstdarg>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <jni.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The JVM keeps what it allocates until the process ends and is never destroyed here; in the
// sanitizer build, the leak checker is told so. Only allocations made inside the JVM's own
// libraries are passed over; the bridge's and the tests' are still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libjvm.so\nleak:libjava.so\n";
}

namespace
{

using namespace java;
using namespace std::string_literals;

// ---- The one JVM of the process ------------------------------------------------------------------

std::mutex g_outputMutex;
std::string g_output; // everything the JVM printed

extern "C" jint JNICALL captureJvmOutput(FILE* stream, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    char buffer[4096];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length > 0)
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        g_output.append(buffer, std::min<std::size_t>(std::size_t(length), sizeof buffer - 1));
    }
    return std::vfprintf(stream, format, args); // still shown in the test's output
}

// The invocation API makes one VM per process, and never a second after it is destroyed: it is
// made on first use and lives until the process ends. The thread that makes it (the test's main
// thread) stays attached.
JavaVM* jvm()
{
    static JavaVM* vm = []
    {
        std::string classPath = "-Djava.class.path="s + TARNCUP_TEST_JAVA_CLASSES;
        std::vector<JavaVMOption> options{
            {const_cast<char*>("-Xcheck:jni"), nullptr},
            {const_cast<char*>(classPath.c_str()), nullptr},
            {const_cast<char*>("-Xrs"), nullptr}, // leave SIGINT and SIGTERM to the test runner
            {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
            {const_cast<char*>("-XX:TieredStopAtLevel=1"), nullptr},
            {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&captureJvmOutput)},
        };
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM* made = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&made, reinterpret_cast<void**>(&env), &args) != JNI_OK)
            return static_cast<JavaVM*>(nullptr);
        return made;
    }();
    return vm;
}

JNIEnv* mainEnv()
{
    JNIEnv* env = nullptr;
    jvm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    return env;
}

std::string jvmOutput()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    return g_output;
}

// ---- Reading and steering the Java side (the test's own JNI, apart from the bridge) ---------------

// The test's own calls are held to the same rule as the bridge: every exception is looked at.
void expectNoException(JNIEnv* env)
{
    if (env->ExceptionCheck())
    {
        env->ExceptionDescribe();
        ADD_FAILURE() << "the test's own JNI call threw";
    }
}

jclass activity(JNIEnv* env)
{
    return env->FindClass(kAppActivityClass);
}

std::u16string unitsOf(JNIEnv* env, jstring text)
{
    std::u16string units(static_cast<std::size_t>(env->GetStringLength(text)), u'\0');
    env->GetStringRegion(text, 0, static_cast<jsize>(units.size()), reinterpret_cast<jchar*>(units.data()));
    return units;
}

// The calls the Java side received since the last look, one line each.
std::vector<std::string> takeJavaCalls(JNIEnv* env = mainEnv())
{
    jclass type = activity(env);
    const jmethodID take = env->GetStaticMethodID(type, "takeCalls", "()[Ljava/lang/String;");
    auto calls = static_cast<jobjectArray>(env->CallStaticObjectMethod(type, take));
    expectNoException(env);
    std::vector<std::string> lines;
    for (jsize i = 0; calls && i < env->GetArrayLength(calls); ++i)
    {
        auto line = static_cast<jstring>(env->GetObjectArrayElement(calls, i));
        expectNoException(env);
        lines.push_back(utf16ToUtf8(unitsOf(env, line)));
        env->DeleteLocalRef(line);
    }
    env->DeleteLocalRef(calls);
    env->DeleteLocalRef(type);
    return lines;
}

void setDeviceId(const std::u16string* units, JNIEnv* env = mainEnv())
{
    jclass type = activity(env);
    const jfieldID field = env->GetStaticFieldID(type, "deviceId", "Ljava/lang/String;");
    jstring value =
        units ? env->NewString(reinterpret_cast<const jchar*>(units->data()), jsize(units->size())) : nullptr;
    env->SetStaticObjectField(type, field, value);
    if (value)
        env->DeleteLocalRef(value);
    env->DeleteLocalRef(type);
}

void throwOnNextJavaCall(JNIEnv* env = mainEnv())
{
    jclass type = activity(env);
    env->SetStaticBooleanField(type, env->GetStaticFieldID(type, "throwOnNextCall", "Z"), JNI_TRUE);
    env->DeleteLocalRef(type);
}

std::u16string lastMessage(JNIEnv* env = mainEnv())
{
    jclass type = activity(env);
    auto message = static_cast<jstring>(
        env->GetStaticObjectField(type, env->GetStaticFieldID(type, "lastMessage", "Ljava/lang/String;")));
    std::u16string units = message ? unitsOf(env, message) : u"(null)";
    if (message)
        env->DeleteLocalRef(message);
    env->DeleteLocalRef(type);
    return units;
}

// A class loader over the directory that only it can see (its parent is the boot loader, so it
// cannot see the class path either).
jobject loaderOnlyClassLoader(JNIEnv* env)
{
    jclass fileType = env->FindClass("java/io/File");
    jstring dir = env->NewStringUTF(TARNCUP_TEST_JAVA_LOADER_CLASSES);
    const jmethodID makeFile = env->GetMethodID(fileType, "<init>", "(Ljava/lang/String;)V");
    jobject file = env->NewObject(fileType, makeFile, dir);
    expectNoException(env);
    const jmethodID toUri = env->GetMethodID(fileType, "toURI", "()Ljava/net/URI;");
    jobject uri = env->CallObjectMethod(file, toUri);
    expectNoException(env);
    jclass uriType = env->FindClass("java/net/URI");
    const jmethodID toUrl = env->GetMethodID(uriType, "toURL", "()Ljava/net/URL;");
    jobject url = env->CallObjectMethod(uri, toUrl);
    expectNoException(env);
    jclass urlType = env->FindClass("java/net/URL");
    jobjectArray urls = env->NewObjectArray(1, urlType, url);
    expectNoException(env);
    jclass loaderType = env->FindClass("java/net/URLClassLoader");
    const jmethodID makeLoader =
        env->GetMethodID(loaderType, "<init>", "([Ljava/net/URL;Ljava/lang/ClassLoader;)V");
    jobject loader = env->NewObject(loaderType, makeLoader, urls, nullptr);
    expectNoException(env);
    for (jobject ref : {jobject(fileType),
                        jobject(dir),
                        file,
                        jobject(uriType),
                        uri,
                        url,
                        jobject(urlType),
                        jobject(urls),
                        jobject(loaderType)})
        env->DeleteLocalRef(ref);
    return loader;
}

class JniJavaBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(jvm(), nullptr) << "the JVM did not start";
        m_outputBefore = jvmOutput().size();
        takeJavaCalls(); // nothing left over from another test
        const std::u16string standard = u"jvm-device-1";
        setDeviceId(&standard);
    }

    void TearDown() override
    {
        engine::resetServices();
        EXPECT_FALSE(mainEnv()->ExceptionCheck()) << "a Java exception was left pending";
        const std::string printed = jvmOutput().substr(m_outputBefore);
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    }

    JniJavaBridge& install(jobject classLoader = nullptr)
    {
        return static_cast<JniJavaBridge&>(
            engine::installJavaBridge(std::make_unique<JniJavaBridge>(jvm(), classLoader)));
    }

    test::LogCapture log;

private:
    std::size_t m_outputBefore = 0;
};

} // namespace

TEST_F(JniJavaBridgeTest, TheGameCallsReachTheJavaSideWithTheirValues)
{
    install();
    EXPECT_EQ(AndroidDevice::getDeviceID(), "jvm-device-1");
    LocalNotification::show("Cup Final now available!", 86400.9, 7);
    LocalNotification::show("Late", -3.7, 8); // truncated toward zero
    LocalNotification::cancel(7);
    EXPECT_EQ(takeJavaCalls(),
              (std::vector<std::string>{"findDeviceID",
                                        "showLocalNotification 86400 7 Cup Final now available!",
                                        "showLocalNotification -3 8 Late",
                                        "cancelLocalNotification 7"}));
}

TEST_F(JniJavaBridgeTest, TextWithANulAndCharactersBeyondTheBmpSurvivesBothWays)
{
    install();
    // "id", NUL, e acute, a football (U+26BD) and a goal net emoji outside the BMP (U+1F945).
    const std::u16string id = u"id\0\u00e9\u26bd\U0001F945"s;
    setDeviceId(&id);
    EXPECT_EQ(AndroidDevice::getDeviceID(), "id\0\xC3\xA9\xE2\x9A\xBD\xF0\x9F\xA5\x85"s);

    LocalNotification::show("Final\0 \xF0\x9F\x8F\x86 now available!"s, 10, 3);
    EXPECT_EQ(lastMessage(), u"Final\0 \U0001F3C6 now available!"s);
}

TEST_F(JniJavaBridgeTest, MissingClassesAndMethodsDoNothingAndTheDeviceIdIsEmpty)
{
    JniJavaBridge& bridge = install();
    EXPECT_EQ(
        bridge.callStaticStringMethod("org/tarncup/quiz/Missing", kFindDeviceId, kFindDeviceIdSignature),
        std::nullopt);
    EXPECT_EQ(bridge.callStaticStringMethod(kAppActivityClass, "findDeviceId", kFindDeviceIdSignature),
              std::nullopt); // wrong case
    EXPECT_FALSE(bridge.callStaticVoidMethod(kAppActivityClass, kCancelLocalNotification, "(I)V", 7));
    // The right arguments under a signature the Java side does not have.
    EXPECT_FALSE(bridge.callStaticVoidMethod(
        kNotificationCancellerClass, kShowLocalNotification, kShowLocalNotificationSignature, "x", 1, 2));
    // A signature the overload's arguments do not fit is refused before the VM is asked.
    EXPECT_FALSE(
        bridge.callStaticVoidMethod(kAppActivityClass, kShowLocalNotification, "(Ljava/lang/String;I)V", 1));
    EXPECT_TRUE(takeJavaCalls().empty());
    EXPECT_EQ(log.count("not found"), 4u);
    EXPECT_TRUE(log.contains("refused: this call passes (I)V"));

    // The game's own classes out of reach (a loader that cannot see them): an empty identifier.
    jobject loader = loaderOnlyClassLoader(mainEnv());
    install(loader);
    mainEnv()->DeleteLocalRef(loader);
    EXPECT_EQ(AndroidDevice::getDeviceID(), "");
    LocalNotification::show("Cup Final now available!", 86400, 7);
    LocalNotification::cancel(7);
    EXPECT_TRUE(takeJavaCalls().empty());

    // And a findDeviceID that answers null.
    install();
    setDeviceId(nullptr);
    EXPECT_EQ(AndroidDevice::getDeviceID(), "");
}

TEST_F(JniJavaBridgeTest, AJavaExceptionIsClearedAndLoggedAndTheNextCallWorks)
{
    install();
    throwOnNextJavaCall();
    EXPECT_EQ(AndroidDevice::getDeviceID(), "");
    throwOnNextJavaCall();
    LocalNotification::show("Cup Final now available!", 5, 7);
    throwOnNextJavaCall();
    LocalNotification::cancel(7);
    EXPECT_EQ(log.count("java.lang.IllegalStateException: scripted failure"), 3u);
    EXPECT_FALSE(mainEnv()->ExceptionCheck());

    EXPECT_EQ(AndroidDevice::getDeviceID(), "jvm-device-1");
    EXPECT_EQ(takeJavaCalls().size(), 4u); // each throwing call was made once, then the good one
}

// A game thread started from native code: attached by the bridge's first call, detached when the
// bridge goes, and many calls on it leave no local reference behind (the JVM would warn).
TEST_F(JniJavaBridgeTest, TheGameThreadIsAttachedWhenNeededAndOtherThreadsAreRefused)
{
    std::unique_ptr<JniJavaBridge> bridge;
    std::string deviceId;
    bool attachedBefore = true, attachedAfter = true;
    std::promise<void> played, othersTried;
    std::thread game(
        [&]
        {
            JNIEnv* env = nullptr;
            attachedBefore = jvm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK;
            bridge = std::make_unique<JniJavaBridge>(jvm());
            for (int i = 0; i < 200; ++i)
            {
                deviceId =
                    bridge->callStaticStringMethod(kAppActivityClass, kFindDeviceId, kFindDeviceIdSignature)
                        .value_or("");
                bridge->callStaticVoidMethod(
                    kAppActivityClass, kShowLocalNotification, kShowLocalNotificationSignature, "m", i, i);
                bridge->callStaticVoidMethod(kNotificationCancellerClass,
                                             kCancelLocalNotification,
                                             kCancelLocalNotificationSignature,
                                             i);
                bridge->callStaticVoidMethod("org/tarncup/quiz/Missing", "gone", "(I)V", i);
            }
            played.set_value();
            othersTried.get_future().wait();
            bridge.reset(); // on its own thread, which it then detaches
            attachedAfter = jvm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK;
        });
    played.get_future().wait();
    EXPECT_FALSE(attachedBefore);
    EXPECT_EQ(deviceId, "jvm-device-1");
    EXPECT_EQ(takeJavaCalls().size(), 600u);

    // This thread is not the game thread.
    EXPECT_EQ(bridge->callStaticStringMethod(kAppActivityClass, kFindDeviceId, kFindDeviceIdSignature),
              std::nullopt);
    EXPECT_FALSE(bridge->callStaticVoidMethod(
        kNotificationCancellerClass, kCancelLocalNotification, kCancelLocalNotificationSignature, 1));
    EXPECT_TRUE(takeJavaCalls().empty());
    EXPECT_TRUE(log.contains("JNI calls are made from the game thread only"));
    othersTried.set_value();
    game.join();
    EXPECT_FALSE(attachedAfter);
}

TEST_F(JniJavaBridgeTest, AnAppClassLoaderReachesClassesThatFindClassCannotSee)
{
    const char* greeter = "org/tarncup/loaderonly/Greeter";
    std::optional<std::string> withoutLoader, withLoader;
    jobject loader = loaderOnlyClassLoader(mainEnv());
    jobject global = mainEnv()->NewGlobalRef(loader);
    mainEnv()->DeleteLocalRef(loader);
    std::thread game(
        [&]
        {
            {
                JniJavaBridge plain(jvm());
                withoutLoader = plain.callStaticStringMethod(greeter, "greeting", "()Ljava/lang/String;");
            }
            JniJavaBridge viaLoader(jvm(), global);
            withLoader = viaLoader.callStaticStringMethod(greeter, "greeting", "()Ljava/lang/String;");
        });
    game.join();
    mainEnv()->DeleteGlobalRef(global);
    EXPECT_EQ(withoutLoader, std::nullopt);
    EXPECT_EQ(withLoader, "hello from the app's class loader");
}

// The release notifications of the whole game, scheduled through the JNI bridge at launch and on
// every later registration, as the Java side receives them.
TEST_F(JniJavaBridgeTest, ReleaseNotificationsReachTheJavaSideAsTheGameSchedulesThem)
{
    test::ScriptedGame::Options options;
    options.javaBridge = [] { return std::make_unique<JniJavaBridge>(jvm()); };
    test::ScriptedGame game(options);
    const std::int64_t now = game.now();
    game.addQuiz({7, QuizType::RIDIZORO, "Cup Final", now + 86400, 16, 0});
    game.addQuiz({8, QuizType::RIDIZORO, "Derby Day", now + 172800, 16, 0});
    game.addQuiz({9, QuizType::RIDIZORO, "Next Second", now + 1, 16, 0});
    game.addQuiz({10, QuizType::RIDIZORO, "Released Now", now, 16, 0});
    game.addQuiz({11, QuizType::STAGE, "Stage Later", now + 3600, 10, 5});
    game.launch();

    const std::vector<std::string> scheduled{
        "cancelLocalNotification 7",
        "showLocalNotification 86400 7 Cup Final now available!",
        "cancelLocalNotification 8",
        "showLocalNotification 172800 8 Derby Day now available!",
        "cancelLocalNotification 9",
        "showLocalNotification 1 9 Next Second now available!",
    };
    std::vector<std::string> atLaunch{"findDeviceID"};
    atLaunch.insert(atLaunch.end(), scheduled.begin(), scheduled.end());
    EXPECT_EQ(takeJavaCalls(), atLaunch);

    // Opening the stage selection registers them again: the same calls, each show after its cancel.
    game.app().registerLocationNotifications();
    EXPECT_EQ(takeJavaCalls(), scheduled);
}
