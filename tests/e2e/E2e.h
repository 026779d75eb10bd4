#pragma once

// End-to-end support: the shipped programs as a player and an operator start them. A case starts
// `tarncup-server` on a free loopback port with its own results file and `tarncup --headless
// --drive` on a fresh data directory, plays through the driver (one command line in, one JSON line
// out), and reads both SQLite files. Every request to either program is bounded in time, so a
// broken build fails a case instead of hanging it; `e2e::Case` prints the driver's last answers and
// both programs' logs when a case fails.
//
//     class Mine : public e2e::Case {};
//     TEST_F(Mine, Plays)
//     {
//         e2e::QuizServerProcess& server = startServer();
//         e2e::GameProcess& game = startGame(server.baseUrl());
//         game.tap("No thanks");
//         ...
//         EXPECT_EQ(e2e::number(server.dbPath(), "SELECT count(*) FROM results"), 1);
//     }
//
// With TARNCUP_SCREENSHOTS_DIR set, `GameProcess::shot(name)` writes "<dir>/<name>.png" (a no-op
// otherwise) and TARNCUP_E2E_WINDOW sets every game's frame (default 960x640); `make screenshots`
// runs the cases that way once per screen shape.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tools/QuizContent.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <rapidjson/document.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e
{
// The game clock's start in most cases: 2027-01-01 00:00:00 UTC, when shootouts 1 and 2 of the
// shipped content are released and 3 and 4 are still to come.
constexpr long long kNow = 1'798'761'600;

using ChildProcess = test::ChildProcess;

// The last lines of a text file ("" when it cannot be read), for failure reports.
[[nodiscard]] std::string tailOfFile(const std::string& path, std::size_t lines);
[[nodiscard]] std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// `tarncup-server` in its own folder (results file "server.db", log "server.log").
class QuizServerProcess
{
public:
    struct Options
    {
        std::string facebook = "none"; // "dev" to resolve the development Facebook tokens
        std::string friendsFile;       // the development friends graph, with "dev"
        std::string questionsFile;     // a corrections file
        std::string contentDir;        // the quiz content files; "" for the shipped assets/db/content
        int port = 0;                  // 0: a free one, kept for restarts
    };

    QuizServerProcess(std::string folder, Options options);

    // Starts the server (again, on the same port and results file) and waits until it listens.
    bool start();
    // SIGTERM, as an operator stops it; the exit code.
    int stop();
    [[nodiscard]] bool running() const { return m_process.running(); }
    [[nodiscard]] pid_t pid() const { return m_process.pid(); }

    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/v1/quiz/"
    [[nodiscard]] std::string baseUrl() const;
    [[nodiscard]] std::string dbPath() const { return m_folder + "server.db"; }
    [[nodiscard]] std::string logPath() const { return m_folder + "server.log"; }
    // Log lines so far that contain `text`.
    [[nodiscard]] int countLogLines(const std::string& text) const;

    // A request as another client sends it; the status (0 when no answer) and body.
    struct Reply
    {
        int status = 0;
        std::string body;
    };
    [[nodiscard]] Reply get(const std::string& pathAndQuery) const;
    [[nodiscard]] Reply post(const std::string& path, const std::string& form) const;

private:
    std::string m_folder;
    Options m_options;
    int m_port = 0;
    ChildProcess m_process;
};

// One node of the driver's `dump`, with its subtree.
struct Node
{
    std::string type, name, text, picture;
    int tag = -1;
    bool shown = false;                         // visible, and so is every node above it
    double x = 0, y = 0, width = 0, height = 0; // in the world, design points
    std::vector<Node> children;

    // This node and every node below it named `name` (shown or not), in tree order.
    [[nodiscard]] std::vector<const Node*> named(const std::string& name) const;
    // The first of them with `tag` (any tag when -1); null when none.
    [[nodiscard]] const Node* find(const std::string& name, int tag = -1) const;
    // The shown nodes at and below this one of a type ("Label", "AnswerButton"), in tree order.
    [[nodiscard]] std::vector<const Node*> shownOfType(const std::string& type) const;
    // The first shown node at or below this one that shows the picture; null when none.
    [[nodiscard]] const Node* withPicture(const std::string& picture) const;
    // The text of find(name), "" when there is none.
    [[nodiscard]] std::string textOf(const std::string& name) const;
    // The texts of the shown nodes at and below this one, in tree order.
    [[nodiscard]] std::vector<std::string> shownTexts() const;
};

// `tarncup --headless --drive` on a data directory of its own.
class GameProcess
{
public:
    struct Options
    {
        std::string dataDir;
        std::string serverUrl;
        std::string window;   // "" for TARNCUP_E2E_WINDOW or 960x640
        long long now = kNow; // the game clock's start (--now)
        std::vector<std::string> extraArgs;
    };

    explicit GameProcess(Options options);
    ~GameProcess();

    // Starts the program (again, on the same data directory) and waits until it has launched; a
    // restart goes on at `now` plus the game time the earlier runs spent.
    bool start();
    // Ends the program as a crash would (SIGKILL), with no chance to save.
    void kill();
    // Sends `command` without waiting for its answer and kills the program `delayMs` milliseconds
    // of wall time later, so the kill lands while the command runs or just after it.
    void killDuring(const std::string& command, int delayMs);
    // The same to the microsecond, for kills that must land inside a write of a millisecond.
    void killDuringMicros(const std::string& command, long delayMicros);
    // Starts the program (again) and kills it `delayMicros` microseconds later, while it launches:
    // copies and opens its database, writes its settings.
    void killDuringLaunch(long delayMicros);
    // "quit" and the exit code (0 for a clean end).
    int quit();
    [[nodiscard]] bool running() const { return m_process.running(); }
    [[nodiscard]] pid_t pid() const { return m_process.pid(); }

    // One command and its answer; a missing or malformed answer fails the case and comes back as
    // {"ok":false}. Every exchange is kept for the failure report.
    rapidjson::Document ask(const std::string& command);
    // ask() and whether the answer is ok; a refusal fails the case with the command and the error.
    bool run(const std::string& command);

    void advance(double seconds) { run("advance " + number(seconds)); }
    bool tap(const std::string& text) { return run("tap " + text); }
    bool tapName(const std::string& name, int index = 0)
    {
        return run("tap-name " + name + " " + std::to_string(index));
    }
    bool key(const std::string& name) { return run("key " + name); }
    // A touch at the centre of a node of scene(), for what has neither a text nor a name.
    bool tapNode(const Node& node);
    void background() { run("background"); }
    void foreground() { run("foreground"); }
    // Whether a shown node shows `text` (through `find`) at a size a player can see.
    [[nodiscard]] bool shows(const std::string& text);
    // The running scene's node tree (through `dump`); an empty node when there is none.
    [[nodiscard]] Node scene();
    // The text of the first shown node named `name`, "" when none is shown.
    [[nodiscard]] std::string textOf(const std::string& name);

    // Advances the game one frame at a time until `condition` holds, for at most `seconds` of
    // wall time (the quiz server is another process: its answers take real time to come); false
    // when it never held.
    bool waitUntil(const std::function<bool()>& condition, double seconds = 20);
    // waitUntil() a shown node shows `text`; a failure of the case when it never does.
    bool waitForText(const std::string& text, double seconds = 20);

    // With TARNCUP_SCREENSHOTS_DIR set: the current frame as "<dir>/<name>.png".
    void shot(const std::string& name);

    [[nodiscard]] const std::string& dataDir() const { return m_options.dataDir; }
    // The game's SQLite file in its data directory.
    [[nodiscard]] std::string dbPath() const { return m_options.dataDir + "tarncupdb.db"; }
    [[nodiscard]] std::string logPath() const { return m_options.dataDir + "game.log"; }
    // The last exchanges with the driver, one "> command" and one "< answer" line each.
    [[nodiscard]] std::string lastExchanges() const;

    static std::string number(double value);

private:
    // Starts the program without waiting for its launch.
    bool launch();

    Options m_options;
    ChildProcess m_process;
    std::vector<std::string> m_exchanges;
    double m_gameSeconds = 0; // game time of the runs before this one
    double m_secondsNow = 0;  // game time of this run, from the last advance
};

// The quiz content files the shipped database and the server are made from.
class Content
{
public:
    // The shipped content (assets/db/content), read once.
    static const Content& shipped();

    [[nodiscard]] const quizcontent::QuizText& quiz(int quizId) const;
    [[nodiscard]] const quizcontent::QuestionText& question(int questionId) const;
    // The question whose text is `text`; null when none.
    [[nodiscard]] const quizcontent::QuestionText* byText(const std::string& text) const;
    // The quiz that holds a question.
    [[nodiscard]] const quizcontent::QuizText& quizOf(int questionId) const;

private:
    std::vector<quizcontent::QuizText> m_quizzes;
};

// Playing as a person would, knowing every answer: the question on the screen (null when the
// screen shows none or one the content does not hold), and answering it right or wrong with its
// key, then the second of feedback and the next question. `shotName` is the screenshot taken
// during the feedback. False when no known question was shown.
[[nodiscard]] const quizcontent::QuestionText* questionOnScreen(GameProcess& game);
bool answer(GameProcess& game, bool right, double thinkingSeconds = 1, const std::string& shotName = "");
// From a fresh launch, past the sign-in prompt ("No thanks") and the stages' help, to stage 1's
// first question with its fade over.
void openStageOne(GameProcess& game);

// The rows the leaderboard on the screen shows, top to bottom, each its texts ("1.", the name, the
// score, "answered: ..."); the list the chosen tab shows.
[[nodiscard]] std::vector<std::vector<std::string>> leaderboardRows(GameProcess& game);

// Waits until the leaderboard on the screen has its answer from the server (its own line reads
// "Me" or "Unranked"); false when it never came.
bool waitForLeaderboard(GameProcess& game);

// The driver's key (1 to 4, top down) of a question's right answer, and of one wrong answer.
[[nodiscard]] std::string rightKey(const quizcontent::QuestionText& question);
[[nodiscard]] std::string wrongKey(const quizcontent::QuestionText& question);
// The points the game's own scoring rule gives an answer.
[[nodiscard]] int points(int questionId, long long elapsedMs, bool correct);

// Reads a SQLite file, read-only, while its program may be writing it. NULL reads as "".
using Rows = std::vector<std::vector<std::string>>;
[[nodiscard]] Rows query(const std::string& dbPath, const std::string& sql);
// The first column of the first row as a number; -1 when there is none.
[[nodiscard]] long long number(const std::string& dbPath, const std::string& sql);

// The answer log of stage `quizId` in the game's database, a row an answer: question, correct, time,
// points. serverAnswers() reads the same columns from the result the server stored, in the same
// order, so that the two compare with EXPECT_EQ.
[[nodiscard]] Rows gameAnswers(const GameProcess& game, int quizId);
[[nodiscard]] Rows serverAnswers(const QuizServerProcess& server, int quizId);

// The base of the cases: a temporary folder, the programs the case started (stopped when it ends),
// and the report of the driver's last answers and both logs when the case failed.
class Case : public testing::Test
{
protected:
    Case();
    ~Case() override;
    void TearDown() override;

    // A new folder under the case's temporary folder, with a trailing '/'.
    std::string folder(const std::string& name);
    // A server in its own folder, started; a failure of the case when it does not start.
    QuizServerProcess& startServer(QuizServerProcess::Options options = {});
    // A game on a fresh data directory (or `options.dataDir`), started.
    GameProcess& startGame(const std::string& serverUrl, GameProcess::Options options = {});

    // What the failure report shows: every game's last exchanges and log, every server's log.
    [[nodiscard]] std::string report() const;

private:
    std::unique_ptr<test::TempDir> m_dir;
    std::vector<std::unique_ptr<QuizServerProcess>> m_servers;
    std::vector<std::unique_ptr<GameProcess>> m_games;
    int m_folders = 0;
};
} // namespace e2e
