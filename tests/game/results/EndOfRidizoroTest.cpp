/*
 * Plays a 16-question shootout with chosen positions answered wrong, shows its result card in a
 * running scene, and checks the card through its labels, list pages and world boxes. The tests
 * share one path: playShootout logs the answers, show builds the card from that quiz, tap presses
 * whatever carries a given text, and the host's clock is advanced so that animations and dialogs
 * settle before the next check. The card opens on the results tab, so a test that needs the pages
 * on screen taps WRONG ANSWERS first. The report tests follow a page's button into the stored
 * reports, and the last suite repeats that path on several frame sizes.
 */
#include "game/results/EndOfRidizoro.h"

#include "ResultsFixture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ListView.h"
#include "game/results/GameScoreLayer.h"
#include "game/store/QuestionReport.h"
#include "game/store/User.h"
#include "game/ui/ReportButton.h"
#include "support/ScreenShapes.h"

#include <functional>

namespace
{
using resultstest::Played;

class EndOfRidizoroTest : public resultstest::ResultsTest
{
protected:
    // The frame is a parameter so that ReportOnPageFitTest can run the same helpers at other
    // screen sizes.
    explicit EndOfRidizoroTest(engine::Size frame = {1200, 800})
        : ResultsTest(frame)
    {
    }
    // A shootout of 16 with the answers at `wrong` positions wrong.
    std::unique_ptr<Quiz> playShootout(const std::vector<int>& wrong)
    {
        std::vector<Played> answers;
        // Answers are logged from position 0 to 15 whatever the order of `wrong`: {5, 2, 11} gives
        // wrong answers logged as 2, 5, 11. An empty `wrong` makes all 16 right.
        for (int i = 0; i < 16; ++i)
            answers.push_back({i, std::find(wrong.begin(), wrong.end(), i) == wrong.end()});
        // 97373 is the score the first test reads back, padded to eight digits, as "00097373".
        return play(kShootoutId, answers, 97373);
    }
    // The question and answer texts of page `index`.
    std::vector<std::string> pageTexts(EndOfRidizoro* card, int index)
    {
        // Goes exactly two levels down, from the item to its pages to their labels, so a label
        // nested deeper is not collected and does not disturb the exact comparisons.
        std::vector<std::string> texts;
        // The item is used without a null check, so callers first ASSERT that the list is long
        // enough for `index`.
        engine::Node* item = card->getWrongAnswersList()->getItem(index);
        for (engine::Node* page : item->getChildren())
            for (engine::Node* child : page->getChildren())
                if (auto* label = dynamic_cast<engine::Label*>(child))
                    texts.push_back(label->getString());
        return texts;
    }
    // False when nothing could be tapped, which the report test uses to show that a button has
    // gone.
    bool tap(const std::string& text) { return game.host().tap(game.host().findByText(text)); }
};

TEST_F(EndOfRidizoroTest, EachWrongAnswerGetsAPageWithItsRightAnswerInLogOrder)
{
    // Given out of order on purpose: the pages must come back as 2, 5, 11. Three wrong of 16 leave
    // the 13 in "13/16".
    auto quiz = playShootout({5, 2, 11});
    EndOfRidizoro* card = show<EndOfRidizoro>(quiz.get());
    EXPECT_EQ(card->getScoreLayer()->getYouGotLabel()->getString(), "13/16");
    EXPECT_EQ(card->getScoreLayer()->getScoreLabel()->getString(), "00097373");

    engine::ui::ListView* list = card->getWrongAnswersList();
    ASSERT_EQ(list->getItems().size(), 3u);
    EXPECT_EQ(pageTexts(card, 0), (std::vector<std::string>{"Question 2", "Answer 2"}));
    EXPECT_EQ(pageTexts(card, 1), (std::vector<std::string>{"Question 5", "Answer 5"}));
    EXPECT_EQ(pageTexts(card, 2), (std::vector<std::string>{"Question 11", "Answer 11"}));
    // An item as wide as the list means one page fills the view, so the swipe test can measure its
    // drags in shares of the list's width.
    for (engine::Node* item : list->getItems())
        EXPECT_FLOAT_EQ(item->getContentSize().width, list->getContentSize().width);
    // Found once: the page's black tint darkened its blue question text to black.
    engine::Node* page = list->getItem(0)->getChildren().front();
    // The question has to be the page's first child for this lookup, the same order in which
    // pageTexts returns question before answer.
    auto* question = dynamic_cast<engine::Label*>(page->getChildren().front());
    ASSERT_NE(question, nullptr);
    // The text colour is the label's own, while the displayed colour would also show a tint passed
    // down from a parent. White there leaves the blue unchanged, so both are checked.
    EXPECT_EQ(question->getTextColor(), engine::Color4B(59, 104, 151, 255));
    EXPECT_EQ(question->getDisplayedColor(), engine::Color3B::WHITE) << "nothing tints it";
    EXPECT_EQ(card->getNoIncorrectLabel()->getString(), "");
}

TEST_F(EndOfRidizoroTest, AnAnswerWhoseQuestionIsMissingStillGetsAnEmptyPage)
{
    auto quiz = playShootout({});
    // Logged before the card is shown, since the card is built from the quiz's answers. The 16
    // real answers are right, so this seventeenth is the single wrong one.
    quiz->gameState->saveAnswer(999999, false, 31000, 0); // a question no longer in the quiz
    EndOfRidizoro* card = show<EndOfRidizoro>(quiz.get());
    ASSERT_EQ(card->getWrongAnswersList()->getItems().size(), 1u);
    // Two empty strings, not an empty vector: both labels exist and merely have no text.
    EXPECT_EQ(pageTexts(card, 0), (std::vector<std::string>{"", ""}));
}

// A download after the play-through retired two of its questions, one answered wrong: the quiz read
// again (as after a restart) still deals that question to this play-through, so its page keeps the
// text and the right answer.
TEST_F(EndOfRidizoroTest, AWrongAnswerToAQuestionRetiredSinceKeepsItsPage)
{
    // The returned quiz is dropped at once, so what follows can rest on nothing but what the
    // play-through left in the database.
    playShootout({3, 9});
    game.sql("update questions set retired = 1 where id in (" + patch::to_string(questionId(kShootoutId, 3)) +
             ", " + patch::to_string(questionId(kShootoutId, 9)) + ")");
    Quiz again(kShootoutId, true);
    // Positions 3 and 9 are both answered wrong and both retired, yet all 16 questions load.
    // Without them the two pages below would have no text to show.
    ASSERT_EQ(again.questions.size(), 16u);
    EndOfRidizoro* card = show<EndOfRidizoro>(&again);
    ASSERT_EQ(card->getWrongAnswersList()->getItems().size(), 2u);
    EXPECT_EQ(pageTexts(card, 0), (std::vector<std::string>{"Question 3", "Answer 3"}));
    EXPECT_EQ(pageTexts(card, 1), (std::vector<std::string>{"Question 9", "Answer 9"}));
}

TEST_F(EndOfRidizoroTest, TheTabsSwitchBetweenThePanelAndThePagesWithTheHandShowingTheSwipe)
{
    auto quiz = playShootout({1, 4});
    EndOfRidizoro* card = show<EndOfRidizoro>(quiz.get());
    engine::Sprite* finger = card->getFinger();
    const float centre = card->getBackground()->getContentSize().width / 2;
    EXPECT_TRUE(engine::isShownOnScreen(card->getScoreLayer()));
    EXPECT_FALSE(engine::isShownOnScreen(card->getWrongAnswersList()));
    EXPECT_FALSE(engine::isShownOnScreen(finger));

    ASSERT_TRUE(tap("WRONG ANSWERS"));
    // The toggle's x is 0 over the left tab and half the bar's width over the right one.
    const engine::Size bar = card->getActiveToggle()->getParent()->getContentSize();
    EXPECT_NEAR(card->getActiveToggle()->getPositionX(), bar.width / 2, 0.01) << "over the right half";
    EXPECT_NEAR(card->getActiveToggle()->getPositionY(), bar.height, 0.01);
    EXPECT_FALSE(engine::isShownOnScreen(card->getScoreLayer()));
    EXPECT_TRUE(engine::isShownOnScreen(card->getWrongAnswersList()));
    EXPECT_EQ(card->getWrongAnswersLabel()->getTextColor(), engine::Color4B(255, 255, 255, 255));
    // Opacity is checked apart from visibility, as a node can be switched on and still be fully
    // transparent.
    EXPECT_EQ(finger->getOpacity(), 0) << "out of sight until the hint starts";

    // The checks on the hand build on each other, because each advance continues from the last.
    // The 0.05 s is slack past the end of the fade-in.
    game.host().advance(0.5 + EndOfRidizoro::kFingerFadeInSeconds + 0.05);
    EXPECT_TRUE(engine::isShownOnScreen(finger));
    EXPECT_EQ(finger->getOpacity(), 255) << "the hand is seen while it slides";
    EXPECT_LT(finger->getPositionX(), centre + 10);
    game.host().advance(0.7);
    EXPECT_GT(finger->getPositionX(), centre) << "and slides back";
    game.host().advance(0.7 + 0.5);
    EXPECT_EQ(finger->getOpacity(), 0) << "then fades out";

    ASSERT_TRUE(tap("RESULTS"));
    EXPECT_EQ(card->getActiveToggle()->getPositionX(), 0.f);
    EXPECT_TRUE(engine::isShownOnScreen(card->getScoreLayer()));
    EXPECT_FALSE(engine::isShownOnScreen(card->getWrongAnswersList()));
    EXPECT_FALSE(engine::isShownOnScreen(finger));
    // Pages added again on a tab change would make this more than 2.
    EXPECT_EQ(card->getWrongAnswersList()->getItems().size(), 2u) << "pages are built once";
}

TEST_F(EndOfRidizoroTest, WithEveryAnswerRightTheTabSaysSoAndShowsNoHand)
{
    auto quiz = playShootout({});
    EndOfRidizoro* card = show<EndOfRidizoro>(quiz.get());
    EXPECT_TRUE(card->getWrongAnswersList()->getItems().empty());
    EXPECT_FALSE(engine::isShownOnScreen(card->getNoIncorrectLabel())) << "the line belongs to the other tab";

    ASSERT_TRUE(tap("WRONG ANSWERS"));
    EXPECT_TRUE(engine::isShownOnScreen(card->getNoIncorrectLabel()));
    EXPECT_EQ(card->getNoIncorrectLabel()->getString(), "You have no incorrect answers!");
    EXPECT_EQ(card->getNoIncorrectLabel()->getTextColor(), engine::Color4B(166, 166, 166, 255));
    game.host().advance(1.0);
    EXPECT_FALSE(engine::isShownOnScreen(card->getFinger())) << "nothing to swipe";
}

TEST_F(EndOfRidizoroTest, ASwipeMovesOnePageAndSnapsItToTheCentre)
{
    auto quiz = playShootout({0, 1, 2});
    EndOfRidizoro* card = show<EndOfRidizoro>(quiz.get());
    ASSERT_TRUE(tap("WRONG ANSWERS"));
    engine::ui::ListView* list = card->getWrongAnswersList();
    // Taken once and reused for each drag, since the pages scroll inside the list while the list
    // itself stays put.
    const engine::Rect area = list->getWorldBoundingBox();
    const float y = area.getMidY();
    // 60% of the list's width to the left: past half a page, so the next page is the nearest.
    game.host().drag({area.getMidX() + area.size.width * 0.3f, y},
                     {area.getMidX() - area.size.width * 0.3f, y});
    // Time for the list to settle after the release. The swipes below count from page 1, so this
    // result has to hold before they mean anything.
    game.host().advance(1.0);
    ASSERT_NE(list->getCenterItemInCurrentView(), nullptr);
    EXPECT_EQ(list->getIndex(list->getCenterItemInCurrentView()), 1);

    // An ordinary swipe, a quarter of the page, turns a page too (it once snapped back), and a
    // nudge does not.
    const auto swipe = [&](float share)
    {
        // A negative share drags left and brings the next page: from page 1, -0.25 leads to 2,
        // +0.25 back to 1, and 0.03 stays on 1.
        game.host().drag({area.getMidX(), y}, {area.getMidX() + area.size.width * share, y});
        game.host().advance(1.0);
        return list->getIndex(list->getCenterItemInCurrentView());
    };
    EXPECT_EQ(swipe(-0.25f), 2);
    EXPECT_EQ(swipe(0.25f), 1);
    EXPECT_EQ(swipe(0.03f), 1);
}

} // namespace

namespace
{
class ReportFromPagesTest : public EndOfRidizoroTest
{
};

TEST_F(ReportFromPagesTest, APageReportsItsQuestionOnlyAfterAYesAndOnlyOnce)
{
    auto quiz = playShootout({2});
    // The stored id of the question at position 2, to compare with the id in the saved report.
    const int reported = questionId(kShootoutId, 2);
    show<EndOfRidizoro>(quiz.get());
    ASSERT_TRUE(tap("WRONG ANSWERS"));
    game.host().advance(0.5);

    ASSERT_TRUE(tap(ReportButton::kReportText));
    game.host().advance(0.5);
    ASSERT_NE(game.host().findByText(ReportButton::kQuestionText), nullptr);
    ASSERT_TRUE(tap("NO"));
    game.host().advance(0.5);
    EXPECT_TRUE(QuestionReport::getAllUnsent(User::getInstance().id).empty()) << "a no keeps nothing";

    // Answering NO must leave the button in place, or this second tap would fail.
    ASSERT_TRUE(tap(ReportButton::kReportText));
    game.host().advance(0.5);
    ASSERT_TRUE(tap("YES, REPORT IT"));
    game.host().advance(0.5);
    const auto reports = QuestionReport::getAllUnsent(User::getInstance().id);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].question_id, reported);
    EXPECT_EQ(reports[0].quiz_id, kShootoutId);
    EXPECT_NE(game.host().findByText(ReportButton::kThanksText), nullptr);
    EXPECT_FALSE(tap(ReportButton::kReportText)) << "the button is gone";

    // The same result shown again (a resumed card) says the question is reported already.
    show<EndOfRidizoro>(quiz.get());
    // A newly shown card starts on the results tab again, so the pages have to be opened once
    // more.
    ASSERT_TRUE(tap("WRONG ANSWERS"));
    game.host().advance(0.5);
    EXPECT_NE(game.host().findByText(ReportButton::kThanksText), nullptr);
    EXPECT_EQ(QuestionReport::getAllUnsent(User::getInstance().id).size(), 1u);
    // Asks the store directly, without the button: a second report of the same question by the
    // same user is refused.
    EXPECT_FALSE(QuestionReport::report(User::getInstance().id, reported, kShootoutId));
}
} // namespace

namespace
{
// The thanks ran past the wrong-answers page at every size: the label grew rightwards from the
// button's old left edge while the button moved left.
class ReportOnPageFitTest : public EndOfRidizoroTest, public testing::WithParamInterface<engine::Size>
{
protected:
    // GetParam is static and googletest sets the parameter before it constructs the fixture, so it
    // can be read while the bases are still being built.
    ReportOnPageFitTest()
        : EndOfRidizoroTest(GetParam())
    {
    }
};
TEST_P(ReportOnPageFitTest, TheThanksStaysInsideItsPage)
{
    auto quiz = playShootout({2});
    show<EndOfRidizoro>(quiz.get());
    ASSERT_TRUE(tap("WRONG ANSWERS"));
    game.host().advance(0.5);
    ASSERT_TRUE(tap(ReportButton::kReportText));
    game.host().advance(0.5);
    ASSERT_TRUE(tap("YES, REPORT IT"));
    game.host().advance(0.5);

    const engine::Label* thanks = nullptr;
    // A std::function, because a lambda held in an auto variable cannot call itself by name. The
    // walk covers the whole scene and keeps the last match.
    const std::function<void(engine::Node*)> search = [&](engine::Node* node)
    {
        auto* label = dynamic_cast<engine::Label*>(node);
        if (label && label->getString() == ReportButton::kThanksText)
            thanks = label;
        for (engine::Node* child : node->getChildren())
            search(child);
    };
    search(engine::Director::getInstance()->getRunningScene());
    ASSERT_NE(thanks, nullptr);
    // Climbs from the label to the ReportButton around it, whose parent is the page. Running out
    // of parents ends the loop with null, which the ASSERT catches.
    const engine::Node* report = thanks;
    while (report && !dynamic_cast<const ReportButton*>(report))
        report = report->getParent();
    ASSERT_NE(report, nullptr);
    // World boxes put the label and the page in one coordinate space, though they sit at different
    // depths of the tree.
    const engine::Rect text = thanks->getWorldBoundingBox();
    const engine::Rect page = report->getParent()->getWorldBoundingBox();
    EXPECT_GE(text.getMinX(), page.getMinX());
    EXPECT_LE(text.getMaxX(), page.getMaxX());
    EXPECT_GE(text.getMinY(), page.getMinY());
    EXPECT_LE(text.getMaxY(), page.getMaxY());
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(Screens, ReportOnPageFitTest, testing::Values(
    test::kTablet.pixels,
    test::kDesignShape.pixels,
    test::kTallPhone.pixels),
    test::framePixelsName);
// clang-format on
} // namespace
