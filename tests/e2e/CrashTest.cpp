// The crash harness: plays scripted stages and a shootout through the driver and kills the game
// (SIGKILL, no chance to save) at seeded random moments, many of them in the first milliseconds
// after an answer key, then starts it again on the same data directory and checks what a player
// would lose: the database's integrity, every judged answer in the log exactly once, the game state
// agreeing with its log, the settings file, the quiz resuming at its next question, and the result
// the quiz server stored equal to the one the card showed.
//
// `make test` makes TARNCUP_CRASH_KILLS=20 kills (the default), `make crash-test` 200; the seed is
// TARNCUP_CRASH_SEED (default 26), printed with the figures so a failing run can be replayed.

#include "E2e.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

namespace
{
using e2e::GameProcess;

int envNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The quizzes a device plays, in order: two warm-up stages and a released shootout.
struct Planned
{
    int quizId;
    const char* mode;
};
constexpr Planned kPlan[] = {{1, "WARM UP STAGES"}, {2, "WARM UP STAGES"}, {101, "RIDIZORO QUIZ"}};

class CrashHarness : public e2e::Case
{
protected:
    struct Kill
    {
        enum class When
        {
            AfterKey,  // within 15 ms of an answer key, while it is judged and stored
            InAdvance, // some milliseconds into a stretch of game time
            Between,   // between two commands
        };
        When when = When::Between;
        int delayMs = 0;
    };

    CrashHarness()
        : random(static_cast<std::mt19937::result_type>(envNumber("TARNCUP_CRASH_SEED", 26)))
    {
    }

    // Whether to kill at the next step; about one step in five, so a kill lands in every quiz.
    bool killNow() { return kills < target && std::uniform_int_distribution<int>(0, 4)(random) == 0; }

    // Ends the game at the kind of moment the harness draws, after `command` when one is given.
    void killDuring(GameProcess& game, const std::string& command, int maxDelayMs)
    {
        const int delay = std::uniform_int_distribution<int>(0, maxDelayMs)(random);
        game.killDuring(command, delay);
        ++kills;
    }

    // Every answer the driver saw judged (its key answered): quiz id -> question ids.
    std::map<int, std::set<int>> judged;
    // The card's score and "right/total" for each quiz whose result card was shown.
    std::map<int, std::pair<long long, std::string>> shownResults;

    // The checks after every restart; false (with the failures added) when one fails.
    bool checkAfterRestart(const GameProcess& game)
    {
        const int failuresBefore = failures();
        const std::string db = game.dbPath();
        EXPECT_EQ(e2e::query(db, "PRAGMA integrity_check"), (e2e::Rows{{"ok"}}));
        EXPECT_EQ(e2e::number(db,
                              "SELECT count(*) FROM (SELECT 1 FROM user_answers GROUP BY game_state_id, "
                              "question_id HAVING count(*) > 1)"),
                  0)
            << "an answer in the log twice";
        for (const auto& [quizId, questions] : judged)
        {
            for (const int question : questions)
                EXPECT_EQ(e2e::number(db,
                                      "SELECT count(*) FROM user_answers a JOIN game_states s ON s.id = "
                                      "a.game_state_id WHERE s.quiz_id = " +
                                          std::to_string(quizId) +
                                          " AND a.question_id = " + std::to_string(question)),
                          1)
                    << "quiz " << quizId << ": the judged answer to question " << question << " is lost";
        }
        // The state and its log: the counts are the log's.
        for (const auto& row :
             e2e::query(db,
                        "SELECT s.quiz_id, s.score, s.questions_answered_correctly, s.questions_answered, "
                        "(SELECT coalesce(sum(score), 0) FROM user_answers WHERE game_state_id = s.id), "
                        "(SELECT coalesce(sum(correct), 0) FROM user_answers WHERE game_state_id = s.id), "
                        "(SELECT count(*) FROM user_answers WHERE game_state_id = s.id) FROM game_states s"))
        {
            EXPECT_EQ(row[1], row[4]) << "quiz " << row[0] << ": the state's score is not its log's";
            EXPECT_EQ(row[2], row[5]) << "quiz " << row[0] << ": the state's right answers are not its log's";
            // A question counts once shown: one on the screen at a kill stays counted, unanswered.
            EXPECT_GE(std::stoll(row[3]), std::stoll(row[6]))
                << "quiz " << row[0] << ": fewer questions shown than answers in the log";
        }
        rapidjson::Document settings;
        settings.Parse(e2e::readFile(game.dataDir() + "settings.json").c_str());
        EXPECT_TRUE(!settings.HasParseError() && settings.IsObject()) << "the settings file does not parse";
        return failures() == failuresBefore;
    }

    static int failures()
    {
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            count += result->GetTestPartResult(i).failed() ? 1 : 0;
        return count;
    }

    // The first planned quiz not complete on this device; 0 when all are.
    static int nextQuiz(const GameProcess& game)
    {
        for (const Planned& planned : kPlan)
            if (e2e::number(game.dbPath(),
                            "SELECT complete FROM game_states WHERE quiz_id = " +
                                std::to_string(planned.quizId)) != 1)
                return planned.quizId;
        return 0;
    }

    static const char* modeOf(int quizId)
    {
        for (const Planned& planned : kPlan)
            if (planned.quizId == quizId)
                return planned.mode;
        return "";
    }

    // From wherever a launch lands to the first question of `quizId` on the screen; false when the
    // way there is not found.
    bool openQuiz(GameProcess& game, int quizId)
    {
        game.advance(1);
        if (game.shows("No thanks"))
        {
            game.tap("No thanks");
            game.advance(1);
        }
        // After a result card the carousel of its mode is up: back to the menu.
        for (int i = 0; i < 3 && !game.shows(modeOf(quizId)); ++i)
        {
            game.key("escape");
            game.advance(2);
        }
        if (!game.shows(modeOf(quizId)))
        {
            ADD_FAILURE() << "no " << modeOf(quizId) << " on the screen";
            return false;
        }
        game.tap(modeOf(quizId));
        game.advance(3.2);
        if (game.shows("HOW TO PLAY"))
        {
            game.tap("CONTINUE");
            game.advance(0.5);
        }
        const e2e::Node scene = game.scene();
        const e2e::Node* button = scene.find("button", quizId);
        if (!button || !game.tapNode(*button))
        {
            ADD_FAILURE() << "no button for quiz " << quizId;
            return false;
        }
        game.advance(1.6);
        // A stage after one failed (answers lost to kills count as not given) opens by its advert.
        if (!e2e::questionOnScreen(game) && game.shows("AD UNLOCK"))
        {
            game.tap("AD UNLOCK");
            game.advance(7);
            const e2e::Node again = game.scene();
            const e2e::Node* unlocked = again.find("button", quizId);
            if (!unlocked || !game.tapNode(*unlocked))
                return false;
            game.advance(1.6);
        }
        return true;
    }

    // The card's score (8 digits or more) and "right/total", from the texts it shows.
    static std::pair<long long, std::string> cardResult(GameProcess& game)
    {
        std::pair<long long, std::string> result{-1, ""};
        static const std::regex score("^[0-9]{8,}$"), got("^[0-9]+/[0-9]+$");
        for (const std::string& text : game.scene().shownTexts())
        {
            if (std::regex_match(text, score))
                result.first = std::stoll(text);
            else if (std::regex_match(text, got))
                result.second = text;
        }
        return result;
    }

    std::mt19937 random;
    int target = envNumber("TARNCUP_CRASH_KILLS", 20);
    int kills = 0;
};

TEST_F(CrashHarness, KilledAtRandomMomentsThePlayerLosesNothing)
{
    e2e::QuizServerProcess& server = startServer();
    int survived = 0, devices = 0, afterKey = 0;
    // Each device plays the plan to its end, then the next one starts afresh, until every kill is made.
    while (kills < target && !HasFatalFailure())
    {
        ++devices;
        judged.clear();
        shownResults.clear();
        GameProcess& game = startGame(server.baseUrl());
        int quizId = 0;
        while (kills < target)
        {
            // A killed game's database may hold a hot journal, which only a writer (the game's next
            // launch) rolls back: nothing is read before it runs again.
            if (!game.running())
            {
                ASSERT_TRUE(game.start()) << "the game does not start again after a kill";
                if (checkAfterRestart(game))
                    ++survived;
                else
                    ADD_FAILURE() << "after kill " << kills << ":\n" << report();
            }
            if ((quizId = nextQuiz(game)) == 0)
                break;
            ASSERT_TRUE(openQuiz(game, quizId)) << "quiz " << quizId << " cannot be opened:\n" << report();
            // The quiz resumes where it stopped: the question shown is not answered yet.
            if (const quizcontent::QuestionText* first = e2e::questionOnScreen(game))
            {
                EXPECT_EQ(judged[quizId].count(first->id), 0u)
                    << "quiz " << quizId << " resumes at question " << first->id << ", answered before";
            }
            bool killed = false;
            int waits = 0;
            while (!killed)
            {
                if (game.shows("PLAY AD TO CONTINUE"))
                {
                    if (killNow())
                    {
                        killDuring(game, "tap PLAY AD TO CONTINUE", 20);
                        killed = true;
                        break;
                    }
                    game.tap("PLAY AD TO CONTINUE");
                    game.advance(6);
                    continue;
                }
                const quizcontent::QuestionText* question = e2e::questionOnScreen(game);
                if (!question)
                    break;
                if (judged[quizId].count(question->id))
                {
                    // The last question of a half or of the quiz stays behind its card: wait for it.
                    game.advance(0.5);
                    if (++waits > 20)
                        break;
                    continue;
                }
                waits = 0;
                game.advance(std::uniform_real_distribution<double>(0.5, 3)(random));
                // Stages are answered right, so their kills alone (a question shown at a kill is
                // lost) decide whether the next stage needs its advert; the shootout one in four wrong.
                const bool right = quizId < 100 || std::uniform_int_distribution<int>(0, 3)(random) != 0;
                const std::string key =
                    "key " + (right ? e2e::rightKey(*question) : e2e::wrongKey(*question));
                if (killNow())
                {
                    // Half the kills land in the first 15 ms after the key, while it is stored.
                    if (std::uniform_int_distribution<int>(0, 1)(random) == 0)
                    {
                        killDuring(game, key, 15);
                        ++afterKey;
                    }
                    else if (game.run(key))
                    {
                        judged[quizId].insert(question->id);
                        killDuring(game, "advance 1.1", 40);
                    }
                    killed = true;
                    break;
                }
                ASSERT_TRUE(game.run(key));
                judged[quizId].insert(question->id);
                game.advance(1.1);
            }
            if (killed)
                continue;
            // The result card, then its upload.
            const std::string before = game.lastExchanges();
            if (!game.waitUntil([&] { return cardResult(game).first >= 0; }))
            {
                std::string texts;
                for (const std::string& text : game.scene().shownTexts())
                    texts += " [" + text + "]";
                FAIL() << "quiz " << quizId << ": no result card; on the screen:" << texts << "\n" << before;
            }
            shownResults[quizId] = cardResult(game);
            if (killNow())
            {
                killDuring(game, "advance 0.5", 30);
                continue;
            }
            game.waitUntil(
                [&]
                {
                    return e2e::number(game.dbPath(),
                                       "SELECT uploaded FROM game_states WHERE quiz_id = " +
                                           std::to_string(quizId)) == 1;
                },
                10);
            game.tap("CONTINUE WITHOUT PUBLISHING");
            game.advance(2.5);
        }
        if (!game.running() && kills >= target)
        {
            ASSERT_TRUE(game.start());
            if (checkAfterRestart(game))
                ++survived;
        }
        // Every result whose card was seen reaches the server as the card showed it; one killed
        // before its upload goes out with the next launch or return to the foreground.
        game.background();
        game.advance(1);
        game.foreground();
        const e2e::Rows users = e2e::query(game.dbPath(), "SELECT device_id FROM users");
        const std::string device = users.empty() ? "" : users[0][0];
        for (const auto& [id, shown] : shownResults)
        {
            const std::string sql =
                "SELECT r.score FROM results r JOIN players p ON p.id = r.player_id WHERE "
                "r.quiz_id = " +
                std::to_string(id) + " AND p.device_token = '" + device + "'";
            EXPECT_TRUE(game.waitUntil([&] { return e2e::number(server.dbPath(), sql) >= 0; }, 20))
                << "quiz " << id << " never reached the server";
            EXPECT_EQ(e2e::number(server.dbPath(), sql), shown.first)
                << "quiz " << id << ": the card showed " << shown.first;
        }
        game.quit();
    }
    std::printf("crash harness: %d kills survived of %d made (%d within 15 ms of an answer key), %d devices, "
                "seed %d\n",
                survived,
                kills,
                afterKey,
                devices,
                envNumber("TARNCUP_CRASH_SEED", 26));
    RecordProperty("kills", kills);
    RecordProperty("survived", survived);
    EXPECT_EQ(survived, kills);
}
} // namespace
