// Ranks and leaderboards after several players, read with the game's own leaderboard reader.

#include "ServerHarness.h"
#include "support/LogCapture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using ServerApi::LeaderboardType;
using servertest::Answer;
using servertest::answerLog;
using servertest::Backend;
using servertest::devToken;
using servertest::RunningServer;

// Drives real uploads and leaderboard reads against running test servers and checks the order,
// ranks, names and friends that come back. Two helpers carry most of the traffic: one builds an
// answer log, sends it and requires the server to accept it, the other fetches a board as the
// parsed reply the game would see. Players exist only through the device names and tokens passed
// in, so the order of the calls in a test decides player numbers, ties and which account a device
// belongs to. Scores are taken from the same answer logs that are uploaded, or compared with each
// other, instead of being written as fixed points. The tests are parameterised and run once for
// each storage backend.
void upload(const RunningServer& server,
            int quizId,
            const std::string& device,
            const std::vector<Answer>& answers,
            const std::string& token = "")
{
    test::LogCapture quiet;
    const ServerApi::Response response = server.upload(quizId, device, token, answerLog(quizId, answers));
    ASSERT_TRUE(ServerApi::readScoreUpload(response).accepted) << response.body;
}

ServerApi::LeaderboardReply board(const RunningServer& server,
                                  const std::string& device,
                                  LeaderboardType type,
                                  int quizId,
                                  const std::string& token = "")
{
    test::LogCapture quiet;
    ServerApi::LeaderboardReply reply = server.board(device, token, type, quizId);
    // A fatal ASSERT needs a function returning void, so a refused read is only recorded here and
    // the caller still gets the reply to look at.
    EXPECT_TRUE(reply.accepted);
    return reply;
}

// Flattens entries to strings so that one vector comparison checks order, length and the invitable
// flag together. An invitable friend named Jordan becomes "Jordan (invite)".
std::vector<std::string> names(const std::vector<ServerApi::LeaderboardEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.displayName + (e.invitable ? " (invite)" : ""));
    return out;
}

// Players get numbered names in the order they first reached the server. Player 1 ("c") arrives
// first, with a result for quiz 2, and only later ties on quiz 1: ties are ordered by when the
// score was reached, not by who the player is or when they first came.
class Ranks : public testing::TestWithParam<Backend>
{
protected:
    // Runs before each test on a fresh fixture, so each test starts from these seven uploads.
    // Their order is part of the expected results: it sets the player numbers (c=1, a=2, b=3, d=4,
    // e=5) and the order within ties. Moving a line changes both.
    void SetUp() override
    {
        upload(server, 2, "c", {{21, false, 0}});                   // Player 1
        upload(server, 1, "a", {{11, true, 300}});                  // Player 2: one right
        upload(server, 1, "b", {{11, true, 300}, {14, true, 300}}); // Player 3: two right
        upload(server, 1, "d", {{11, false, 0}});                   // Player 4: none
        // The same two answers as b in the opposite order, which must give the same score for the
        // tie to hold.
        upload(server, 1, "e", {{14, true, 300}, {11, true, 300}}); // Player 5: ties with b
        upload(server, 1, "c", {{11, true, 300}, {14, true, 300}}); // ties with b and e, last
        upload(server, 2, "a", {{21, true, 300}});                  // a's total now passes everyone's
    }
    const RunningServer server{GetParam()};
    // The points for one right answer, read from the log itself, so the expectations follow the
    // scoring rule if it changes. The checks rely on both quiz 1 answers being worth the same, as
    // a two-answer score is expected to be 2 * one.
    const int one = answerLog(1, {{11, true, 300}}).at(0).score;
    const int quiz2 = answerLog(2, {{21, true, 300}}).at(0).score;
};

TEST_P(Ranks, OneQuizOrdersByScoreAndTiesShareARankInTheOrderTheyWereReached)
{
    const ServerApi::LeaderboardReply reply = board(server, "d", LeaderboardType::QUIZ, 1);
    // Fatal on purpose: the checks below index into the list, which would be out of range if it
    // came back empty.
    ASSERT_EQ(names(reply.globalScores),
              (std::vector<std::string>{"Player 3", "Player 5", "Player 1", "Player 2", "Player 4"}));
    std::vector<int> scores;
    for (const auto& e : reply.globalScores)
        scores.push_back(e.score);
    EXPECT_EQ(scores, (std::vector<int>{2 * one, 2 * one, 2 * one, one, 0}));
    EXPECT_EQ(reply.globalScores[0].correctAnswers, 2);
    // Three players share 1st, so the next one, a, is 4th and not 2nd, and d with no points is
    // 5th. The total counts d too: a score of 0 is still a result.
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "5th of 5");
    EXPECT_EQ(board(server, "c", LeaderboardType::QUIZ, 1).myGlobalScore.rankLabel, "1st of 5");
    EXPECT_EQ(board(server, "a", LeaderboardType::QUIZ, 1).myGlobalScore.rankLabel, "4th of 5");
    // Without a Facebook login the friends list is empty and there is no friends standing.
    EXPECT_TRUE(reply.friendScores.empty());
    EXPECT_FALSE(reply.myFriendsScore.present);
}

TEST_P(Ranks, TheOverallBoardSumsEveryQuizWithSumKeys)
{
    const ServerApi::LeaderboardReply reply = board(server, "c", LeaderboardType::ALL, 0);
    // Player 2 leads with one + quiz2 against 2 * one for the three tied players, which holds only
    // while the quiz 2 answer is worth more than a quiz 1 answer. The tied ones keep the order in
    // which they reached their total, so c, who was first on the server but scored last, comes
    // after b and e.
    ASSERT_EQ(names(reply.globalScores),
              (std::vector<std::string>{"Player 2", "Player 3", "Player 5", "Player 1", "Player 4"}));
    EXPECT_EQ(reply.globalScores[0].score, one + quiz2);
    EXPECT_EQ(reply.globalScores[0].correctAnswers, 0); // an overall board carries no answered count
    ASSERT_TRUE(reply.myGlobalScore.present);
    // The wrong answer on quiz 2 adds 0, so c's total is just the quiz 1 score.
    EXPECT_EQ(reply.myGlobalScore.score, 2 * one);
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "2nd of 5");
    // A quiz id of 0 asks for the same board, read with the one-quiz keys it was asked with.
    const ServerApi::LeaderboardReply asQuiz = board(server, "c", LeaderboardType::QUIZ, 0);
    EXPECT_EQ(names(asQuiz.globalScores), names(reply.globalScores));
    EXPECT_EQ(asQuiz.myGlobalScore.rankLabel, "2nd of 5");
}

TEST_P(Ranks, APlayerWithoutAResultIsUnranked)
{
    // Nobody has uploaded quiz 3 and this device has uploaded nothing, so the read must succeed
    // with an empty list and no standing of its own.
    const ServerApi::LeaderboardReply reply = board(server, "newcomer", LeaderboardType::QUIZ, 3);
    EXPECT_TRUE(reply.globalScores.empty());
    EXPECT_FALSE(reply.myGlobalScore.present);
}

// Separate from Ranks because these tests start their own servers and need boards without its
// players.
class Leaderboard : public testing::TestWithParam<Backend>
{
};

TEST_P(Leaderboard, ListsTheTop250AndStillRanksThoseBelow)
{
    const RunningServer server(GetParam());
    // 259 equal scores plus one zero make 260 players. The zero lands below the 250 listed
    // entries, so its rank has to come from somewhere other than its place in the list.
    for (int i = 0; i < 259; ++i)
        upload(server, 2, "p" + std::to_string(i), {{21, true, 300}});
    upload(server, 2, "last", {{21, false, 0}});
    const ServerApi::LeaderboardReply reply = board(server, "last", LeaderboardType::QUIZ, 2);
    EXPECT_EQ(reply.globalScores.size(), 250u);
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "260th of 260");
    // All 259 equal scores share 1st, wherever p7 stands among them.
    EXPECT_EQ(board(server, "p7", LeaderboardType::QUIZ, 2).myGlobalScore.rankLabel, "1st of 260");
}

// A board's top is kept between reads, but never past a result: this server's own show at once,
// and one stored by another server on the same results within a moment.
TEST_P(Leaderboard, AKeptBoardShowsThisServersResultsAtOnceAndAnotherServersSoon)
{
    RunningServer::Options options;
    options.backend = GetParam();
    const RunningServer first(options);
    // Pointing the second server at the first one's database makes both work on the same results.
    // It must be set after the first server is constructed, as the database name comes from it.
    options.database = first.database();
    const RunningServer second(options);
    for (const LeaderboardType type : {LeaderboardType::QUIZ, LeaderboardType::ALL})
    {
        const int quiz = type == LeaderboardType::QUIZ ? 1 : 0;
        // A new prefix for each pass makes the three uploads new players. Reusing the devices
        // would add no entries in the second pass, and the size checks would fail.
        const std::string device = type == LeaderboardType::QUIZ ? "quiz-" : "all-";
        upload(first, 1, device + "a", {{11, true, 300}});
        // This read also gives the first server a board to keep, so the next upload is tested
        // against an already read board. Counting from here matters because the players of the
        // first pass are still stored during the second.
        const std::size_t before = board(first, "x", type, quiz).globalScores.size();
        upload(first, 1, device + "b", {{11, true, 400}});
        // Checked with no retry: a server's own upload must be visible on the very next read.
        EXPECT_EQ(board(first, "x", type, quiz).globalScores.size(), before + 1);

        upload(second, 1, device + "c", {{11, true, 500}});
        std::size_t seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 50 ms for up to 10 seconds, since the other server's result may arrive late.
        // The count is assigned inside the condition, so the last value read is the one checked
        // after the loop, and a timeout shows up as a wrong count. The steady clock keeps the
        // deadline independent of changes to the system time.
        while ((seen = board(first, "x", type, quiz).globalScores.size()) < before + 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(seen, before + 2);
    }
}

// Only Alex's record lists friends, yet Priya's own board is expected to rank her among two, so a
// friendship has to work from either side. Stranger has an account but no link to Alex, and so
// must appear on global boards only.
constexpr const char* kGraph = R"({"users": [
    {"id": "dev-1001", "name": "Alex", "picture_url": "https://pictures.example/alex.png",
     "friends": ["dev-1002", "dev-1003"], "invitable": [{"id": "dev-2001", "name": "Jordan"}]},
    {"id": "dev-1002", "name": "Sam"},
    {"id": "dev-1003", "name": "Priya"},
    {"id": "dev-9999", "name": "Stranger"}]})";

class FriendsLeaderboard : public testing::TestWithParam<Backend>
{
};

// Covers the tests that need one server with a friends graph. Tests that restart on an existing
// database fill in the options themselves.
RunningServer::Options withGraph(const char* graph, Backend backend)
{
    RunningServer::Options options;
    options.friendsGraph = graph;
    options.backend = backend;
    return options;
}

TEST_P(FriendsLeaderboard, ListsFriendsWhoPlayedThenInvitableOnesAndRanksAmongFriends)
{
    const RunningServer server(withGraph(kGraph, GetParam()));
    // Sam, Stranger and the anonymous phone tie with two right answers, so Alex with one is 4th of
    // 4 overall. Among friends only Sam and Alex count, which gives 2nd of 2.
    upload(server, 1, "sam-phone", {{11, true, 300}, {14, true, 300}}, devToken("dev-1002"));
    upload(server, 1, "stranger-phone", {{11, true, 300}, {14, true, 300}}, devToken("dev-9999"));
    upload(server, 1, "anonymous-phone", {{11, true, 300}, {14, true, 300}});

    // Alex's own upload answers the friends standing the score panel shows.
    test::LogCapture quiet;
    // Calls the server directly because the upload helper discards the reply, and the ranks in
    // that reply are what is checked here.
    const ServerApi::ScoreUploadReply uploaded = ServerApi::readScoreUpload(
        server.upload(1, "alex-phone", devToken("dev-1001"), answerLog(1, {{11, true, 300}})));
    ASSERT_TRUE(uploaded.accepted);
    EXPECT_EQ(uploaded.overallRank.text, "4th of 4");
    EXPECT_EQ(uploaded.friendsRank.text, "2nd of 2");

    const ServerApi::LeaderboardReply reply =
        board(server, "alex-phone", LeaderboardType::QUIZ, 1, devToken("dev-1001"));
    // Jordan is listed last with a score of 0 but is not counted in "2nd of 2". Priya is a friend
    // who has not played, so she is missing altogether.
    ASSERT_EQ(names(reply.friendScores), (std::vector<std::string>{"Sam", "Alex", "Jordan (invite)"}));
    EXPECT_EQ(reply.friendScores[1].pictureUrl, "https://pictures.example/alex.png");
    EXPECT_EQ(reply.friendScores[2].score, 0);
    EXPECT_EQ(reply.myFriendsScore.rankLabel, "2nd of 2");
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "4th of 4");
    EXPECT_EQ(reply.globalScores.size(), 4u);

    // The same player logged out sees no friends.
    const ServerApi::LeaderboardReply loggedOut = board(server, "alex-phone", LeaderboardType::QUIZ, 1);
    EXPECT_TRUE(loggedOut.friendScores.empty());
    EXPECT_FALSE(loggedOut.myFriendsScore.present);
}

TEST_P(FriendsLeaderboard, APlayerWhoLogsInAfterPlayingJoinsTheirFriendsBoards)
{
    const RunningServer server(withGraph(kGraph, GetParam()));
    upload(server, 1, "alex-phone", {{11, true, 300}}, devToken("dev-1001"));
    upload(server, 1, "priya-phone", {{11, false, 0}}); // not logged in yet

    // Priya's result is already stored, but her device is not linked to her account yet, so Alex's
    // board cannot show her.
    EXPECT_EQ(names(board(server, "alex-phone", LeaderboardType::ALL, 0, devToken("dev-1001")).friendScores),
              (std::vector<std::string>{"Alex", "Jordan (invite)"}));
    // Reading a board with a token is enough to link the device; no further upload is needed. This
    // read has to come before the last check, which expects Priya on Alex's board.
    const ServerApi::LeaderboardReply priya =
        board(server, "priya-phone", LeaderboardType::ALL, 0, devToken("dev-1003"));
    EXPECT_EQ(priya.myFriendsScore.rankLabel, "2nd of 2");
    EXPECT_EQ(names(board(server, "alex-phone", LeaderboardType::ALL, 0, devToken("dev-1001")).friendScores),
              (std::vector<std::string>{"Alex", "Priya", "Jordan (invite)"}));
}

// Alex plays on a phone and a tablet: every board lists Alex once, with the better device's result
// on a quiz board and the better device's total (not their sum) on the overall one, and ranks
// count Alex once.
TEST_P(FriendsLeaderboard, APlayerWithTwoDevicesIsListedOnceWithTheirBest)
{
    const RunningServer server(withGraph(kGraph, GetParam()));
    const std::string alex = devToken("dev-1001");
    // The tablet holds the better quiz 1 result and the only quiz 2 result; the phone's later
    // upload is weaker. The reply to that weaker upload must still give the rank of Alex's best.
    upload(server, 1, "alex-tablet", {{11, true, 300}, {14, true, 300}}, alex);
    upload(server, 2, "alex-tablet", {{21, true, 300}}, alex);
    upload(server, 1, "sam-phone", {{11, true, 5000}}, devToken("dev-1002"));
    upload(server, 1, "anonymous-phone", {{11, false, 0}});
    test::LogCapture quiet;
    const ServerApi::ScoreUploadReply uploaded =
        ServerApi::readScoreUpload(server.upload(1, "alex-phone", alex, answerLog(1, {{11, true, 300}})));
    ASSERT_TRUE(uploaded.accepted);
    EXPECT_EQ(uploaded.overallRank.text, "1st of 3");
    EXPECT_EQ(uploaded.friendsRank.text, "1st of 2");

    // The log holds one entry per answer, so the quiz score is the sum of both entries.
    const int best = answerLog(1, {{11, true, 300}, {14, true, 300}}).at(0).score +
                     answerLog(1, {{11, true, 300}, {14, true, 300}}).at(1).score;
    const int quiz2 = answerLog(2, {{21, true, 300}}).at(0).score;
    const ServerApi::LeaderboardReply quiz = board(server, "alex-phone", LeaderboardType::QUIZ, 1, alex);
    // The anonymous phone was the third player to arrive, hence "Player 3": players with a
    // Facebook name use up a number as well.
    EXPECT_EQ(names(quiz.globalScores), (std::vector<std::string>{"Alex", "Sam", "Player 3"}));
    EXPECT_EQ(quiz.globalScores.at(0).score, best);
    EXPECT_EQ(quiz.globalScores.at(0).correctAnswers, 2);
    EXPECT_EQ(names(quiz.friendScores), (std::vector<std::string>{"Alex", "Sam", "Jordan (invite)"}));
    EXPECT_EQ(quiz.myGlobalScore.score, best);
    EXPECT_EQ(quiz.myGlobalScore.rankLabel, "1st of 3");
    EXPECT_EQ(quiz.myFriendsScore.rankLabel, "1st of 2");

    const ServerApi::LeaderboardReply all = board(server, "alex-phone", LeaderboardType::ALL, 0, alex);
    EXPECT_EQ(names(all.globalScores), (std::vector<std::string>{"Alex", "Sam", "Player 3"}));
    // This is the tablet's total alone. Adding up both devices would count the phone's quiz 1
    // score on top.
    EXPECT_EQ(all.globalScores.at(0).score, best + quiz2);
    EXPECT_EQ(all.myGlobalScore.rankLabel, "1st of 3");
    // The callback lets the shared check run its counting queries on this server's database.
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

// A device's results go with the account it is linked to: logging in after playing joins them to
// the account's entry, and a device handed to another player takes them to the new account while
// the old one keeps the best of the devices it still has.
TEST_P(FriendsLeaderboard, ADeviceTakesItsResultsAlongWhenItLogsInOrChangesAccount)
{
    const RunningServer server(withGraph(kGraph, GetParam()));
    const std::string alex = devToken("dev-1001");
    const std::string sam = devToken("dev-1002");
    upload(server, 1, "phone", {{11, true, 300}, {14, true, 300}});
    upload(server, 1, "tablet", {{11, true, 300}}, alex);
    // Read without a token, so the phone stays unlinked and keeps its own entry for now.
    const int phone = board(server, "phone", LeaderboardType::QUIZ, 1).myGlobalScore.score;
    const int tablet = board(server, "tablet", LeaderboardType::QUIZ, 1, alex).myGlobalScore.score;
    // The checks below tell by score which device's result an entry holds, which works only if the
    // two scores differ. The phone has two right answers, the tablet one.
    ASSERT_GT(phone, tablet);
    EXPECT_EQ(names(board(server, "phone", LeaderboardType::QUIZ, 1).globalScores),
              (std::vector<std::string>{"Player 1", "Alex"}));

    // The token on this read links the phone to Alex. "Player 1" disappears and the merged entry
    // takes the phone's higher score.
    const ServerApi::LeaderboardReply joined = board(server, "phone", LeaderboardType::QUIZ, 1, alex);
    EXPECT_EQ(names(joined.globalScores), (std::vector<std::string>{"Alex"}));
    EXPECT_EQ(joined.globalScores.at(0).score, phone);
    EXPECT_EQ(board(server, "tablet", LeaderboardType::ALL, 0, alex).myGlobalScore.rankLabel, "1st of 1");
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });

    // The same phone now comes with Sam's token, so its score moves to Sam. Alex must drop back to
    // the tablet's score instead of keeping the phone's.
    const ServerApi::LeaderboardReply handedOn = board(server, "phone", LeaderboardType::QUIZ, 1, sam);
    EXPECT_EQ(names(handedOn.globalScores), (std::vector<std::string>{"Sam", "Alex"}));
    EXPECT_EQ(handedOn.globalScores.at(1).score, tablet);
    EXPECT_EQ(handedOn.myGlobalScore.rankLabel, "1st of 2");
    EXPECT_EQ(names(board(server, "tablet", LeaderboardType::ALL, 0, alex).globalScores),
              (std::vector<std::string>{"Sam", "Alex"}));
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

// Facebook names change; the boards show the one the player's device showed last.
TEST_P(FriendsLeaderboard, ANewFacebookNameShowsOnTheBoards)
{
    RunningServer::Options options;
    options.friendsGraph = R"({"users": [{"id": "dev-1001", "name": "Alex"}]})";
    options.backend = GetParam();
    const RunningServer before(options);
    upload(before, 1, "alex-phone", {{11, true, 300}}, devToken("dev-1001"));
    // The same account id with a new name and a picture it did not have before. The second server
    // opens the first one's database, so the stored result still belongs to the old name when it
    // starts.
    options.friendsGraph = R"({"users": [{"id": "dev-1001", "name": "Alexandra",
                                          "picture_url": "https://pictures.example/a.png"}]})";
    options.database = before.database();
    const RunningServer after(options);
    for (const LeaderboardType type : {LeaderboardType::QUIZ, LeaderboardType::ALL})
    {
        // No new upload is made: the token on the read is what brings in the new profile. With a
        // single player on a single quiz, exactly one entry is expected for either type.
        const ServerApi::LeaderboardReply reply = board(after, "alex-phone", type, 1, devToken("dev-1001"));
        ASSERT_EQ(reply.globalScores.size(), 1u);
        EXPECT_EQ(reply.globalScores[0].displayName, "Alexandra");
        EXPECT_EQ(reply.globalScores[0].pictureUrl, "https://pictures.example/a.png");
    }
}

// Names come in every script and are kept byte for byte; a profile whose name is not UTF-8 is
// refused on upload and on the leaderboard's linking, and nothing of it is stored.
TEST_P(FriendsLeaderboard, NamesInEveryScriptAreKeptAsUtf8AndANameThatIsNotIsRefused)
{
    RunningServer::Options options;
    // An ordinary literal and not a raw one, because the \x escapes must become real bytes. FF and
    // FE never occur in UTF-8, and E2 82 is the start of a three-byte character with its last byte
    // missing. A hex escape takes in every hex digit after it, so the letter following one must
    // not be 0-9 or a-f.
    options.friendsGraph = "{\"users\": [{\"id\": \"dev-1001\", \"name\": \"محمد 王小明 Zoë 😀\"},"
                           " {\"id\": \"dev-1002\", \"name\": \"Bad\xff\xfeName\"},"
                           " {\"id\": \"dev-1003\", \"name\": \"Cut\xe2\x82\"}]}";
    options.backend = GetParam();
    const RunningServer server(options);
    upload(server, 1, "good-phone", {{11, true, 4000}}, devToken("dev-1001"));
    // Read without a token, so the name has to come from what the upload stored.
    EXPECT_EQ(board(server, "good-phone", LeaderboardType::QUIZ, 1).globalScores.at(0).displayName,
              "محمد 王小明 Zoë 😀");

    test::LogCapture quiet;
    for (const char* id : {"dev-1002", "dev-1003"})
    {
        // Sent directly, since the upload helper would fail the test on a refusal.
        const ServerApi::Response uploaded =
            server.upload(1, std::string("phone-") + id, devToken(id), answerLog(1, {{11, true, 4000}}));
        EXPECT_FALSE(ServerApi::readScoreUpload(uploaded).accepted) << id;
        EXPECT_NE(servertest::messageOf(uploaded).find("not UTF-8"), std::string::npos) << uploaded.body;
        // Uses the raw response because the error message is needed, which the parsed board does
        // not offer here. A read would link the device too, so it has to refuse the name just as
        // the upload does.
        const ServerApi::Response listed =
            server.leaderboard(std::string("phone-") + id, devToken(id), LeaderboardType::QUIZ, 1);
        EXPECT_NE(servertest::messageOf(listed).find("not UTF-8"), std::string::npos) << listed.body;
    }
    // Only good-phone's player may exist; two refused uploads and two refused reads must leave no
    // row behind.
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM players"), 1);
}

TEST_P(FriendsLeaderboard, AnUnknownTokenCountsAsLoggedOutAndIsNotAFailure)
{
    const RunningServer server(withGraph(kGraph, GetParam()));
    // The helper requires acceptance, so this line already checks that an unrecognised token does
    // not block the upload. The player then gets a numbered name like anyone without a login.
    upload(server, 1, "phone", {{11, true, 300}}, "EAAGsomeRealLookingToken");
    const ServerApi::LeaderboardReply reply =
        board(server, "phone", LeaderboardType::QUIZ, 1, "EAAGsomeRealLookingToken");
    EXPECT_TRUE(reply.friendScores.empty());
    EXPECT_EQ(reply.myGlobalScore.rankLabel, "1st of 1");
    EXPECT_EQ(reply.globalScores.at(0).displayName, "Player 1");
}

// Parameterised tests do not run until their fixture is instantiated, and each fixture needs its
// own instantiation. A new fixture in this style needs one as well. The last argument turns the
// backend into the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Backends,
                         Ranks,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);
INSTANTIATE_TEST_SUITE_P(Backends,
                         Leaderboard,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);
INSTANTIATE_TEST_SUITE_P(Backends,
                         FriendsLeaderboard,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);
} // namespace
