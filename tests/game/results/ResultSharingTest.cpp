/*
 * Tests how a result card shares a quiz result through the Facebook plug-in, from the press on the
 * publish button to the answer that comes back. A test plays a quiz into the database, shows its
 * card on a scene, presses the button, then delivers a grant, refusal, success, failure or cancel
 * by hand. Between press and answer the card is the plug-in's listener, and while a permission
 * request is open it also holds a reference to itself. The later tests remove the scene, the quiz
 * or the listener role in that gap and check that nothing is shared and no reference stays behind.
 */
#include "game/results/ResultSharing.h"

#include "ResultsFixture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/services/Audio.h"
#include "engine/ui/Button.h"
#include "game/app/Globals.h"
#include "game/app/Plugins.h"
#include "game/results/EndOfRidizoro.h"
#include "game/results/EndOfStage.h"
#include "support/LogCapture.h"

namespace
{
using resultstest::Played;

class ResultSharingTest : public resultstest::ResultsTest
{
protected:
    // Plays ten questions with positions 0 to 5 right, hence "6 out of 10" in the share text, and
    // shows the card for them. The recorded calls and sounds are cleared last, so a test can
    // compare the whole list with what its own press caused.
    EndOfStage* showStage()
    {
        std::vector<Played> answers;
        for (int i = 0; i < 10; ++i)
            answers.push_back({i, i < 6});
        quiz = play(kStageId, answers);
        EndOfStage* card = show<EndOfStage>(quiz.get());
        game.facebook().clearCalls();
        game.audio().clear();
        return card;
    }
    bool pressPublish(ResultCard* card) { return game.host().tap(card->getPublishButton()); }
    // The scene is replaced, as either way out of a card does; the quiz goes with the question scene.
    void leaveTheScene()
    {
        // The frame is stepped with the quiz already destroyed, so whatever a card still does from
        // then on has to manage without it.
        game.host().runScene(engine::Scene::create());
        quiz.reset();
        game.host().step();
    }

    // Owned here because show() lends the card only a plain pointer; it has to outlive every use
    // the card makes of it.
    std::unique_ptr<Quiz> quiz;
};

TEST_F(ResultSharingTest, TheShareNamesTheQuizAndTheCountAndLinksToTheGame)
{
    std::vector<Played> answers;
    // Only position 3 is wrong, which gives the 9 out of 10 in the text.
    for (int i = 0; i < 10; ++i)
        answers.push_back({i, i != 3});
    auto stage = play(kStageId, answers);
    const FacebookShareInfo info = shareInfoFor(*stage);
    EXPECT_EQ(info.type, "link");
    EXPECT_EQ(info.title, "Tarncup Ridizoro Quiz");
    EXPECT_EQ(info.text, "I just completed Stage Three and answered 9 out of 10. Can you beat that?");
    EXPECT_EQ(info.link, Globals::SHARE_LINK_URL());
    EXPECT_EQ(info.imageUrl, Globals::SHARE_IMAGE_URL());

    EXPECT_TRUE(hasPublishPermission({"email", "publish_actions"}));
    // The permission has to match as a whole name: a search for the text inside each entry would
    // accept "publish_actions_extra".
    EXPECT_FALSE(hasPublishPermission({"email", "publish_actions_extra", "public_profile"}));
    EXPECT_FALSE(hasPublishPermission({}));
}

TEST_F(ResultSharingTest, WithThePermissionGrantedThePressSharesAtOnceAndOnlyOnce)
{
    game.facebook().setPermissions({"public_profile", "publish_actions"});
    EndOfStage* card = showStage();
    ASSERT_TRUE(pressPublish(card));
    EXPECT_EQ(plugins::facebook().getListener(), card);
    // Comparing the whole list also proves that no permission request went out before the share.
    EXPECT_EQ(game.facebook().calls(), std::vector<std::string>{"share Tarncup Ridizoro Quiz"});
    ASSERT_EQ(game.facebook().shares().size(), 1u);
    EXPECT_EQ(game.facebook().shares()[0].text,
              "I just completed Stage Three and answered 6 out of 10. Can you beat that?");
    ASSERT_EQ(game.audio().effects().size(), 1u);
    EXPECT_EQ(game.audio().effects()[0].name, Globals::GENERAL_CLICK_1);
    EXPECT_FALSE(card->getPublishButton()->isTouchEnabled());

    pressPublish(card);
    EXPECT_EQ(game.facebook().calls().size(), 1u) << "a second press does nothing";
}

// A server with result pages names the result's own page in the upload's answer; that page is
// what the player shares, and the setting's address only when the server names none.
TEST_F(ResultSharingTest, TheShareLinksToTheResultsPageWhenTheUploadsAnswerNamesOne)
{
    const std::string page = "https://quiz.example.org/results/0123456789abcdef0123456789abcdef";
    for (const bool serverHasPages : {false, true})
    {
        // The reply is scripted before the card is shown, because showing it submits the score.
        // The second pass adds the share_url member just before the closing brace.
        server.reply("POST",
                     kScoreSave,
                     {200,
                      R"({"success":true,"my_global_score":{"quiz_rank_label":"1st of 1"})" +
                          (serverHasPages ? R"(,"share_url":")" + page + "\"" : std::string()) + "}"});
        game.facebook().setPermissions({"publish_actions"});
        EndOfStage* card = showStage();
        // The page's address arrives with the upload's answer, so a press before that would not
        // test the link.
        ASSERT_TRUE(waitForAnswers());
        game.host().step();
        ASSERT_TRUE(pressPublish(card));
        // Shares add up over both passes, since the clearing in showStage() leaves them alone: one
        // after the first, two after the second.
        ASSERT_EQ(game.facebook().shares().size(), serverHasPages ? 2u : 1u);
        EXPECT_EQ(game.facebook().shares().back().link, serverHasPages ? page : Globals::SHARE_LINK_URL());
        leaveTheScene();
        // play() adds to the counts its quiz starts with, so the second pass begins with no stored
        // progress.
        game.sql("delete from user_answers");
        game.sql("delete from game_states");
    }
}

TEST_F(ResultSharingTest, WithoutThePermissionItIsAskedForAndTheShareFollowsAGrant)
{
    EndOfStage* card = showStage();
    // Taken before the press, so the checks below measure only what the request adds and gives
    // back.
    const unsigned references = card->getReferenceCount();
    ASSERT_TRUE(pressPublish(card));
    EXPECT_EQ(game.facebook().calls(), std::vector<std::string>{"requestPublishPermissions publish_actions"});
    EXPECT_EQ(card->getReferenceCount(), references + 1) << "held while the request is open";

    game.facebook().deliverPermission(true);
    EXPECT_EQ(game.facebook().calls().back(), "share Tarncup Ridizoro Quiz");
    EXPECT_EQ(card->getReferenceCount(), references);
}

TEST_F(ResultSharingTest, ARefusedPermissionLeavesOnlyTheContinueItem)
{
    EndOfStage* card = showStage();
    pressPublish(card);
    game.facebook().deliverPermission(false, "declined");
    EXPECT_EQ(game.facebook().countCalls("share"), 0);
    // The refusal does not enable the button again: it stays visible but dead.
    EXPECT_FALSE(card->getPublishButton()->isTouchEnabled());
    EXPECT_TRUE(engine::isShownOnScreen(card->getPublishButton()));
    EXPECT_TRUE(engine::isShownOnScreen(card->getContinueLabel()));
}

TEST_F(ResultSharingTest, AFailedShareShowsTheMessageAndChangesNothingElse)
{
    game.facebook().setPermissions({"publish_actions"});
    EndOfStage* card = showStage();
    pressPublish(card);
    game.facebook().deliverShareFailed("The network is down");
    ASSERT_EQ(messages->shown().size(), 1u);
    EXPECT_EQ(messages->shown()[0].title, "share failed");
    EXPECT_EQ(messages->shown()[0].message, "The network is down");
    EXPECT_TRUE(engine::isShownOnScreen(card->getPublishButton()));
    // The press disabled the button and the failure leaves it so; the card offers no second try.
    EXPECT_FALSE(card->getPublishButton()->isTouchEnabled());
    EXPECT_TRUE(engine::isShownOnScreen(card->getContinueLabel()));

    game.facebook().deliverShareCancel(); // nothing happens on a cancel either
    EXPECT_EQ(messages->shown().size(), 1u);
    EXPECT_TRUE(engine::isShownOnScreen(card->getContinueLabel()));
}

TEST_F(ResultSharingTest, ASuccessfulShareShowsTheTickInPlaceOfTheButton)
{
    game.facebook().setPermissions({"publish_actions"});
    EndOfStage* card = showStage();
    pressPublish(card);
    test::LogCapture log;
    game.facebook().deliverShareSuccess("post-77");
    EXPECT_TRUE(log.contains("##FB onSharedSuccess:post-77"));
    EXPECT_FALSE(engine::isShownOnScreen(card->getPublishButton()));
    EXPECT_FALSE(engine::isShownOnScreen(card->getContinueLabel()));
    // The tick is looked up by name among the background's children; the cast gives null if it is
    // missing or not a sprite.
    auto* tick = dynamic_cast<engine::Sprite*>(card->getBackground()->getChildByName("publishTick"));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->getPictureName(), "quizscreen/publish_success_tick.png");
    EXPECT_EQ(tick->getPosition(), card->getPublishButton()->getPosition());
}

// The extra reference keeps the card for the answer, but the quiz went with the question scene.
TEST_F(ResultSharingTest, APermissionAnswerAfterTheSceneHasGoneBuildsNoShareAndFreesTheCard)
{
    EndOfStage* card = showStage();
    pressPublish(card);
    leaveTheScene();
    ASSERT_EQ(plugins::facebook().getListener(), card) << "the held card still waits for its answer";

    // The answer is a grant, so only the missing quiz can stop the share. The card may be freed
    // inside this call, so the checks after it ask the plug-in and never touch the pointer.
    game.facebook().deliverPermission(true);
    EXPECT_EQ(game.facebook().countCalls("share"), 0);
    EXPECT_EQ(plugins::facebook().getListener(), nullptr) << "the card is gone and detached";
}

TEST_F(ResultSharingTest, ACardThatCanNoLongerHearItsAnswerIsNotKeptWhenItsSceneGoes)
{
    EndOfStage* card = showStage();
    pressPublish(card);
    FacebookListener nextScreen; // the next screen's login panel takes the plug-in's ear
    plugins::facebook().setListener(&nextScreen);
    // Keeps the card alive so that its count can still be read; a count of 1 then means that the
    // scene and the card's own hold have both let go.
    engine::RefPtr<EndOfStage> watch(card);
    leaveTheScene();
    EXPECT_EQ(watch->getReferenceCount(), 1u) << "only the test's own reference is left";
}

TEST_F(ResultSharingTest, ACardStillListeningWhenItsSceneGoesIsFreedWhenTheNextScreenListens)
{
    EndOfStage* card = showStage();
    pressPublish(card);
    engine::RefPtr<EndOfStage> watch(card);
    leaveTheScene();
    ASSERT_EQ(plugins::facebook().getListener(), card);
    FacebookListener nextScreen; // the carousel's login panel, pressed before the answer came
    // The reverse order of the previous test: the scene goes first, then the listener is replaced.
    // The hold must be given back within this call, as no frame runs before the check.
    plugins::facebook().setListener(&nextScreen);
    EXPECT_EQ(watch->getReferenceCount(), 1u) << "no answer can reach the card: the hold is given back";
    game.facebook().deliverPermission(true);
    EXPECT_EQ(game.facebook().countCalls("share"), 0);
}

TEST_F(ResultSharingTest, ADestroyedCardDetachesFromThePlugIn)
{
    game.facebook().setPermissions({"publish_actions"});
    EndOfRidizoro* card = nullptr;
    {
        // Two answers are logged, one of them right, yet the text says "1 out of 16": the total is
        // the quiz's question count, not the number of answers.
        auto shootout = play(kShootoutId, {{0, true}, {1, false}});
        card = show<EndOfRidizoro>(shootout.get());
        pressPublish(card);
        EXPECT_EQ(game.facebook().shares().back().text,
                  "I just completed Cup Final and answered 1 out of 16. Can you beat that?");
        // Here the quiz outlives the scene, and with the permission granted no request is open, so
        // nothing delays the card's end.
        game.host().runScene(engine::Scene::create());
        game.host().step();
    }
    EXPECT_EQ(plugins::facebook().getListener(), nullptr);
    game.facebook().deliverShareSuccess(); // reaches nobody, crashes nothing
}

} // namespace
