/*
 * Checks the score panel's layout and the upload that fills in its ranks. Some tests put the panel
 * in a scene by itself and call submitScore; others show a whole result card, which starts the
 * upload on its own. A reply takes effect while waitForAnswers runs, and its outcome is then read
 * in three places: the rank labels, the quiz object in memory and the stored uploaded flag. The
 * last tests destroy the scene and the quiz while the request is still open, so the answer has to
 * be recorded without them.
 */
#include "game/results/GameScoreLayer.h"

#include "ResultsFixture.h"
#include "engine/scene/Label.h"
#include "engine/ui/Button.h"
#include "game/app/GameApplication.h"
#include "game/results/EndOfStage.h"
#include "game/store/User.h"
#include "support/LogCapture.h"

namespace
{
using resultstest::Played;

class GameScoreLayerTest : public resultstest::ResultsTest
{
protected:
    // The wrong answer sits in the middle, so the upload test can tell position 1, sent as
    // incorrect, from position 2, sent with its points.
    std::unique_ptr<Quiz> playStage() { return play(kStageId, {{0, true}, {1, false}, {2, true}}); }
    // Shows the panel without a card, so no upload starts until a test calls submitScore. The
    // scene holds the panel, and the returned pointer is good for as long as that scene is kept.
    GameScoreLayer* showPanel()
    {
        auto* scene = engine::Scene::create();
        GameScoreLayer* panel = GameScoreLayer::create();
        panel->setPosition(240, 160);
        scene->addChild(panel);
        game.host().runScene(scene);
        return panel;
    }
};

// Eight digits is a minimum width, not a limit: 97373 gains three leading zeros, while the nine
// digits of 123456789 stay uncut.
struct Padding
{
    int score;
    const char* shown;
};
class ScorePaddingTest : public GameScoreLayerTest, public testing::WithParamInterface<Padding>
{
};
TEST_P(ScorePaddingTest, TheScoreIsPaddedToEightDigits)
{
    GameScoreLayer* panel = showPanel();
    panel->setScore(GetParam().score);
    EXPECT_EQ(panel->getScoreLabel()->getString(), GetParam().shown);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Scores, ScorePaddingTest, testing::Values(
    Padding{97373,     "00097373"},
    Padding{0,         "00000000"},
    Padding{123456789, "123456789"}));  // longer numbers in full
// clang-format on

TEST_F(GameScoreLayerTest, TheValuesLineUpOnTheBoxEdgeAndOnlyTheOverallRankShrinks)
{
    GameScoreLayer* panel = showPanel();
    panel->setYouGot(7, 15);
    EXPECT_EQ(panel->getYouGotLabel()->getString(), "7/15");

    const engine::Node* box = panel->getChildByName("scoreBox");
    // The right edges are compared with the box's width rather than its position on screen, so the
    // labels are measured in the box's own space. This has to run before the long rank is set,
    // because the friends' label then runs past that edge.
    for (const engine::Label* value : {panel->getYouGotLabel(),
                                       panel->getScoreLabel(),
                                       panel->getOverallRankLabel(),
                                       panel->getFriendsRankLabel()})
        EXPECT_FLOAT_EQ(value->getBoundingBox().getMaxX(), box->getContentSize().width);

    // The same text goes into both rank labels, so the different font sizes below come from the
    // labels' own settings and not from the length of the text.
    const std::string longRank = "1234th of 56789 players this week";
    panel->setOverallRank(longRank);
    panel->setFriendsRank(longRank);
    EXPECT_LT(panel->getOverallRankLabel()->getRenderingFontSize(), 10.f);
    EXPECT_EQ(panel->getOverallRankLabel()->getStringNumLines(), 1);
    EXPECT_FLOAT_EQ(panel->getFriendsRankLabel()->getRenderingFontSize(), 10.f);
    EXPECT_EQ(panel->getFriendsRankLabel()->getStringNumLines(), 1) << "it runs past the box instead";
}

TEST_F(GameScoreLayerTest, AnAcceptedUploadSendsTheLogMarksTheQuizAndShowsTheServersRanks)
{
    // The ampersand separates fields in a form body. If the token were sent unescaped, it would
    // arrive as "tok" and the fb_access_token check below would fail.
    User::getInstance().fb_access_token = "tok&en";
    server.reply("POST",
                 kScoreSave,
                 {200,
                  R"({"success":true,"my_global_score":{"quiz_rank_label":"12th of 340"},)"
                  R"("my_friends_score":{"quiz_rank_label":"2nd of 5"}})"});
    auto quiz = playStage();
    // There is no card here to load the answer log, so the test does it before submitting; the
    // quiz[questions] entries checked below depend on it.
    quiz->loadAnswers();
    GameScoreLayer* panel = showPanel();
    panel->submitScore(quiz.get());
    EXPECT_EQ(panel->getOverallRankLabel()->getString(), "Calculating..");
    ASSERT_TRUE(waitForAnswers());

    // Entries are numbered by position from 0. Entry 1 is the wrong answer, with question id 301
    // in quiz 3, and entry 2 is a right one worth 30000.
    const auto sent = server.requestsTo(kScoreSave);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].param("quiz[id]"), "3");
    EXPECT_EQ(sent[0].param("device_token"), "device-1");
    EXPECT_EQ(sent[0].param("fb_access_token"), "tok&en");
    EXPECT_EQ(sent[0].param("quiz[questions][1][question_id]"), "301");
    EXPECT_EQ(sent[0].param("quiz[questions][1][is_correct]"), "0");
    EXPECT_EQ(sent[0].param("quiz[questions][2][score]"), "30000");

    EXPECT_EQ(panel->getOverallRankLabel()->getString(), "12th of 340");
    EXPECT_EQ(panel->getFriendsRankLabel()->getString(), "2nd of 5");
    // Acceptance is recorded twice, in the quiz object still in use and in the stored row, and the
    // two must agree.
    EXPECT_TRUE(quiz->gameState->uploaded);
    EXPECT_EQ(uploadedFlag(kStageId), "1");
}

// One server reply and what must follow from it. Acceptance takes both a 200 status and success
// set to true: the ServerError row has the right body but status 500, and is rejected.
struct Reply
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int status;
    const char* body;
    bool accepted;
    // An accepted reply without a rank object gives "n/a", while one whose rank is not an object
    // leaves "Calculating.." standing. A rejected reply puts "not sent yet" in both labels.
    const char* overall;
    const char* friends;
};
class UploadReplyTest : public GameScoreLayerTest, public testing::WithParamInterface<Reply>
{
};
TEST_P(UploadReplyTest, TheRanksAndTheStoredFlagFollowTheAnswer)
{
    // The reply has to be set up before the card is shown, because showing it sends the upload.
    server.reply("POST", kScoreSave, {GetParam().status, GetParam().body});
    auto quiz = playStage();
    EndOfStage* card = show<EndOfStage>(quiz.get()); // as the question scene does it
    ASSERT_TRUE(waitForAnswers());
    GameScoreLayer* panel = card->getScoreLayer();
    EXPECT_EQ(panel->getOverallRankLabel()->getString(), GetParam().overall);
    EXPECT_EQ(panel->getFriendsRankLabel()->getString(), GetParam().friends);
    EXPECT_EQ(uploadedFlag(kStageId), GetParam().accepted ? "1" : "0");
    EXPECT_EQ(quiz->gameState->uploaded, GetParam().accepted);
    ASSERT_EQ(Quiz::getAllUnsubmitted().size(), GetParam().accepted ? 0u : 1u)
        << "a rejected upload stays for the re-send";
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Answers, UploadReplyTest, testing::Values(
    Reply{"NoRankObjects",    200, R"({"success":true})",                     true,  "n/a",           "n/a"},
    Reply{"RankNotAnObject",  200, R"({"success":true,"my_global_score":5,"my_friends_score":{"quiz_rank_label":"1st"}})",
                                                                               true,  "Calculating..", "1st"},
    Reply{"Refused",          200, R"({"success":false})",                    false, "not sent yet",  "not sent yet"},
    Reply{"ServerError",      500, R"({"success":true})",                     false, "not sent yet",  "not sent yet"},
    Reply{"HtmlPage",         200, "<html>busy</html>",                       false, "not sent yet",  "not sent yet"}),
    [](const testing::TestParamInfo<Reply>& row) { return row.param.name; });
// clang-format on

// Nothing is being calculated once the upload has failed: the panel says so, in the rank values'
// own font and place, and the quiz waits for the background re-send.
TEST_F(GameScoreLayerTest, NoConnectionSaysNotSentYetAndLeavesTheQuizForTheReSend)
{
    // Must come before the card is shown, since the upload goes out to whatever address is
    // configured by then.
    ASSERT_EQ(Globals::configureUrls({"http://127.0.0.1:1/api/v1/quiz/", "", ""}), ""); // nobody listens
    auto quiz = playStage();
    EndOfStage* card = show<EndOfStage>(quiz.get());
    // Capture starts after the card is shown and still sees the error, because the failed request
    // is reported during the wait below.
    test::LogCapture log;
    ASSERT_TRUE(waitForAnswers());
    EXPECT_TRUE(log.contains("ERROR"));
    GameScoreLayer* panel = card->getScoreLayer();
    for (const engine::Label* rank : {panel->getOverallRankLabel(), panel->getFriendsRankLabel()})
    {
        EXPECT_EQ(rank->getString(), "not sent yet");
        EXPECT_EQ(rank->getTTFConfig().fontFilePath, "fonts/Brandon_bld.otf");
        EXPECT_FLOAT_EQ(rank->getTTFConfig().fontSize, 10.f);
        EXPECT_FLOAT_EQ(rank->getBoundingBox().getMaxX(),
                        panel->getChildByName("scoreBox")->getContentSize().width);
    }
    EXPECT_EQ(uploadedFlag(kStageId), "0");
    EXPECT_EQ(Quiz::getAllUnsubmitted().size(), 1u);
}

// A card that said "not sent yet" went on saying it after the background re-send had been stored.
TEST_F(GameScoreLayerTest, AReSendAcceptedWhileTheCardIsOnScreenShowsItsRanks)
{
    server.reply("POST", kScoreSave, {500, "busy"});
    auto quiz = playStage();
    EndOfStage* card = show<EndOfStage>(quiz.get());
    // The first upload has to finish as a failure before the reply is changed, or there would be
    // nothing left to send again.
    ASSERT_TRUE(waitForAnswers());
    GameScoreLayer* panel = card->getScoreLayer();
    ASSERT_EQ(panel->getOverallRankLabel()->getString(), "not sent yet");

    server.reply(
        "POST", kScoreSave, {200, R"({"success":true,"my_global_score":{"quiz_rank_label":"1st of 1"}})"});
    // Neither the quiz nor the panel is passed in, yet the panel on screen must pick up the result
    // of this second upload.
    game.app().submitScores(); // as on a return to the foreground
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(panel->getOverallRankLabel()->getString(), "1st of 1");
    // The second reply has no friends' score, so "not sent yet" gives way to "n/a" rather than
    // staying.
    EXPECT_EQ(panel->getFriendsRankLabel()->getString(), "n/a");
    EXPECT_EQ(uploadedFlag(kStageId), "1");
}

// The upload outlives its card: the player may leave before the server answers.
TEST_F(GameScoreLayerTest, AnAnswerAfterTheCardHasGoneStillMarksTheQuizAndTouchesNothing)
{
    // The final true makes the server hold this reply until release() is called, which lets the
    // test take the scene away while the request is open.
    server.reply("POST",
                 kScoreSave,
                 {200,
                  R"({"success":true,"my_global_score":{"quiz_rank_label":"9th"}})",
                  "application/json",
                  std::chrono::milliseconds(0),
                  true});
    auto quiz = playStage();
    show<EndOfStage>(quiz.get());
    // Waits until the request has reached the server. Without this the scene could go before the
    // upload was under way, and the test would not cover a late answer.
    game.pollHttpUntil([this] { return server.heldArrived() > 0; }, std::chrono::seconds(30));
    ASSERT_EQ(server.heldArrived(), 1);

    game.host().runScene(engine::Scene::create()); // the card and its scene go
    // With the quiz destroyed before the release, the stored flag can be set only by code that no
    // longer needs this object.
    quiz.reset();                                  // and the quiz with the question scene
    game.host().step();
    server.release();
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(uploadedFlag(kStageId), "1");
    EXPECT_TRUE(Quiz::getAllUnsubmitted().empty());
}

// A card waiting for a Facebook permission outlives its scene, and its panel with it; the quiz has
// gone with the question scene all the same.
TEST_F(GameScoreLayerTest, AnAnswerToAPanelKeptPastItsSceneMarksTheQuizAndShowsNothing)
{
    server.reply("POST",
                 kScoreSave,
                 {200,
                  R"({"success":true,"my_global_score":{"quiz_rank_label":"9th"}})",
                  "application/json",
                  std::chrono::milliseconds(0),
                  true});
    auto quiz = playStage();
    EndOfStage* card = show<EndOfStage>(quiz.get());
    ASSERT_TRUE(game.host().tap(card->getPublishButton())); // no permission yet: the card is held
    // The test's own reference keeps the panel readable for the label check at the end, whatever
    // becomes of the card.
    engine::RefPtr<GameScoreLayer> panel(card->getScoreLayer());
    game.host().runScene(engine::Scene::create());
    quiz.reset();
    game.host().step();

    server.release();
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(uploadedFlag(kStageId), "1");
    // The upload was accepted, as the flag shows, but a panel whose scene has gone is not updated
    // and keeps its interim text.
    EXPECT_EQ(panel->getOverallRankLabel()->getString(), "Calculating..");
    game.facebook().deliverPermission(false); // lets the card go
}

} // namespace
