#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace quizserver
{
// What an operator watches, counted per process and written in Prometheus' text format: requests by
// endpoint and status, refusals by reason, a latency histogram. The label values come from short
// fixed lists, never from the request, so a client cannot grow them.
class Metrics
{
public:
    // One answered request: its path, HTTP status, time taken and the outcome noted for its log line
    // ("refused: <message>" for a refusal).
    void record(const std::string& path, int status, double seconds, const std::string& outcome);
    // One of those answered by the event loop itself, without a request thread.
    void answeredOnLoop() { m_onLoop.fetch_add(1, std::memory_order_relaxed); }

    // The counters so far, with `storedResults` as a gauge when it is not negative.
    [[nodiscard]] std::string text(long long storedResults) const;

    // The reason label of a refusal from its message.
    [[nodiscard]] static std::string refusalReason(int status, const std::string& message);

private:
    static constexpr std::array<double, 12> kBounds{
        0.0005, 0.001, 0.0025, 0.005, 0.01, 0.02, 0.05, 0.1, 0.25, 0.5, 1.0, 5.0};

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, long long> m_requests;
    std::map<std::string, long long> m_refusals;
    std::array<long long, kBounds.size()> m_buckets{};
    long long m_count = 0;
    double m_sum = 0;
    std::atomic<long long> m_onLoop{0};
};
} // namespace quizserver
