// What a result must look like to have been played: released quizzes, answers at a person's
// pace, no more uploads than a player can play, and points that follow from a difficulty the
// question had when it was answered.

#include "ServerHarness.h"
#include "game/play/Scoring.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using servertest::answerLog;
using servertest::RunningServer;

// Reduces a response to whether the game's own reader takes it as a success, for accepted and
// refused uploads alike.
bool accepted(const ServerApi::Response& response)
{
    test::LogCapture quiet;
    return ServerApi::readScoreUpload(response).accepted;
}

// The wrong answer takes no time at all and the right one beside it 300, so the whole result must
// pass with the instant answer in it.
TEST(PlausibleResults, AWrongAnswerAtOnceIsTakenAsItEarnsNothing)
{
    const RunningServer server;
    EXPECT_TRUE(accepted(server.upload(1, "device-a", "", answerLog(1, {{11, false, 0}, {12, true, 300}}))));
}

TEST(PlausibleResults, AQuizIsTakenOnlyFromItsReleaseByTheServersClock)
{
    // Declared before the server and so destroyed after it: the content folder outlasts the server
    // that reads it.
    test::TempDir dir;
    // The folder has to exist first, as opening a file for writing does not create its directory.
    mkdir(dir.file("content").c_str(), 0700);
    servertest::writeFixtureContent(dir.file("content"));
    // Quiz 4 comes out in 2100.
    std::ofstream(dir.file("content/shootout-2.quiz"))
        << "id: 4\nkind: shootout\nstage: 2\nname: Later\nreleased: 2100-01-01\nquestions: 1\nrequired: 0\n\n"
           "q 401 d1\nQuestion 401?\n- Wrong a\n* Right 401\n- Wrong b\n- Wrong c\n";
    RunningServer::Options options;
    options.contentDir = dir.file("content");
    const RunningServer server(options);
    // A slow wrong answer worth no points, so that pace and score give no ground for refusal and
    // the release date is left as the reason.
    std::map<int, QuestionAnswer> log{{0, QuestionAnswer(1, 4, 401, false, 5000, 0)}};
    const ServerApi::Response early = server.upload(4, "device-a", "", log);
    EXPECT_FALSE(accepted(early));
    EXPECT_EQ(servertest::messageOf(early), "quiz 4: quiz 4 is not released yet");
    // A quiz already out is taken by the same server, so one unreleased quiz does not block the
    // others.
    EXPECT_TRUE(accepted(server.upload(3, "device-a", "", answerLog(3, {{301, false, 5000}}))));
}

// Five uploads come from one address. Device-a uses up its burst of 2 and is refused on the third;
// device-b's is the fourth and fills the address's burst of 4; device-c's is the fifth and is
// refused.
TEST(UploadLimits, ADeviceAndAnAddressGetABurstAndThenWait)
{
    RunningServer::Options options;
    // The test's own requests come over loopback, so the address limit needs this to count them.
    options.config.limitLoopbackAddresses = true;
    options.config.uploadBurstPerDevice = 2;
    // At 0.001 a minute one upload comes back after 1000 minutes, so none returns during the test
    // and the bursts alone decide.
    options.config.uploadsPerMinutePerDevice = 0.001;
    options.config.uploadBurstPerAddress = 4; // every upload from it counts, refused ones too
    options.config.uploadsPerMinutePerAddress = 0.001;
    const RunningServer server(options);
    const auto result = answerLog(1, {{11, true, 1000}});
    EXPECT_TRUE(accepted(server.upload(1, "device-a", "", result)));
    EXPECT_TRUE(accepted(server.upload(1, "device-a", "", result))); // a re-send counts as well
    // A different quiz, which shows that the device limit counts uploads across quizzes.
    const ServerApi::Response device = server.upload(2, "device-a", "", answerLog(2, {{21, true, 1000}}));
    EXPECT_EQ(device.status, 429);
    EXPECT_EQ(servertest::messageOf(device), "too many uploads from this device; send them again later");
    EXPECT_TRUE(accepted(server.upload(1, "device-b", "", result)));
    // This device has sent nothing before, so its own limit cannot be the one that refuses.
    const ServerApi::Response address = server.upload(1, "device-c", "", result);
    EXPECT_EQ(address.status, 429);
    EXPECT_EQ(servertest::messageOf(address), "too many uploads from this address; send them again later");
    // One row each for device-a and device-b: the re-send added none, and neither did the refused
    // uploads.
    EXPECT_EQ(server.count("select count(*) from results"), 2);
}

// Question 11 of the fixture is difficulty 1; corrections change it while a player is offline
// with a result scored under the difficulty of its time.
class Corrections : public testing::Test
{
protected:
    // Replaces the corrections file in one step. A rename within a directory swaps the whole file,
    // so a server reading at that moment gets the old text or the new, never half of one.
    void correct(int difficulty)
    {
        const std::string temporary = dir.file("corrections.tmp");
        // The unnamed stream closes at the end of this statement, so the text is fully written
        // before the rename.
        std::ofstream(temporary)
            << R"({"quiz_collection": [{"questions": [{"id": 11, "quiz_id": 1, "question": "Question 11?",
                  "answer_1": "Wrong 11 a", "answer_2": "Right 11", "answer_3": "Wrong 11 b", "answer_4": "Wrong 11 c",
                  "correct_answer_string": "Right 11", "difficulty": )"
            << difficulty << "}]}]}";
        ASSERT_EQ(std::rename(temporary.c_str(), dir.file("corrections.json").c_str()), 0);
    }
    // A log with question 11 answered right and the points it earns at the given difficulty; the
    // other inputs stay fixed, so difficulty alone changes the points.
    static std::map<int, QuestionAnswer> playedAt(int difficulty)
    {
        const int points =
            Scoring::calculateScore(4000, true, difficulty, servertest::fixtureQuestionCount(1));
        return {{0, QuestionAnswer(1, 1, 11, true, 4000, points)}};
    }
    test::TempDir dir;
};

// The file goes from 1 to 2 to 3. The download between the last two makes the server read
// difficulty 2; without it the server could pass from 1 to 3 and have no record that 2 was ever in
// force.
TEST_F(Corrections, AResultPlayedBeforeADifficultyChangedIsStillTakenAfterIt)
{
    correct(1);
    RunningServer::Options options;
    options.correctionsPath = dir.file("corrections.json");
    const RunningServer server(options);
    correct(2);
    ASSERT_TRUE(ServerApi::readQuestionDownload(server.download()).accepted); // the server reads it again
    correct(3);
    EXPECT_TRUE(accepted(server.upload(1, "offline-since-d1", "", playedAt(1)))); // the content's
    EXPECT_TRUE(accepted(server.upload(1, "offline-since-d2", "", playedAt(2)))); // in force a while
    EXPECT_TRUE(accepted(server.upload(1, "plays-now", "", playedAt(3))));
}

// The content gives difficulty 1 and the corrections 3. Points for 2 lie between them and are
// still refused: the difficulties a question has had count one by one, not as a range.
TEST_F(Corrections, PointsOfADifficultyTheQuestionNeverHadAreRefused)
{
    correct(3);
    RunningServer::Options options;
    options.correctionsPath = dir.file("corrections.json");
    const RunningServer server(options);
    const ServerApi::Response response = server.upload(1, "device-a", "", playedAt(2));
    EXPECT_FALSE(accepted(response));
    EXPECT_NE(servertest::messageOf(response).find("the rule gives"), std::string::npos) << response.body;
}
} // namespace
