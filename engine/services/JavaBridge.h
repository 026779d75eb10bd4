#pragma once

#include <optional>
#include <string>

namespace engine
{

// Static method calls into the Java side of the app, by class name ("org/example/app/MainActivity"),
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

} // namespace engine
