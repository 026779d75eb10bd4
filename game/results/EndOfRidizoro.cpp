/*
 * Lays out the end card of a shootout quiz and switches it between two views, the score panel and
 * a sideways list of wrong answers. init builds the fixed widgets and hides the second view;
 * submitScore then fills both views from the quiz and starts the upload. After that the tab
 * handlers only move the highlight, change visibility and start or stop the swipe hint. The hint
 * is first a timer and then an action on the hand, so both handlers deal with both stages.
 */
#include "game/results/EndOfRidizoro.h"

#include "engine/actions/ActionInterval.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ListView.h"
#include "game/results/GameScoreLayer.h"
#include "game/store/Quiz.h"
#include "game/ui/ReportButton.h"

namespace
{
constexpr const char* kShowFingerKey = "showFinger";
constexpr float kFingerDelaySeconds = 0.5f;
constexpr float kFingerSlideSeconds = 0.7f;
constexpr float kFingerFadeOutSeconds = 0.5f;
constexpr float kPageHeight = 55.f;
constexpr float kPageTurnDistance = 30.f;
const engine::Color4B kWhite(255, 255, 255, 255);
const engine::Color4B kGrey(166, 166, 166, 255);

engine::Label* makeTab(const std::string& text)
{
    auto* label = engine::Label::createWithTTF(text, "fonts/Brandon_med.otf", 4);
    label->setTextColor(kWhite);
    return label;
}

// The anchor is the middle of the top edge, so text that wraps at `width` grows downwards from the
// position the caller gives. The height follows the wrapped text, and populateIncorrectAnswers
// reads it to place the answer under the question.
engine::Label*
makePageText(const std::string& text, const std::string& font, engine::Color4B colour, float width)
{
    auto* label = engine::Label::createWithTTF(text, font, 6);
    label->setAnchorPoint({0.5f, 1.f});
    label->setTextColor(colour);
    label->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    label->setOverflow(engine::Label::Overflow::RESIZE_HEIGHT);
    label->setMaxLineWidth(width);
    return label;
}
} // namespace

EndOfRidizoro* EndOfRidizoro::create()
{
    auto* card = new EndOfRidizoro();
    if (card->init())
    {
        card->autorelease();
        return card;
    }
    delete card;
    return nullptr;
}

EndOfRidizoro::~EndOfRidizoro() = default;

// Each vertical position is derived from a widget placed before it, so the order of the blocks
// matters. On a card 200 points high the title sits at y 185, the top of the bar at 160, the top
// of the list at 150 and the panel's origin at 105.
bool EndOfRidizoro::init()
{
    if (!initCard("quizscreen/question_ridizoro_background.png"))
        return false;
    const engine::Size card = background->getContentSize();

    auto* title = engine::Label::createWithTTF("Quiz Complete", "fonts/american-typewriter.ttf", 10);
    title->setTextColor(engine::Color4B(59, 104, 151, 255));
    title->setAnchorPoint({0.f, 0.5f});
    title->setPosition(10, card.height - 15);
    background->addChild(title);

    toggleBackground = engine::Sprite::create("quizscreen/toggle_background.png");
    toggleBackground->setOpacity(50);
    toggleBackground->setAnchorPoint({0.5f, 1.f});
    toggleBackground->setPosition(card.width / 2, title->getPositionY() - 25);
    background->addChild(toggleBackground, 100);
    // The bar is a faint strip; its tabs and highlight are drawn at full strength on it.
    toggleBackground->setCascadeOpacityEnabled(false);
    const engine::Size toggle = toggleBackground->getContentSize();
    // Each tab is centred in its half of the bar. A bar 121 points wide gives half 60 and quarter
    // 30 after truncation, so the tabs sit at x 30 and 91.
    const int half = static_cast<int>(toggle.width / 2);
    const int quarter = half / 2;

    resultsLabel = makeTab("RESULTS");
    auto* resultsMenu = engine::Menu::createWithItem(
        engine::MenuItemLabel::create(resultsLabel, [this](engine::Ref* sender) { resultsPressed(sender); }));
    resultsMenu->setPosition(static_cast<float>(quarter), toggle.height / 2);
    // Above the highlight at depth 5, which would otherwise cover the tab's text.
    toggleBackground->addChild(resultsMenu, 10);

    wrongAnswersLabel = makeTab("WRONG ANSWERS");
    auto* wrongMenu = engine::Menu::createWithItem(engine::MenuItemLabel::create(
        wrongAnswersLabel, [this](engine::Ref* sender) { wrongAnswersPressed(sender); }));
    wrongMenu->setPosition(toggle.width - static_cast<float>(quarter), toggle.height / 2);
    toggleBackground->addChild(wrongMenu, 10);

    activeToggle = engine::Sprite::create("quizscreen/active_toggle.png");
    activeToggle->setAnchorPoint({0.f, 1.f});
    activeToggle->setPosition(0, toggle.height);
    toggleBackground->addChild(activeToggle, 5);

    scoreLayer = GameScoreLayer::create();
    scoreLayer->setPosition(card.width / 2, toggleBackground->getPositionY() - 55);
    background->addChild(scoreLayer);

    wrongAnswersList = engine::ui::ListView::create();
    wrongAnswersList->setName("wrongAnswersList");
    wrongAnswersList->setDirection(engine::ui::ScrollView::Direction::HORIZONTAL);
    wrongAnswersList->setTouchEnabled(true);
    wrongAnswersList->setBounceEnabled(true);
    wrongAnswersList->setScrollBarEnabled(false);
    wrongAnswersList->setContentSize({card.width, kPageHeight});
    wrongAnswersList->setAnchorPoint({0.5f, 1.f});
    wrongAnswersList->setPosition(card.width / 2, toggleBackground->getPositionY() - 10);
    wrongAnswersList->setClippingEnabled(true);
    wrongAnswersList->setMagneticType(engine::ui::ListView::MagneticType::CENTER);
    wrongAnswersList->setMagneticAllowedOutOfBoundary(true);
    wrongAnswersList->setSwallowTouches(false);
    wrongAnswersList->setInertiaScrollEnabled(false);
    // A page is most of the screen wide: a swipe of a few fingers' width turns it.
    wrongAnswersList->setPageTurnDistance(kPageTurnDistance);
    wrongAnswersList->setItemsMargin(5);
    wrongAnswersList->setGravity(engine::ui::ListView::Gravity::CENTER_HORIZONTAL);
    wrongAnswersList->setVisible(false);
    background->addChild(wrongAnswersList, 2);

    // Stays empty unless populateIncorrectAnswers finds nothing wrong, which lets
    // wrongAnswersPressed show the label whatever the result.
    noIncorrectLabel = engine::Label::createWithTTF("", "fonts/Brandon_med.otf", 7);
    noIncorrectLabel->setName("noIncorrectLabel");
    noIncorrectLabel->setMaxLineWidth(card.width - 15);
    noIncorrectLabel->setTextColor(kGrey);
    noIncorrectLabel->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    noIncorrectLabel->setPosition(card.width / 2, toggleBackground->getPositionY() - 45);
    noIncorrectLabel->setVisible(false);
    background->addChild(noIncorrectLabel);

    finger = engine::Sprite::create("shared/finger.png");
    finger->setName("finger");
    // 55 points below the list's top edge is its bottom edge, kPageHeight being 55;
    // wrongAnswersPressed and showFinger use the same offset.
    finger->setPosition(card.width / 2 + 10, wrongAnswersList->getPositionY() - 55);
    finger->setVisible(false);
    background->addChild(finger);
    return true;
}

// The order matters: fillScorePanel loads the answer log that the pages and the upload both read.
// quiz must be set before the call.
void EndOfRidizoro::submitScore()
{
    fillScorePanel();
    populateIncorrectAnswers(quiz);
    scoreLayer->submitScore(quiz);
}

// Walks the log by index, skipping correct answers and absent indexes; find, unlike operator[],
// adds no entry for an absent one. Pages are appended to whatever the list already holds. With
// right, wrong, wrong at 0, 1 and 2, two pages are added, for 1 and 2.
void EndOfRidizoro::populateIncorrectAnswers(Quiz* played)
{
    const engine::Size listSize = wrongAnswersList->getContentSize();
    // Leaves 10 points free at each side of a page: a list 200 wide gives pages 180 wide, centred
    // in their item.
    const engine::Size pageSize{listSize.width - 20, kPageHeight};
    int count = 0;
    for (int i = 0; i < static_cast<int>(played->answers.size()); ++i)
    {
        const auto answer = played->answers.find(i);
        if (answer == played->answers.end() || answer->second.correct)
            continue;
        ++count;
        std::string questionText;
        std::string correctAnswer;
        // The answer is matched by question id, not by position, hence the search. An id with no
        // match leaves both texts empty, and the page is still added.
        for (const auto& [position, question] : played->questions)
        {
            (void)position;
            if (question.id == answer->second.question_id)
            {
                questionText = question.question;
                correctAnswer = question.correct_answer;
                break;
            }
        }

        auto* page =
            engine::LayerColor::create(engine::Color4B(0, 0, 0, 10), pageSize.width, pageSize.height);
        // A layer ignores its anchor when positioned unless told otherwise; without this the
        // page's lower-left corner would land at the item's centre.
        page->setIgnoreAnchorPointForPosition(false);
        page->setAnchorPoint({0.5f, 0.5f});

        auto* questionLabel = makePageText(
            questionText, "fonts/WhitneyMedium.ttf", engine::Color4B(59, 104, 151, 255), pageSize.width);
        questionLabel->setPosition(pageSize.width / 2, pageSize.height - 5);
        page->addChild(questionLabel);

        auto* answerLabel = makePageText(
            correctAnswer, "fonts/Brandon_med.otf", engine::Color4B(0, 0, 0, 255), pageSize.width);
        answerLabel->setPosition(pageSize.width / 2,
                                 questionLabel->getPositionY() - questionLabel->getContentSize().height / 2 -
                                     11);
        page->addChild(answerLabel);

        // The player who thinks the right answer is wrong, or the question unclear, can say so.
        if (auto* report = ReportButton::create(answer->second.question_id, played->id, 4))
        {
            // In the page's corner, clear of the swipe hint's hand in the middle.
            report->setPosition(pageSize.width - 6 - report->getContentSize().width / 2, 6);
            page->addChild(report);
        }

        // The list takes widgets and the page is a plain layer, so each page is wrapped in one.
        // The wrapper has the list's full size, so one page fills the view at a time.
        auto* item = engine::ui::Widget::create();
        item->setContentSize(listSize);
        page->setPosition(listSize.width / 2, listSize.height / 2);
        item->addChild(page);
        wrongAnswersList->pushBackCustomItem(item);
    }
    if (count == 0)
    {
        noIncorrectLabel->setString("You have no incorrect answers!");
        finger->setVisible(false);
    }
}

// Stops the hint in either stage: unschedule drops a timer that has not fired, and stopAllActions
// ends a slide already under way. Without the first, the hand's action would start after the tab
// had closed.
void EndOfRidizoro::resultsPressed(engine::Ref*)
{
    activeToggle->setPosition(0, toggleBackground->getContentSize().height);
    resultsLabel->setTextColor(kWhite);
    wrongAnswersLabel->setTextColor(kWhite);
    scoreLayer->setVisible(true);
    wrongAnswersList->setVisible(false);
    noIncorrectLabel->setVisible(false);
    unschedule(kShowFingerKey);
    finger->stopAllActions();
    finger->setVisible(false);
}

// A second press while the tab is open restarts the hint. The old action has to stop before the
// hand is put back at its start, or it would go on moving it.
void EndOfRidizoro::wrongAnswersPressed(engine::Ref*)
{
    const engine::Size toggle = toggleBackground->getContentSize();
    activeToggle->setPosition(toggle.width / 2, toggle.height);
    resultsLabel->setTextColor(kWhite);
    wrongAnswersLabel->setTextColor(kWhite);
    scoreLayer->setVisible(false);
    wrongAnswersList->setVisible(true);
    noIncorrectLabel->setVisible(true);

    // The hand waits out of sight at its start and comes into view with the hint; with no page
    // there is nothing to swipe, so it stays hidden.
    finger->stopAllActions();
    const engine::Size card = background->getContentSize();
    finger->setPosition(card.width / 2 + 10, wrongAnswersList->getPositionY() - 55);
    finger->setOpacity(0);
    const bool hasPages = !wrongAnswersList->getItems().empty();
    finger->setVisible(hasPages);
    if (hasPages)
        scheduleOnce([this](float delta) { showFinger(delta); }, kFingerDelaySeconds, kShowFingerKey);
    else
        unschedule(kShowFingerKey);
}

// The slide in, the slide back and the fade take 0.7 + 0.7 + 0.5 = 1.9 seconds; the 0.25-second
// fade-in runs within the first slide. wrongAnswersPressed has already put the hand at its start
// with zero opacity.
void EndOfRidizoro::showFinger(float)
{
    const engine::Size card = background->getContentSize();
    const float y = wrongAnswersList->getPositionY() - 55;
    finger->runAction(engine::Sequence::create({
        engine::Spawn::create({engine::FadeIn::create(kFingerFadeInSeconds),
                               engine::MoveTo::create(kFingerSlideSeconds, {card.width / 2, y})}),
        engine::MoveTo::create(kFingerSlideSeconds, {card.width / 2 + 10, y}),
        engine::FadeOut::create(kFingerFadeOutSeconds),
    }));
}

// Needs no check for a repeated press, as leaveFor ignores calls after the first.
void EndOfRidizoro::continuePressed(engine::Ref*)
{
    leaveFor(QuizType::RIDIZORO);
}
