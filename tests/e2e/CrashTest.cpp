// The crash harness: plays scripted stages and a shootout through the driver and kills the game
// (SIGKILL, no chance to save) at seeded random moments: while it launches (a first launch copying
// its database too), while it imports the question download, while it writes a setting, while an
// advert unlocks a stage, while it goes to the background, in the first 1.5 ms after an answer key
// (a judged answer commits in about 1.2 ms), at half time, and with the result card's upload on its
// way before the server could answer. It then starts the game again on the same data directory and
// checks what a player would lose: the database's integrity and no copy of it put aside as damaged,
// every judged answer in the log exactly once, the game state agreeing with its log, the settings
// file and the values it was seen to hold, the same device id at every launch, every result marked
// uploaded held by the quiz server, the quiz resuming at its next question, and the result the quiz
// server stored equal to the one the card showed.
//
// `make test` makes TARNCUP_CRASH_KILLS=20 kills (the default), `make crash-test` 200; the seed is
// TARNCUP_CRASH_SEED (default 26), printed with the figures so a failing run can be replayed.

#include "E2e.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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
    // The moments a kill lands in, counted for the figures.
    enum class Moment
    {
        Launch,
        Import,
        Setting,
        AdUnlock,
        Background,
        AfterKey,
        InAdvance,
        HalfTime,
        Upload,
        Card,
    };
    static constexpr const char* kMomentNames[] = {"launch",
                                                   "import",
                                                   "setting",
                                                   "AD UNLOCK",
                                                   "background",
                                                   "answer key",
                                                   "after an answer",
                                                   "half time",
                                                   "upload",
                                                   "result card"};

    CrashHarness()
        : random(static_cast<std::mt19937::result_type>(envNumber("TARNCUP_CRASH_SEED", 26)))
    {
    }

    // Whether to kill at the next step: one step in `oneIn`, about one in five for the steps of
    // play, so a kill lands in every quiz; the steps every launch passes through draw less often,
    // or they would take every kill.
    bool killNow(int oneIn = 5)
    {
        return kills < target && std::uniform_int_distribution<int>(0, oneIn - 1)(random) == 0;
    }

    long drawMicros(long maxMicros) { return std::uniform_int_distribution<long>(0, maxMicros)(random); }

    // Ends the game at `moment`, `maxMicros` or less after `command` was sent.
    void killDuring(GameProcess& game, Moment moment, const std::string& command, long maxMicros)
    {
        game.killDuringMicros(command, drawMicros(maxMicros));
        count(moment);
    }

    void count(Moment moment)
    {
        ++kills;
        ++byMoment[static_cast<int>(moment)];
        lastMoment = moment;
    }

    // Starts the game again after a kill; with a kill drawn, kills it while it launches, or while
    // it stores the question download that comes in during its first frames, first.
    bool restart(GameProcess& game)
    {
        if (killNow(8))
        {
            game.killDuringLaunch(drawMicros(60'000));
            count(Moment::Launch);
        }
        if (!game.start())
            return false;
        if (!killNow(8))
            return true;
        killDuring(game, Moment::Import, "advance 0.3", 20'000);
        return game.start();
    }

    // Every answer the driver saw judged (its key answered): quiz id -> question ids.
    std::map<int, std::set<int>> judged;
    // The card's score and "right/total" for each quiz whose result card was shown.
    std::map<int, std::pair<long long, std::string>> shownResults;

    // Settings the driver saw written (the prompt or the help was shown), which a kill must keep.
    std::set<std::string> settingsSeenSet;
    // The device id of the first launch of this device.
    std::string deviceId;

    // The checks after every restart; false (with the failures added) when one fails.
    bool checkAfterRestart(const GameProcess& game, const e2e::QuizServerProcess& server)
    {
        const int failuresBefore = failures();
        const std::string db = game.dbPath();
        EXPECT_EQ(e2e::query(db, "PRAGMA integrity_check"), (e2e::Rows{{"ok"}}));
        for (const auto& entry : std::filesystem::directory_iterator(game.dataDir()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos)
                << entry.path() << ": a kill made a file look damaged";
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
        const bool parses = !settings.HasParseError() && settings.IsObject();
        EXPECT_TRUE(parses) << "the settings file does not parse";
        if (parses)
        {
            for (const std::string& key : settingsSeenSet)
                EXPECT_TRUE(settings.HasMember(key.c_str()) && settings[key.c_str()].IsBool() &&
                            settings[key.c_str()].GetBool())
                    << "the setting " << key << " was lost";
            const e2e::Rows users = e2e::query(db, "SELECT device_id FROM users");
            const std::string stored = settings.HasMember("deviceId") && settings["deviceId"].IsString()
                                           ? settings["deviceId"].GetString()
                                           : "";
            EXPECT_FALSE(stored.empty()) << "no device id in the settings";
            EXPECT_EQ(users, (e2e::Rows{{stored}})) << "one player, under the device id of the settings";
            if (deviceId.empty())
                deviceId = stored;
            EXPECT_EQ(stored, deviceId) << "the device id changed at a launch";
        }
        // Uploaded means the server holds it: a kill between the server's answer and the mark only
        // sends it once more, never marks a result the server lacks.
        for (const auto& row : e2e::query(db, "SELECT quiz_id FROM game_states WHERE uploaded = 1"))
            EXPECT_GE(e2e::number(server.dbPath(),
                                  "SELECT r.score FROM results r JOIN players p ON p.id = r.player_id WHERE "
                                  "r.quiz_id = " +
                                      row[0] + " AND p.device_token = '" + deviceId + "'"),
                      0)
                << "quiz " << row[0] << " is marked uploaded and the server has no result for it";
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

    enum class Opened
    {
        Yes,
        Killed, // a kill was drawn on the way
        No,     // the way there was not found (a failure added)
    };

    // From wherever a launch lands to the first question of `quizId` on the screen, with the kills
    // drawn on the way: while the prompt's or the help's setting is written, while the sound is
    // switched (another setting), while an advert unlocks the stage.
    Opened openQuiz(GameProcess& game, int quizId)
    {
        game.advance(1);
        if (game.shows("No thanks"))
        {
            settingsSeenSet.insert("shownSocialLayer"); // written as the prompt shows
            if (killNow(8))
            {
                killDuring(game, Moment::Setting, "tap No thanks", 3'000);
                return Opened::Killed;
            }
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
            return Opened::No;
        }
        if (killNow(10))
        {
            killDuring(game, Moment::Setting, "tap-name soundButton", 3'000);
            return Opened::Killed;
        }
        game.tap(modeOf(quizId));
        game.advance(3.2);
        if (game.shows("HOW TO PLAY"))
        {
            settingsSeenSet.insert(quizId < 100 ? "shown_stages_help" : "shown_ridizoro_help");
            game.tap("CONTINUE");
            game.advance(0.5);
        }
        const e2e::Node scene = game.scene();
        const e2e::Node* button = scene.find("button", quizId);
        if (!button || !game.tapNode(*button))
        {
            ADD_FAILURE() << "no button for quiz " << quizId;
            return Opened::No;
        }
        game.advance(1.6);
        // A stage after a failed one opens by its advert: pressing it plays the advert (and so
        // does its AD UNLOCK); the reward unlocks it, and a second press opens it.
        const auto carouselUp = [&]
        {
            const e2e::Node root = game.scene();
            return !root.children.empty() && root.children.front().type == "QuizSelectionScene";
        };
        if (quizId < 100 && carouselUp())
        {
            if (game.shows("AD UNLOCK"))
                game.tap("AD UNLOCK");
            if (killNow(2))
            {
                // The house advert counts down, then its reward unlocks the stage and stores that.
                killDuring(game, Moment::AdUnlock, "advance 7", 30'000);
                return Opened::Killed;
            }
            game.advance(7);
            const e2e::Node again = game.scene();
            const e2e::Node* unlocked = again.find("button", quizId);
            if (!unlocked || !game.tapNode(*unlocked))
                return Opened::No;
            game.advance(1.6);
            if (!e2e::questionOnScreen(game))
            {
                ADD_FAILURE() << "stage " << quizId << " does not open after its advert";
                return Opened::No;
            }
        }
        return Opened::Yes;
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
    int checkedKills = 0; // kills followed by a restart and its checks
    int hotJournals = 0;
    int hotAfterKey = 0;
    Moment lastMoment = Moment::Launch;
    std::map<int, int> byMoment;
};

TEST_F(CrashHarness, KilledAtRandomMomentsThePlayerLosesNothing)
{
    e2e::QuizServerProcess& server = startServer();
    int survived = 0, devices = 0;
    // Each device plays the plan to its end, then the next one starts afresh, until every kill is made.
    while (kills < target && !HasFatalFailure())
    {
        ++devices;
        judged.clear();
        shownResults.clear();
        settingsSeenSet.clear();
        deviceId.clear();
        GameProcess& game = startGame(server.baseUrl());
        // A first launch killed while it copies and opens the database: from an empty folder again.
        if (killNow(4))
        {
            game.quit();
            std::filesystem::remove(game.dbPath());
            std::filesystem::remove(game.dataDir() + "settings.json");
            std::filesystem::remove(game.dataDir() + "device_id");
            game.killDuringLaunch(drawMicros(60'000));
            count(Moment::Launch);
        }
        // Half the devices fail stage 1, so stage 2 opens by its advert.
        const bool failFirstStage = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        int quizId = 0;
        while (kills < target)
        {
            // A killed game's database may hold a hot journal, which only a writer (the game's next
            // launch) rolls back: nothing is read before it runs again.
            if (!game.running())
            {
                std::error_code error;
                if (std::filesystem::file_size(game.dbPath() + "-journal", error) > 0 && !error)
                {
                    ++hotJournals; // the kill landed inside a write
                    hotAfterKey += lastMoment == Moment::AfterKey ? 1 : 0;
                }
                ASSERT_TRUE(restart(game)) << "the game does not start again after a kill";
                // One check for every kill since the last: a restart may be killed on its way.
                if (checkAfterRestart(game, server))
                    survived += kills - checkedKills;
                else
                    ADD_FAILURE() << "after kill " << kills << ":\n" << report();
                checkedKills = kills;
            }
            if ((quizId = nextQuiz(game)) == 0)
                break;
            const Opened opened = openQuiz(game, quizId);
            if (opened == Opened::Killed)
                continue;
            ASSERT_EQ(opened, Opened::Yes) << "quiz " << quizId << " cannot be opened:\n" << report();
            // The quiz resumes where it stopped: the question shown is not answered yet.
            if (const quizcontent::QuestionText* first = e2e::questionOnScreen(game))
            {
                EXPECT_EQ(judged[quizId].count(first->id), 0u)
                    << "quiz " << quizId << " resumes at question " << first->id << ", answered before";
            }
            bool killed = false;
            bool serverPaused = false;
            int waits = 0;
            while (!killed)
            {
                if (game.shows("PLAY AD TO CONTINUE"))
                {
                    if (killNow())
                    {
                        killDuring(game, Moment::HalfTime, "tap PLAY AD TO CONTINUE", 20'000);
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
                if (killNow(12))
                {
                    killDuring(game, Moment::Background, "background", 2'000);
                    killed = true;
                    break;
                }
                // Stages are answered right (stage 1 all wrong on a device that fails it), so their
                // kills alone (a question shown at a kill is lost) decide the rest; the shootout one
                // in four wrong.
                const bool right = quizId < 100 ? !(quizId == 1 && failFirstStage)
                                                : std::uniform_int_distribution<int>(0, 3)(random) != 0;
                const std::string key =
                    "key " + (right ? e2e::rightKey(*question) : e2e::wrongKey(*question));
                const std::string number = game.textOf("questionNumberLabel");
                const bool last = number == "QUESTION " + std::to_string(quizId < 100 ? 10 : 16);
                if (last && !serverPaused && killNow(3))
                {
                    // The card's upload leaves and cannot be answered: the kill comes before the
                    // mark, and the next launch sends the result again.
                    ::kill(server.pid(), SIGSTOP);
                    serverPaused = true;
                }
                else if (killNow())
                {
                    // Half the kills land within 1.5 ms of the key, while it is judged and committed.
                    if (std::uniform_int_distribution<int>(0, 1)(random) == 0)
                        killDuring(game, Moment::AfterKey, key, 1'500);
                    else if (game.run(key))
                    {
                        judged[quizId].insert(question->id);
                        killDuring(game, Moment::InAdvance, "advance 1.1", 40'000);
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
                ::kill(server.pid(), SIGCONT);
                std::string texts;
                for (const std::string& text : game.scene().shownTexts())
                    texts += " [" + text + "]";
                FAIL() << "quiz " << quizId << ": no result card; on the screen:" << texts << "\n" << before;
            }
            shownResults[quizId] = cardResult(game);
            if (serverPaused)
            {
                game.advance(0.5);
                game.kill();
                count(Moment::Upload);
                ::kill(server.pid(), SIGCONT);
                continue;
            }
            if (killNow())
            {
                killDuring(game, Moment::Card, "advance 0.5", 30'000);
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
            if (checkAfterRestart(game, server))
                survived += kills - checkedKills;
            checkedKills = kills;
        }
        // Every result whose card was seen reaches the server as the card showed it; one killed
        // before its upload goes out with the next launch or return to the foreground.
        game.background();
        game.advance(1);
        game.foreground();
        for (const auto& [id, shown] : shownResults)
        {
            const std::string sql =
                "SELECT r.score FROM results r JOIN players p ON p.id = r.player_id WHERE "
                "r.quiz_id = " +
                std::to_string(id) + " AND p.device_token = '" + deviceId + "'";
            EXPECT_TRUE(game.waitUntil([&] { return e2e::number(server.dbPath(), sql) >= 0; }, 20))
                << "quiz " << id << " never reached the server";
            EXPECT_EQ(e2e::number(server.dbPath(), sql), shown.first)
                << "quiz " << id << ": the card showed " << shown.first;
        }
        game.quit();
    }
    std::string moments;
    for (const auto& [moment, count] : byMoment)
        moments +=
            std::string(moments.empty() ? "" : ", ") + std::to_string(count) + " " + kMomentNames[moment];
    std::printf("crash harness: %d kills survived of %d made (%s; %d left a hot journal, %d of them "
                "answer-key kills), %d devices, seed %d\n",
                survived,
                kills,
                moments.c_str(),
                hotJournals,
                hotAfterKey,
                devices,
                envNumber("TARNCUP_CRASH_SEED", 26));
    RecordProperty("kills", kills);
    RecordProperty("survived", survived);
    EXPECT_EQ(survived, kills);
}
} // namespace
