// Players among players: a Facebook login with the development backend and friends graph, the
// friends' results on the leaderboard and a published score, and two games on one server.

#include "E2e.h"
#include "TestPaths.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
class Players : public e2e::Case
{
protected:
    // A result of stage 1 sent as another player's game sends it: the first `right` answers right
    // after `ms` milliseconds each, the rest wrong.
    static void uploadStageOne(const e2e::QuizServerProcess& server,
                               const std::string& device,
                               const std::string& facebookUser,
                               int right,
                               int ms)
    {
        std::string form = "quiz[id]=1&device_token=" + device;
        if (!facebookUser.empty())
            form += "&fb_access_token=dev." + facebookUser + ".00112233445566778899aabbccddeeff";
        const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);
        for (int i = 0; i < stage.no_of_questions; ++i)
        {
            const int id = stage.questions[static_cast<std::size_t>(i)].id;
            const bool correct = i < right;
            const std::string at = "&quiz[questions][" + std::to_string(i) + "]";
            form += at + "[question_id]=" + std::to_string(id) + at +
                    "[is_correct]=" + (correct ? "1" : "0") + at + "[time_ms]=" + std::to_string(ms) + at +
                    "[score]=" + std::to_string(e2e::points(id, ms, correct));
        }
        const e2e::QuizServerProcess::Reply reply = server.post("/api/v1/quiz/score/save", form);
        ASSERT_EQ(reply.status, 200);
        ASSERT_NE(reply.body.find("\"success\":true"), std::string::npos) << reply.body;
    }

    // The sum of the points of that upload.
    static long long stageOneScore(int right, int ms)
    {
        long long total = 0;
        const quizcontent::QuizText& stage = e2e::Content::shipped().quiz(1);
        for (int i = 0; i < right; ++i)
            total += e2e::points(stage.questions[static_cast<std::size_t>(i)].id, ms, true);
        return total;
    }

    static std::string padded(long long score, std::size_t digits)
    {
        std::string text = std::to_string(score);
        return std::string(text.size() < digits ? digits - text.size() : 0, '0') + text;
    }

    // From the menu into the stage carousel, past the first visit's help.
    static void openStages(e2e::GameProcess& game)
    {
        game.tap("WARM UP STAGES");
        game.advance(3.2);
        if (game.shows("HOW TO PLAY"))
            game.tap("CONTINUE");
        game.advance(0.5);
    }

    // Stage 1 from the carousel to its result card: the first `right` answers right.
    static void playStageOne(e2e::GameProcess& game, int right, double thinkingSeconds)
    {
        game.tapName("button", 0);
        game.advance(1.6);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(e2e::answer(game, i < right, thinkingSeconds)) << "question " << i + 1;
        game.advance(1);
    }

    using Rows = std::vector<std::vector<std::string>>;

    // A quiz server with the development Facebook backend and its friends graph.
    e2e::QuizServerProcess& startFacebookServer()
    {
        e2e::QuizServerProcess::Options options;
        options.facebook = "dev";
        options.friendsFile = std::string(TARNCUP_SOURCE_DIR) + "/server/dev-friends.json";
        return startServer(options);
    }

    // Past the first launch's prompt, then the menu's Facebook login.
    static void logIn(e2e::GameProcess& game)
    {
        game.advance(1);
        game.tap("No thanks");
        game.advance(1);
        ASSERT_TRUE(game.shows("LOGIN WITH FACEBOOK"));
        const e2e::Node scene = game.scene();
        const e2e::Node* button = scene.withPicture("facebook-enabled.png");
        ASSERT_TRUE(button);
        game.tapNode(*button);
        game.advance(1);
    }

    static e2e::GameProcess::Options facebookGame()
    {
        e2e::GameProcess::Options options;
        options.extraArgs = {"--facebook", "dev"};
        return options;
    }
};

TEST_F(Players, FacebookLoginFriendsResultsAndAPublishedScore)
{
    e2e::QuizServerProcess& server = startFacebookServer();
    // Two of Alex's friends have played stage 1; a stranger too.
    uploadStageOne(server, "device-sam", "dev-1002", 6, 5000);
    uploadStageOne(server, "device-priya", "dev-1003", 9, 3000);
    uploadStageOne(server, "device-stranger", "", 10, 1000);

    e2e::GameProcess& game = startGame(server.baseUrl(), facebookGame());
    ASSERT_NO_FATAL_FAILURE(logIn(game));
    EXPECT_TRUE(game.shows("LOGOUT"));
    EXPECT_FALSE(game.shows("LOGIN WITH FACEBOOK"));
    game.shot("menu-logged-in");
    EXPECT_TRUE(game.waitUntil(
        [&] {
            return e2e::number(game.dbPath(), "SELECT count(*) FROM users WHERE facebook_id = 'dev-1001'") ==
                   1;
        }));

    // The friends tab (the first one shown to a logged-in player): the two friends by score, then
    // the friends who can be invited.
    openStages(game);
    const long long priya = stageOneScore(9, 3000), sam = stageOneScore(6, 5000);
    EXPECT_TRUE(game.waitUntil([&] { return !e2e::leaderboardRows(game).empty(); }));
    EXPECT_EQ(e2e::leaderboardRows(game),
              (Rows{{"1.", "Priya", padded(priya, 7), "answered: 9/10"},
                    {"2.", "Sam", padded(sam, 7), "answered: 6/10"},
                    {"3.", "Jordan", "0000000", "answered: 0/10"},
                    {"4.", "Mika", "0000000", "answered: 0/10"}}));
    game.shot("stages-friends-board");

    // Alex plays and goes ahead of both friends, behind the stranger overall.
    playStageOne(game, 10, 1);
    ASSERT_TRUE(game.waitForText("You passed!"));
    EXPECT_TRUE(game.waitForText("1st of 3"));
    EXPECT_TRUE(game.shows("2nd of 4"));
    EXPECT_EQ(e2e::number(server.dbPath(),
                          "SELECT count(*) FROM results r JOIN players p ON p.id = r.player_id "
                          "WHERE p.facebook_id = 'dev-1001' AND r.quiz_id = 1"),
              1);

    const std::vector<std::string> cardTexts = game.scene().shownTexts();
    std::string cardScore;
    for (const std::string& text : cardTexts)
        cardScore += text + " ";

    // PUBLISH SCORE: the development backend asks for the permission, posts, and the card leads on.
    game.tapName("publishButton");
    game.advance(0.3);
    EXPECT_TRUE(game.waitUntil([&] { return game.scene().find("publishTick") != nullptr; }, 5));
    game.shot("result-published");
    game.advance(2.5);
    EXPECT_TRUE(game.shows("STAGES"));
    const std::string shares = e2e::readFile(game.dataDir() + "shares.jsonl");
    EXPECT_NE(
        shares.find("I just completed Warm-up 1: Kick-off and answered 10 out of 10. Can you beat that?"),
        std::string::npos)
        << shares;
    EXPECT_EQ(std::count(shares.begin(), shares.end(), '\n'), 1);

    // The shared link is the result's own page, which shows what the card showed (the overall
    // rank; the friends rank is no one else's business).
    rapidjson::Document share;
    share.Parse(shares.substr(0, shares.find('\n')).c_str());
    ASSERT_TRUE(share.IsObject() && share.HasMember("link") && share["link"].IsString()) << shares;
    const std::string link = share["link"].GetString();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port()) + "/results/";
    ASSERT_EQ(link.rfind(origin, 0), 0u) << link;
    const e2e::QuizServerProcess::Reply page = server.get(link.substr(link.find("/results/")));
    EXPECT_EQ(page.status, 200);
    const long long stored = e2e::number(server.dbPath(),
                                         "SELECT r.score FROM results r JOIN players p ON p.id = r.player_id "
                                         "WHERE p.facebook_id = 'dev-1001' AND r.quiz_id = 1");
    EXPECT_TRUE(cardScore.find(padded(stored, 8)) != std::string::npos) << cardScore;
    for (const std::string& shown : {padded(stored, 8),
                                     std::string("2nd of 4"),
                                     std::string("10 of 10"),
                                     std::string("Warm-up 1: Kick-off"),
                                     std::string("<bdi>Alex</bdi>")})
        EXPECT_NE(page.body.find(shown), std::string::npos) << shown << "\n" << page.body;
    EXPECT_EQ(game.quit(), 0);
}

// Alex has played stage 1 on a tablet and plays it again, less well, in this game on a phone:
// Alex is one row on each board, with the tablet's result, and ranks count Alex once.
TEST_F(Players, APlayerOnTwoDevicesIsOneRowWithTheirBestResult)
{
    e2e::QuizServerProcess& server = startFacebookServer();
    uploadStageOne(server, "alex-tablet", "dev-1001", 9, 3000);
    uploadStageOne(server, "device-sam", "dev-1002", 6, 5000);
    uploadStageOne(server, "device-stranger", "", 3, 5000);

    e2e::GameProcess& game = startGame(server.baseUrl(), facebookGame());
    ASSERT_NO_FATAL_FAILURE(logIn(game));
    ASSERT_TRUE(game.shows("LOGOUT"));
    openStages(game);
    playStageOne(game, 7, 2);
    ASSERT_TRUE(game.waitForText("You passed!"));
    const long long phone = e2e::number(game.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 1");
    const long long tablet = stageOneScore(9, 3000);
    ASSERT_LT(phone, tablet);
    EXPECT_TRUE(game.waitForText("1st of 2"));
    EXPECT_TRUE(game.shows("1st of 3"));
    game.shot("result-second-device");

    // The carousel moves on to stage 2; stage 1's board is one to the left.
    game.tap("CONTINUE WITHOUT PUBLISHING");
    game.advance(2.5);
    game.key("left");
    game.advance(1);
    EXPECT_TRUE(game.waitUntil([&] { return game.textOf("myPositionLabel") == "1st of 2"; }));
    EXPECT_EQ(e2e::leaderboardRows(game),
              (Rows{{"1.", "Alex", padded(tablet, 7), "answered: 9/10"},
                    {"2.", "Sam", padded(stageOneScore(6, 5000), 7), "answered: 6/10"},
                    {"3.", "Jordan", "0000000", "answered: 0/10"},
                    {"4.", "Mika", "0000000", "answered: 0/10"}}));
    game.shot("stages-board-second-device");
    EXPECT_EQ(e2e::number(server.dbPath(), "SELECT count(*) FROM results WHERE quiz_id = 1"), 4);
    EXPECT_EQ(game.quit(), 0);
}

TEST_F(Players, TwoGamesOnOneServerRankedByTheirScores)
{
    e2e::QuizServerProcess& server = startServer();
    e2e::GameProcess& first = startGame(server.baseUrl());
    e2e::GameProcess& second = startGame(server.baseUrl());
    for (e2e::GameProcess* game : {&first, &second})
    {
        game->advance(1);
        game->tap("No thanks");
        game->advance(1);
        openStages(*game);
    }
    // The second player is faster but gets fewer right, too few to pass: the first one scores more.
    playStageOne(first, 9, 4);
    playStageOne(second, 4, 1);
    ASSERT_TRUE(second.shows("You failed"));
    ASSERT_TRUE(first.waitForText("1st of 1"));
    ASSERT_TRUE(second.waitForText("2nd of 2"));
    second.shot("result-stage-failed");
    const long long firstScore =
        e2e::number(first.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 1");
    const long long secondScore =
        e2e::number(second.dbPath(), "SELECT score FROM game_states WHERE quiz_id = 1");
    ASSERT_GT(firstScore, secondScore);
    EXPECT_EQ(e2e::query(server.dbPath(), "SELECT score FROM results WHERE quiz_id = 1 ORDER BY score DESC"),
              (e2e::Rows{{std::to_string(firstScore)}, {std::to_string(secondScore)}}));

    // Both boards, in either game, list both results by score, each game's own rank beside it.
    for (e2e::GameProcess* game : {&first, &second})
    {
        game->tap("CONTINUE WITHOUT PUBLISHING");
        game->advance(2.5);
        game->key("left");
        game->advance(1);
        const std::string rank = game == &first ? "1st of 2" : "2nd of 2";
        EXPECT_TRUE(game->waitUntil([&] { return game->textOf("myPositionLabel") == rank; })) << rank;
        EXPECT_EQ(e2e::leaderboardRows(*game),
                  (Rows{{"1.", "Player 1", padded(firstScore, 7), "answered: 9/10"},
                        {"2.", "Player 2", padded(secondScore, 7), "answered: 4/10"}}));
    }
    second.shot("stages-board-two-players");
    // The failed stage 1 leaves stage 2 to an advert.
    EXPECT_EQ(second.scene().find("button", 2)->textOf("actionLabel"), "AD UNLOCK");
    second.key("right");
    second.advance(1);
    e2e::waitForLeaderboard(second);
    second.shot("stages-ad-unlock");
    EXPECT_EQ(first.quit(), 0);
    EXPECT_EQ(second.quit(), 0);
}
} // namespace
