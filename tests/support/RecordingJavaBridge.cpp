/*
 * Answers calls meant for Java from two tables that the test fills beforehand, one of string
 * results and one of void methods. Each call looks up its class and method name, is appended to
 * the record whether it was found or not, and on a miss is logged as a missing Java method before
 * it returns the failure. The signature is recorded and logged but plays no part in the lookup.
 */
#include "support/RecordingJavaBridge.h"

#include "game/app/JavaNames.h"

#include <algorithm>

namespace test
{
namespace
{
// Class "a/B" and method "run" give "a/B.run", so overloads that differ only in signature share
// one entry.
std::string key(const std::string& className, const std::string& methodName)
{
    return className + "." + methodName;
}
} // namespace

void RecordingJavaBridge::setStringResult(const std::string& className,
                                          const std::string& methodName,
                                          std::string result)
{
    // Setting the same method again replaces its earlier result.
    m_stringResults[key(className, methodName)] = std::move(result);
}

void RecordingJavaBridge::addVoidMethod(const std::string& className, const std::string& methodName)
{
    // A repeated entry does no harm, since the lookup only asks whether the key is present.
    m_voidMethods.push_back(key(className, methodName));
}

void RecordingJavaBridge::addGameMethods(const std::string& deviceId)
{
    setStringResult(java::kAppActivityClass, java::kFindDeviceId, deviceId);
    addVoidMethod(java::kAppActivityClass, java::kShowLocalNotification);
    addVoidMethod(java::kNotificationCancellerClass, java::kCancelLocalNotification);
}

bool RecordingJavaBridge::knowsVoidMethod(const std::string& className, const std::string& methodName) const
{
    // String results are not searched here, so a method known only through setStringResult() is
    // still missing as a void method.
    return std::find(m_voidMethods.begin(), m_voidMethods.end(), key(className, methodName)) !=
           m_voidMethods.end();
}

std::optional<std::string> RecordingJavaBridge::callStaticStringMethod(const std::string& className,
                                                                       const std::string& methodName,
                                                                       const std::string& signature)
{
    const auto it = m_stringResults.find(key(className, methodName));
    const bool found = it != m_stringResults.end();
    // Recorded before the miss is handled, so failed calls appear too, with the batch depth at
    // that moment (0 outside a batch).
    m_calls.push_back(Call{className, methodName, signature, "", {}, found, m_batchDepth});
    if (!found)
    {
        engine::logMissingJavaMethod(className, methodName, signature);
        return std::nullopt;
    }
    return it->second;
}

bool RecordingJavaBridge::callStaticVoidMethod(const std::string& className,
                                               const std::string& methodName,
                                               const std::string& signature,
                                               const std::string& text,
                                               int first,
                                               int second)
{
    const bool found = knowsVoidMethod(className, methodName);
    m_calls.push_back(Call{className, methodName, signature, text, {first, second}, found, m_batchDepth});
    if (!found)
        engine::logMissingJavaMethod(className, methodName, signature);
    return found;
}

bool RecordingJavaBridge::callStaticVoidMethod(const std::string& className,
                                               const std::string& methodName,
                                               const std::string& signature,
                                               int value)
{
    const bool found = knowsVoidMethod(className, methodName);
    // One integer here against two in the other overload, so the length of `ints` tells the two
    // apart.
    m_calls.push_back(Call{className, methodName, signature, "", {value}, found, m_batchDepth});
    if (!found)
        engine::logMissingJavaMethod(className, methodName, signature);
    return found;
}

} // namespace test
