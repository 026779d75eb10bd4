/*
 * Stands in where no Java method can be reached: both kinds of call go through one logging helper
 * and report failure by return value, so callers need no special case.
 */
#include "engine/services/JavaBridge.h"

#include "engine/base/Log.h"

namespace engine
{
void logMissingJavaMethod(const std::string& className,
                          const std::string& methodName,
                          const std::string& signature)
{
    // Class "org/example/app/MainActivity", method "show" and signature "(I)V" give "Java method
    // org/example/app/MainActivity.show(I)V not found".
    log("Java method %s.%s%s not found", className.c_str(), methodName.c_str(), signature.c_str());
}

std::optional<std::string> UnavailableJavaBridge::callStaticStringMethod(const std::string& className,
                                                                         const std::string& methodName,
                                                                         const std::string& signature)
{
    logMissingJavaMethod(className, methodName, signature);
    // nullopt, not an empty string, lets a caller tell a failed lookup from a method that returned
    // no text.
    return std::nullopt;
}

// The text and both numbers stay unnamed because they are neither used nor logged.
bool UnavailableJavaBridge::callStaticVoidMethod(const std::string& className,
                                                 const std::string& methodName,
                                                 const std::string& signature,
                                                 const std::string&,
                                                 int,
                                                 int)
{
    logMissingJavaMethod(className, methodName, signature);
    return false;
}

bool UnavailableJavaBridge::callStaticVoidMethod(const std::string& className,
                                                 const std::string& methodName,
                                                 const std::string& signature,
                                                 int)
{
    logMissingJavaMethod(className, methodName, signature);
    return false;
}

} // namespace engine
