// The game against quiz servers that misbehave on purpose, over real loopback sockets: whatever a
// server does, the game stores nothing from a bad answer, keeps a finished quiz pending, says so in
// one log line, and sends it (and takes the download) as soon as a good server answers.

#include "support/BadServer.h"

#include "engine/services/Http.h"
#include "engine/services/Services.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/store/User.h"
#include "game/sync/ServerApi.h"
#include "support/LogCapture.h"
#include "support/ScriptedGame.h"

#include <chrono>
#include <gtest/gtest.h>

namespace
{
using test::Misbehaviour;

class BadServerTest : public testing::TestWithParam<Misbehaviour>
{
protected:
    BadServerTest()
    {
        // Short timeouts, so a stalled or trickling server costs the test a second, not the game's 30.
        engine::HttpClientOptions options;
        options.connectTimeoutMs = 1000;
        options.totalTimeoutMs = 1200;
        engine::installHttp(std::make_unique<engine::HttpClient>(options));
    }

    void pointAt(const std::string& baseUrl) { ASSERT_EQ(Globals::configureUrls({baseUrl, "", ""}), ""); }

    // A finished stage of the player, with three answers, not yet accepted by any server.
    void finishQuiz()
    {
        const std::string user = std::to_string(game.app().getUser()->id);
        game.sql("insert into game_states (user_id, quiz_id, score, questions_answered, last_question_id, "
                 "advert_watched, complete, questions_answered_correctly, started, uploaded) values (" +
                 user + ", 1, 900, 3, 0, 0, 1, 2, 1, 0)");
        const std::string state = *game.sqlValue("select id from game_states where quiz_id = 1");
        for (int i = 0; i < 3; ++i)
            game.sql("insert into user_answers (game_state_id, user_id, question_id, correct, time_answered, "
                     "score) values (" +
                     state + ", " + user + ", " + std::to_string(101 + i) + ", 1, 2000, 4000)");
    }

    // What the questions table holds, in one text, to see that nothing was written.
    std::string questions()
    {
        return *game.sqlValue(
            "select count(*) || ':' || total(id) || ':' || total(length(question)) || ':' || "
            "total(length(answer_1 || answer_2 || answer_3 || answer_4 || correct_answer)) "
            "from questions");
    }

    bool uploaded() { return game.sqlValue("select uploaded from game_states where quiz_id = 1") == "1"; }

    // Runs both background jobs and waits until the client has nothing left in flight.
    void syncNow()
    {
        game.app().applicationDidEnterBackground();
        game.app().applicationWillEnterForeground();
        ASSERT_TRUE(
            game.pollHttpUntil([] { return engine::http().pendingCount() == 0; }, std::chrono::seconds(30)));
    }

    test::ScriptedGame game;
};

TEST_P(BadServerTest, StoresNothingKeepsTheQuizPendingAndRecoversWithAGoodServer)
{
    test::BadServer bad(GetParam());
    pointAt(bad.baseUrl());
    game.addQuiz({1, QuizType::STAGE, "Stage 1", 0});
    game.launch();
    finishQuiz();
    ASSERT_TRUE(
        game.pollHttpUntil([] { return engine::http().pendingCount() == 0; }, std::chrono::seconds(30)));
    const std::string before = questions();

    test::LogCapture log;
    syncNow();
    if (GetParam() != Misbehaviour::Refused && GetParam() != Misbehaviour::SelfSignedTls)
    {
        EXPECT_GE(bad.requestCount(), 2u) << "the download and the re-send both reached the server (a TLS "
                                             "peer refused at the handshake sends none)";
    }
    EXPECT_EQ(questions(), before) << "nothing is stored from a bad download";
    EXPECT_FALSE(game.sqlValue("select id from questions where id = 9001"));
    EXPECT_FALSE(uploaded()) << "a bad answer to the upload leaves the quiz pending";
    EXPECT_FALSE(log.lines().empty()) << "what went wrong is logged";
    for (const std::string& line : log.lines())
        EXPECT_LE(line.size(), 1024u) << "a log line stays short: " << line.substr(0, 200);

    test::BadServer good(Misbehaviour::Good);
    pointAt(good.baseUrl());
    syncNow();
    EXPECT_TRUE(uploaded()) << "the pending quiz goes out once a good server answers";
    EXPECT_TRUE(game.sqlValue("select id from questions where id = 9001")) << "and the download is taken";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sync, BadServerTest, testing::Values(
    Misbehaviour::Refused, Misbehaviour::CloseAtOnce, Misbehaviour::ResetMidBody, Misbehaviour::Stall,
    Misbehaviour::Trickle, Misbehaviour::Truncated, Misbehaviour::Garbage, Misbehaviour::HtmlWith200,
    Misbehaviour::Status500, Misbehaviour::TenMegabytes, Misbehaviour::GzipBomb, Misbehaviour::DeepNesting,
    Misbehaviour::WrongTypes, Misbehaviour::InvalidUtf8, Misbehaviour::HugeTexts,
    Misbehaviour::TooManyQuestions, Misbehaviour::HugeBoard, Misbehaviour::SelfSignedTls),
    [](const testing::TestParamInfo<Misbehaviour>& mode) { return std::string(test::nameOf(mode.param)); });
// clang-format on

} // namespace
