// The two additions of our own, played through the shipped programs: a device clock set forward
// opens no shootout the quiz server's clock has not released, and a question reported offline
// reaches the server once it answers.

#include "E2e.h"
#include "TestPaths.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace
{
long long realNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class OursE2e : public e2e::Case
{
};

TEST_F(OursE2e, ADeviceClockSetPastAReleaseKeepsTheShootoutLockedByTheServersClock)
{
    const quizcontent::QuizText& last = e2e::Content::shipped().quiz(104);
    if (realNow() >= last.released_at)
        GTEST_SKIP() << "every shipped shootout is released by today's date; the rule itself is held by "
                        "ReleaseClockTest on a manual clock";
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess::Options options;
    options.now = last.released_at + 30 * 86400; // the player's date, a month past the release
    e2e::GameProcess& game = startGame(server.baseUrl(), options);
    // The launch's question download brings the server's Date, which the game keeps in its settings.
    ASSERT_TRUE(game.waitUntil(
        [&] {
            return e2e::readFile(game.dataDir() + "settings.json").find("releaseClockAnchor") !=
                   std::string::npos;
        }));
    game.advance(1);
    game.tap("No thanks");
    game.advance(1);
    game.tap("RIDIZORO QUIZ");
    game.advance(3.2);
    game.tap("CONTINUE");
    game.advance(0.5);
    const e2e::Node scene = game.scene();
    const e2e::Node* button = scene.find("button", 104);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->find("banner")->picture, "quizselection/ridizoro_playin_banner.png");
    const std::string countdown = button->textOf("releasedOnLabel");
    EXPECT_NE(countdown, "PLAY");
    EXPECT_NE(countdown.find("DAY"), std::string::npos) << countdown << ": days away by the server's clock";
    game.shot("shootouts-carousel-server-clock");
}

TEST_F(OursE2e, AQuestionReportedOfflineIsStoredByTheServerAfterARestart)
{
    e2e::QuizServerProcess& server = startServer();
    ASSERT_EQ(server.stop(), 0);
    e2e::GameProcess& game = startGame(server.baseUrl());
    e2e::openStageOne(game);

    // A wrong answer shows the right one, and beside it the REPORT.
    const quizcontent::QuestionText* question = e2e::questionOnScreen(game);
    ASSERT_TRUE(question);
    game.key(e2e::wrongKey(*question));
    game.advance(0.2);
    ASSERT_TRUE(game.tap("REPORT"));
    game.advance(0.5);
    ASSERT_TRUE(game.shows("Report this question as wrong or unclear?"));
    game.shot("play-report-question");
    game.tap("YES, REPORT IT");
    game.advance(0.2);
    EXPECT_EQ(e2e::number(game.dbPath(),
                          "SELECT count(*) FROM question_reports WHERE sent = 0 AND question_id = " +
                              std::to_string(question->id)),
              1);
    ASSERT_EQ(game.quit(), 0);

    // The server is back and the game starts again: the report goes out with the launch's jobs.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(game.start());
    EXPECT_TRUE(game.waitUntil(
        [&]
        { return e2e::number(game.dbPath(), "SELECT count(*) FROM question_reports WHERE sent = 1") == 1; }));
    EXPECT_EQ(e2e::number(server.dbPath(),
                          "SELECT count(*) FROM question_reports WHERE question_id = " +
                              std::to_string(question->id)),
              1);
    game.background();
    game.advance(1);
    game.foreground();
    game.advance(1);
    EXPECT_EQ(server.countLogLines("POST /api/v1/quiz/question/report"), 1) << "sent once";

    // What the content editor reads.
    ASSERT_EQ(server.stop(), 0);
    const std::string command =
        std::string(TARNCUP_SERVER_PROGRAM) + " reports --db '" + server.dbPath() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    EXPECT_NE(out.find(question->question), std::string::npos) << out;
    EXPECT_NE(out.find("right answer: " + question->correct_answer), std::string::npos) << out;
}
} // namespace
