// What the game and the quiz server exchange when the server comes and goes: a result finished
// while the server was down and sent on the return to the foreground, and a corrected question
// published through the server's corrections file.

#include "E2e.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
class ServerSync : public e2e::Case
{
protected:
    // Stage 1 answered right throughout, to its result card.
    static void playStageOne(e2e::GameProcess& game)
    {
        e2e::openStageOne(game);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(e2e::answer(game, true)) << "question " << i + 1;
        game.advance(1);
        ASSERT_TRUE(game.shows("You passed!"));
    }

    static long long stageOneUploaded(const e2e::GameProcess& game)
    {
        return e2e::number(game.dbPath(), "SELECT uploaded FROM game_states WHERE quiz_id = 1");
    }

    static long long storedResults(const e2e::QuizServerProcess& server)
    {
        return e2e::number(server.dbPath(), "SELECT count(*) FROM results");
    }
};

TEST_F(ServerSync, AResultFinishedOfflineIsSentOnceOnTheReturnToTheForeground)
{
    e2e::QuizServerProcess& server = startServer();
    ASSERT_EQ(server.stop(), 0);
    e2e::GameProcess& game = startGame(server.baseUrl());
    playStageOne(game);
    game.advance(2);
    EXPECT_EQ(stageOneUploaded(game), 0);
    EXPECT_FALSE(game.shows("1st of 1"));

    // The server is back; the game hears of it when it comes back to the foreground.
    ASSERT_TRUE(server.start());
    game.background();
    game.advance(2);
    game.foreground();
    EXPECT_TRUE(game.waitUntil([&] { return stageOneUploaded(game) == 1; }));
    // The card still open shows the ranks of the result the re-send stored (it once kept saying
    // "not sent yet").
    EXPECT_TRUE(game.waitForText("1st of 1"));
    EXPECT_FALSE(game.shows("not sent yet"));
    game.shot("result-stage-sent-on-return");
    EXPECT_EQ(storedResults(server), 1);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT correct_answers FROM results WHERE quiz_id = 1"), 10);
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT score FROM results WHERE quiz_id = 1"),
              e2e::number(game.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 1"));

    // Sent, so not sent again on the next return.
    game.background();
    game.advance(1);
    game.foreground();
    game.advance(0.5);
    EXPECT_TRUE(game.waitUntil([&] { return server.countLogLines("/api/v1/quiz/ridizoroQuizzes") >= 2; }));
    game.advance(0.5);
    EXPECT_EQ(server.countLogLines("POST /api/v1/quiz/score/save"), 1);
    EXPECT_EQ(storedResults(server), 1);

    // The stage carousel opens on stage 2; one step back, stage 1's panel shows the rank.
    game.tap("CONTINUE WITHOUT PUBLISHING");
    game.advance(2.5);
    game.key("left");
    game.advance(1);
    EXPECT_TRUE(game.waitUntil([&] { return game.textOf("myPositionLabel") == "1st of 1"; }));
    EXPECT_EQ(game.textOf("stageResultsLabel"), "STAGE 1");
    game.shot("stages-panel-with-rank");
    EXPECT_EQ(game.quit(), 0);
}

TEST_F(ServerSync, AResultFinishedOfflineSaysItIsNotSentYet)
{
    // An address nothing answers on: a port this process keeps bound without listening, so no
    // server another case starts meanwhile can take it over and answer the upload.
    const int unanswered = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(unanswered, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(unanswered, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(unanswered, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/v1/quiz/";
    e2e::GameProcess& game = startGame(url);
    playStageOne(game);
    EXPECT_TRUE(game.waitUntil(
        [&]
        {
            const e2e::Node scene = game.scene();
            const e2e::Node* box = scene.find("scoreBox");
            const std::vector<std::string> texts = box ? box->shownTexts() : std::vector<std::string>{};
            return std::count(texts.begin(), texts.end(), "not sent yet") == 2;
        }));
    EXPECT_FALSE(game.shows("Calculating.."));
    game.shot("result-stage-not-sent-yet");
    EXPECT_EQ(stageOneUploaded(game), 0);
    EXPECT_EQ(game.quit(), 0);
    ::close(unanswered);
}

TEST_F(ServerSync, ACorrectedQuestionReachesTheGameOnItsReturnAndIsPlayed)
{
    const std::string corrections = folder("corrections") + "questions.json";
    e2e::writeFile(corrections, R"({"quiz_collection": []})");
    e2e::QuizServerProcess::Options options;
    options.questionsFile = corrections;
    e2e::QuizServerProcess& server = startServer(options);
    e2e::GameProcess& game = startGame(server.baseUrl());
    const quizcontent::QuestionText& shipped = e2e::Content::shipped().question(101);
    const auto storedText = [&]
    { return e2e::query(game.dbPath(), "SELECT question, correct_answer FROM questions WHERE id = 101"); };
    ASSERT_EQ(storedText(), (e2e::Rows{{shipped.question, shipped.correct_answer}}));
    EXPECT_TRUE(game.waitUntil([&] { return server.countLogLines("/api/v1/quiz/ridizoroQuizzes") >= 1; }));
    game.advance(0.5);

    // Published while the game runs: reworded, with the right answer moved to the top.
    const std::string reworded = "How many players does a team field at kick-off?";
    e2e::writeFile(corrections,
                   R"({"quiz_collection": [{"questions": [{"id": 101, "quiz_id": 1, "question": ")" +
                       reworded +
                       R"(", "answer_1": "11", "answer_2": "10", "answer_3": "9", "answer_4": "12",
                       "correct_answer_string": "11", "difficulty": 1}]}]})");
    game.advance(1);
    EXPECT_EQ(storedText()[0][0], shipped.question) << "the game took the question before its return";
    game.background();
    game.advance(1);
    game.foreground();
    EXPECT_TRUE(game.waitUntil([&] { return storedText()[0][0] == reworded; }));
    EXPECT_EQ(storedText()[0][1], "11");
    EXPECT_EQ(server.countLogLines("not used"), 0);

    e2e::openStageOne(game);
    EXPECT_EQ(game.textOf("questionLabel"), reworded);
    game.shot("question-corrected");
    game.advance(1);
    game.key("1");
    game.advance(0.6);
    EXPECT_EQ(game.textOf("correctCountLabel"), "1/10");
    EXPECT_EQ(e2e::query(game.dbPath(), "SELECT question_id, correct FROM user_answers"),
              (e2e::Rows{{"101", "1"}}));
    EXPECT_EQ(game.quit(), 0);
}
} // namespace
