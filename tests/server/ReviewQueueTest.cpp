// Results no player could have played: held off the boards, shown to their own device as if they
// were on them, listed for the operator with their evidence, and released or removed by them.

#include "server/ReviewQueue.h"

#include "ServerHarness.h"
#include "TestPaths.h"
#include "support/LogCapture.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace
{
using ServerApi::LeaderboardType;
using servertest::Answer;
using servertest::answerLog;
using servertest::Backend;
using servertest::RunningServer;

// Every question of the shootout (quiz 3) right, each after `ms`.
std::vector<Answer> allRight(int ms)
{
    // These 16 ids are the whole of fixture quiz 3, so the result is a complete one.
    std::vector<Answer> answers;
    for (int q = 301; q <= 316; ++q)
        answers.push_back({q, true, ms});
    return answers;
}

// Keeps the order of the entries, so comparing the names also checks the ranking.
std::vector<std::string> names(const std::vector<ServerApi::LeaderboardEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.displayName);
    return out;
}

// Each test has its own server and results, uploads through it, and then runs the review command
// as another process on the same database, as an operator would beside a running server.
class ReviewQueue : public testing::TestWithParam<Backend>
{
protected:
    ServerApi::Response upload(const std::string& device, const std::vector<Answer>& answers) const
    {
        // Without an account token the device itself is the player.
        return server.upload(3, device, "", answerLog(3, answers));
    }
    ServerApi::LeaderboardReply board(const std::string& device, LeaderboardType type) const
    {
        // Only a quiz board needs a quiz id; the overall board is asked for with 0.
        return server.board(device, "", type, type == LeaderboardType::QUIZ ? 3 : 0);
    }

    // `tarncup-server review` with `args` on this server's results: its standard output and error.
    std::string review(const std::string& args) const
    {
        std::string db = "--db '" + server.database() + "'";
        // The PostgreSQL connection text holds the password, so it is passed in a file and does
        // not appear on the command line. On SQLite the database is a plain path.
        if (server.backend() == Backend::Postgres)
        {
            const std::string file = server.file("conninfo");
            std::ofstream(file, std::ios::trunc)
                << servertest::TestPostgres::get().conninfo(server.database()) << "\n";
            // The temporary stream above has closed by now, so the file is complete; this leaves
            // it readable by its owner alone before the command opens it.
            chmod(file.c_str(), 0600);
            db = "--db-file '" + file + "'";
        }
        // Error output is joined to standard output, so a caller can look for a refusal and a
        // success in the same text.
        const std::string command = std::string(TARNCUP_SERVER_PROGRAM) + " review " + db + " --content '" +
                                    server.file("content") + "' " + args + " 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[512];
        // If the pipe could not be opened the result is empty, and the caller's search for a text
        // then fails.
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
            out += buffer;
        return out;
    }

    // Declared before the server, so it is built first and destroyed last and covers the server's
    // whole life.
    test::LogCapture quiet;
    RunningServer server{GetParam()};
};

TEST_P(ReviewQueue, AForgedResultIsKeptOffEveryBoardButItsOwnUntilReleased)
{
    // The end-to-end stage's pace, a second an answer, is a player's.
    ASSERT_TRUE(ServerApi::readScoreUpload(upload("honest", allRight(1000))).accepted);
    // At 300 ms an answer this is far below the 700 ms line that the listing further down reports.
    const ServerApi::Response forged = upload("forger", allRight(300));
    const ServerApi::ScoreUploadReply reply = ServerApi::readScoreUpload(forged);
    ASSERT_TRUE(reply.accepted) << forged.body;
    EXPECT_EQ(servertest::messageOf(forged), "stored");
    EXPECT_EQ(reply.overallRank.text, "1st of 2") << "the forger's own view is a stored result";
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM results WHERE held = 1"), 1);
    // Sending the same result again gets the usual answer for a repeat, so nothing tells the
    // forger that it is held.
    EXPECT_EQ(servertest::messageOf(upload("forger", allRight(300))), "already stored");

    for (const LeaderboardType type : {LeaderboardType::QUIZ, LeaderboardType::ALL})
    {
        const ServerApi::LeaderboardReply everyone = board("honest", type);
        // Devices without an account appear as numbered players: honest is Player 1 and forger is
        // Player 2.
        EXPECT_EQ(names(everyone.globalScores), std::vector<std::string>{"Player 1"});
        EXPECT_EQ(everyone.myGlobalScore.rankLabel, "1st of 1");
        // An empty device asks as nobody in particular, and sees the same board as the honest
        // player.
        EXPECT_EQ(names(board("", type).globalScores), std::vector<std::string>{"Player 1"});
        // The forger sees their result where it would stand, and the player they pushed down.
        const ServerApi::LeaderboardReply own = board("forger", type);
        EXPECT_EQ(names(own.globalScores), (std::vector<std::string>{"Player 2", "Player 1"}));
        EXPECT_EQ(own.myGlobalScore.rankLabel, "1st of 2");
    }

    const std::string listed = review("");
    EXPECT_NE(listed.find("mean right answer 300 ms (line 700 ms), 16 of 16 right"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("1 result(s) held for review"), std::string::npos) << listed;
    // The command takes a result's id. Exactly one result is held, so the query gives that one.
    const long long id = server.count("SELECT id FROM results WHERE held = 1");
    EXPECT_NE(review("--release " + std::to_string(id)).find("released to the boards"), std::string::npos);

    // The release is another process's: a running server reads its kept boards again within a second.
    std::vector<std::string> released;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A device's own place is kept with the board it was read with, so it follows as soon.
    std::string rank;
    // The assignments inside the condition keep the last values seen for the checks after the
    // loop. The rank is asked for only once the quiz board shows two names, and both must be up to
    // date before the wait ends early.
    while (((released = names(board("honest", LeaderboardType::QUIZ).globalScores)).size() < 2 ||
            (rank = board("honest", LeaderboardType::ALL).myGlobalScore.rankLabel) != "2nd of 2") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(released, (std::vector<std::string>{"Player 2", "Player 1"}));
    EXPECT_EQ(rank, "2nd of 2");
    EXPECT_NE(review("").find("0 result(s) held"), std::string::npos);
    // A second release has to be refused, since the result is no longer held.
    EXPECT_NE(review("--release " + std::to_string(id)).find("is not held for review"), std::string::npos);
    // The release changed the boards from outside the server, so the stored board tables are
    // compared with the results afterwards.
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

TEST_P(ReviewQueue, ARemovedResultIsGoneAndItsDeviceMaySendItAgain)
{
    ASSERT_TRUE(ServerApi::readScoreUpload(upload("forger", allRight(350))).accepted);
    const long long id = server.count("SELECT id FROM results WHERE held = 1");
    // The query gives -1 when there is no row, so this stops the test before it would pass a wrong
    // id to the command.
    ASSERT_GT(id, 0);
    EXPECT_NE(review("--remove " + std::to_string(id)).find("removed"), std::string::npos);
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM results"), 0);
    // The single answers have to go with their result and not stay behind as rows without an
    // owner.
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM result_answers"), 0);
    // The message is stored and not already stored, which shows that nothing of the removed result
    // is left to count as a repeat.
    EXPECT_EQ(servertest::messageOf(upload("forger", allRight(350))), "stored");
    // The new upload is judged afresh and held again, which is why the board below is still empty.
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM results WHERE held = 1"), 1);
    EXPECT_TRUE(board("someone", LeaderboardType::ALL).globalScores.empty());
    servertest::expectBoardsMatchResults([&](const std::string& sql) { return server.count(sql); });
}

// Runs the suite once per backend, with the backend's name at the end of each test's name.
INSTANTIATE_TEST_SUITE_P(Backends,
                         ReviewQueue,
                         testing::ValuesIn(servertest::allBackends()),
                         servertest::backendName);

// Where the line falls, for uploads of the shootout (16 questions).
struct Pace
{
    const char* what;
    // A row gives a short pattern. Six entries over 16 questions, for instance, put the first
    // entry at positions 0, 6 and 12.
    std::vector<std::pair<bool, int>> answers; // right, ms; repeated over the questions
    bool held;
};
void PrintTo(const Pace& p, std::ostream* os)
{
    *os << p.what;
}
class ReviewLine : public testing::TestWithParam<Pace>
{
};
// Calls the rule directly, without a server or database, so a row shows just what the rule
// decides.
TEST_P(ReviewLine, HoldsOnlyWhatNoPlayerReaches)
{
    quizserver::Upload upload;
    for (int i = 0; i < 16; ++i)
    {
        // Walks the pattern round and round. The quick player's 800 and 650 ms fall eight times
        // each, a mean of 725 ms, which is above the line of 700.
        const auto& [right, ms] = GetParam().answers[static_cast<std::size_t>(i) % GetParam().answers.size()];
        upload.answers.push_back({301 + i, right, ms, 0});
    }
    // Only right answers count towards the mean: the row with 400 ms right and 20000 ms wrong is
    // held, though its mean over all answers would be 10200 ms. The type is written with its
    // namespace because the fixture has the same name and hides it here.
    const std::string why = quizserver::heldFor(upload, quizserver::ReviewLine{});
    EXPECT_EQ(!why.empty(), GetParam().held) << why;
    EXPECT_TRUE(quizserver::heldFor(upload, quizserver::ReviewLine{0, 4}).empty())
        << "a line of 0 holds nothing";
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Uploads, ReviewLine, testing::Values(
    Pace{"the end-to-end stage's pace",         {{true, 1000}},                  false},
    Pace{"a quick player who knows it all",     {{true, 800}, {true, 650}},      false},
    Pace{"every right answer at the floor",     {{true, 300}},                   true},
    Pace{"fast right, slow wrong",              {{true, 400}, {false, 20000}},   true},
    Pace{"just under the line",                 {{true, 699}},                   true},
    Pace{"three quick right answers are luck",  {{true, 300}, {false, 300}, {false, 300}, {false, 300}, {false, 300}, {false, 300}}, false}));
// clang-format on

// New device tokens cost a forger nothing, so one address and one account get new ones gradually;
// a device already known is never held back by them.
TEST(NewDevices, ComeGraduallyFromOneAddressAndOneAccount)
{
    RunningServer::Options options;
    // The test's requests come from loopback, so the limit per address has to be made to apply
    // there.
    options.config.limitLoopbackAddresses = true;
    // With 3 for the address and 2 for the account, the account's limit is reached first and the
    // two can be told apart.
    options.config.newDeviceBurstPerAddress = 3;
    options.config.newDeviceBurstPerAccount = 2;
    const RunningServer server(options);
    test::LogCapture quiet;
    const auto send = [&](const std::string& device, int quiz, const std::string& token = "") {
        // Question 11 belongs to quiz 1 and 21 to quiz 2, so the one answer fits the quiz it is
        // sent for.
        return server.upload(quiz, device, token, answerLog(quiz, {{quiz == 1 ? 11 : 21, true, 2000}}));
    };
    const std::string alex = servertest::devToken("dev-1001");
    EXPECT_TRUE(ServerApi::readScoreUpload(send("alex-phone", 1, alex)).accepted);
    EXPECT_TRUE(ServerApi::readScoreUpload(send("alex-tablet", 1, alex)).accepted);
    // The account's third new device, while the address has seen only two: this refusal comes from
    // the account's limit.
    const ServerApi::Response third = send("alex-laptop", 1, alex);
    EXPECT_EQ(third.status, 429);
    EXPECT_NE(servertest::messageOf(third).find("too many new devices"), std::string::npos);
    // Another quiz, so this is a new result and not a repeat, from a device that is already
    // stored.
    EXPECT_TRUE(ServerApi::readScoreUpload(send("alex-phone", 2, alex)).accepted) << "known devices pass";

    EXPECT_TRUE(ServerApi::readScoreUpload(send("a", 1)).accepted); // the address's third
    // Phone, tablet and a have used up the address's three. The refused laptop took none of them,
    // or a would have been refused already.
    EXPECT_EQ(send("b", 1).status, 429);
    // The refused devices laptop and b leave no player behind.
    EXPECT_EQ(server.count("SELECT COUNT(*) FROM players"), 3);
    EXPECT_TRUE(ServerApi::readScoreUpload(send("a", 2)).accepted);
}
} // namespace

namespace
{
// Friends' boards are public boards too: a held result stays off them, but for its own device.
TEST(ReviewQueueFriends, AHeldResultIsOffTheFriendsBoardsOfEveryoneButItsDevice)
{
    RunningServer::Options options;
    // With accounts, the boards show the names from this graph and not numbered players.
    options.friendsGraph = R"({"users": [{"id": "dev-1001", "name": "Alex", "friends": ["dev-1002"]},
                                         {"id": "dev-1002", "name": "Sam"}]})";
    const RunningServer server(options);
    test::LogCapture quiet;
    const std::string alex = servertest::devToken("dev-1001");
    const std::string sam = servertest::devToken("dev-1002");
    ASSERT_TRUE(ServerApi::readScoreUpload(server.upload(3, "sam-phone", sam, answerLog(3, allRight(1200))))
                    .accepted);
    // Faster than Sam's 1200 ms, so where the result is shown it stands first.
    const ServerApi::ScoreUploadReply forged =
        ServerApi::readScoreUpload(server.upload(3, "alex-phone", alex, answerLog(3, allRight(300))));
    ASSERT_TRUE(forged.accepted);
    // The uploader's own rank counts the held result, just as on the public boards.
    EXPECT_EQ(forged.friendsRank.text, "1st of 2");

    const ServerApi::LeaderboardReply samSees = server.board("sam-phone", sam, LeaderboardType::QUIZ, 3);
    // Sam's board and rank are worked out as if Alex had sent nothing.
    EXPECT_EQ(names(samSees.friendScores), std::vector<std::string>{"Sam"});
    EXPECT_EQ(samSees.myFriendsScore.rankLabel, "1st of 1");
    const ServerApi::LeaderboardReply alexSees = server.board("alex-phone", alex, LeaderboardType::QUIZ, 3);
    EXPECT_EQ(names(alexSees.friendScores), (std::vector<std::string>{"Alex", "Sam"}));
    EXPECT_EQ(alexSees.myFriendsScore.rankLabel, "1st of 2");
}
} // namespace
