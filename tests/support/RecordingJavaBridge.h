#pragma once

#include "engine/services/JavaBridge.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test
{

// For tests: records every call in order; string methods answer from `setStringResult`, and only
// methods made known with `setStringResult` or `addVoidMethod` are found (others fail like a
// missing Java method).
class RecordingJavaBridge final : public engine::JavaBridge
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

} // namespace test
