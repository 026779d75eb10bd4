// The two additions of our own, played through the shipped programs: a device clock set forward
// opens no shootout the quiz server's clock has not released, and a question reported offline
// reaches the server once it answers.

#include "E2e.h"
#include "TestPaths.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <sstream>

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

// The shipped content with quiz `quizId` released at `releasedAt` instead, in `folder`: the content
// files for the server, and the game's database already in its data directory `gameDir`, as the
// shipped one copied on a first launch would be. A case that needs a release still to come by the
// real date brings its own, so it holds whatever day it runs on.
void releaseLater(int quizId, long long releasedAt, const std::string& folder, const std::string& gameDir)
{
    namespace fs = std::filesystem;
    const std::string idLine = "id: " + std::to_string(quizId);
    const std::time_t seconds = static_cast<std::time_t>(releasedAt);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
    int rewritten = 0;
    for (const auto& entry : fs::directory_iterator(std::string(TARNCUP_SOURCE_DIR) + "/assets/db/content"))
    {
        std::istringstream in(e2e::readFile(entry.path().string()));
        std::string text;
        bool ours = false;
        for (std::string line; std::getline(in, line);)
        {
            ours = ours || line == idLine;
            text += line + "\n";
        }
        if (ours)
        {
            const auto at = text.find("\nreleased:");
            const auto end = text.find('\n', at + 1);
            if (at == std::string::npos || end == std::string::npos)
                ADD_FAILURE() << entry.path() << " has no released: line";
            else
                text.replace(at, end - at, std::string("\nreleased: ") + day);
            ++rewritten;
        }
        e2e::writeFile(folder + entry.path().filename().string(), text);
    }
    ASSERT_EQ(rewritten, 1) << "quiz " << quizId << " in one content file";

    fs::copy_file(std::string(TARNCUP_TEST_ASSETS_DIR) + "/tarncupdb.db", gameDir + "tarncupdb.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((gameDir + "tarncupdb.db").c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE quizzes SET released_at = " + std::to_string(releasedAt) +
                            " WHERE id = " + std::to_string(quizId);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
}

TEST_F(OursE2e, ADeviceClockSetPastAReleaseKeepsTheShootoutLockedByTheServersClock)
{
    // Two months from today by the real clock, which is the server's; whole days, as content gives.
    const long long releasedAt = (realNow() / 86400 + 60) * 86400;
    const std::string content = folder("content");
    e2e::GameProcess::Options options;
    options.dataDir = folder("game");
    releaseLater(104, releasedAt, content, options.dataDir);
    e2e::QuizServerProcess::Options serverOptions;
    serverOptions.contentDir = content;
    e2e::QuizServerProcess& server = startServer(serverOptions);
    options.now = releasedAt + 30 * 86400; // the player's date, a month past the release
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
