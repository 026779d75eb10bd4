#include "server/http/AdmissionLimits.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// When every connection is taken, the one doing least gives way: an answered one closing, then the
// longest idle, then the request arriving longest; never one with a request thread (which holds a
// pointer to it) or one writing an answer.
TEST(GivingWay, TheConnectionDoingLeastGoesAndABusyOneNever)
{
    using State = quizserver::Connection::State;
    using namespace std::chrono_literals;
    struct Open
    {
        State state;
        int secondsAgo;
    };
    struct Case
    {
        const char* name;
        std::vector<Open> open;
        int expected; // index into open, -1 for none
    };
    const std::vector<Case> cases{
        {"a closing one before an older idle one", {{State::Idle, 9}, {State::Closing, 1}}, 1},
        {"the longest idle", {{State::Idle, 2}, {State::Idle, 7}, {State::Reading, 9}}, 1},
        {"idle before a request under way", {{State::Reading, 9}, {State::Idle, 1}}, 1},
        {"the request arriving longest", {{State::Reading, 3}, {State::Reading, 8}}, 1},
        {"busy or writing ones never", {{State::Busy, 9}, {State::Writing, 9}, {State::Reading, 1}}, 2},
        {"none when all are busy or writing", {{State::Busy, 9}, {State::Writing, 9}}, -1},
    };
    const auto now = quizserver::Connection::Clock::now();
    for (const Case& c : cases)
    {
        quizserver::Connections connections;
        std::vector<const quizserver::Connection*> byIndex;
        for (std::size_t i = 0; i < c.open.size(); ++i)
        {
            auto connection = std::make_unique<quizserver::Connection>();
            connection->fd = static_cast<int>(i) + 100;
            connection->state = c.open[i].state;
            connection->since = now - std::chrono::seconds(c.open[i].secondsAgo);
            byIndex.push_back(connection.get());
            connections.emplace(connection->fd, std::move(connection));
        }
        const quizserver::Connection* given = quizserver::AdmissionLimits::victim(connections);
        EXPECT_EQ(given, c.expected < 0 ? nullptr : byIndex[static_cast<std::size_t>(c.expected)]) << c.name;
    }
}

} // namespace
