/*
 * Builds the question card and updates it in place: one card serves question after question, with
 * new texts set on the same labels and buttons. initCard() makes the labels from a table and the
 * buttons in a loop, and keeps pointers to both for the later calls. The labels must all exist, or
 * creation fails, because they are used unchecked afterwards; a button may be missing, so code
 * that reaches one tests for null. Answers leave through the callback given to create(), and the
 * card itself judges nothing.
 */
#include "game/play/QuestionCard.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/OrbitCamera.h"
#include "engine/scene/Label.h"
#include "engine/scene/SpriteFrame.h"
#include "game/play/AnswerButton.h"
#include "game/play/QuizRules.h"
#include "game/store/Patch.h"
#include "game/store/Question.h"
#include "game/ui/NodeTable.h"

namespace
{
// Behind quarterTurn(), so it also times the half-time card's turn in.
constexpr float kFlipSeconds = 0.25f;
constexpr const char* kCardPicture = "quizscreen/question_background.png";
constexpr const char* kRidizoroCardPicture = "quizscreen/question_ridizoro_background.png";

const engine::Color3B kGrey{166, 166, 166};
const engine::Color3B kRed{255, 0, 0};
const engine::Color3B kGreen{40, 171, 52};
const engine::Color3B kQuestionBlue{92, 122, 150};

using NodeTable::Kind;
using Align = engine::TextHAlignment;

// The card's texts, in the order they are built; the answer buttons follow them.
// clang-format off
const NodeTable::Row kCardLayout[] = {
//   kind         name                   picture text           font                       size colour         anchor       at           offset      z  align          wrap inset
    {Kind::Label, "questionNumberLabel", "",     "Questions 1", "fonts/Brandon_med.otf",   5,   kGrey,         {0, 1},      {0, 1},      {10, -10},  1},
    {Kind::Label, "correctCountLabel",   "",     "0/3",         "fonts/Brandon_med.otf",   10,  kRed,          {1, 1},      {1, 1},      {-10, -6},  1, Align::RIGHT},
    {Kind::Label, "requiredLabel",       "",     "",            "fonts/Brandon_light.otf", 4,   kGrey,         {1, 1},      {1, 1},      {-10, -16}, 1, Align::RIGHT},
    {Kind::Label, "questionLabel",       "",     "",            "fonts/Brandon_light.otf", 7,   kQuestionBlue, {0.5f, 1},   {0.5f, 1},   {0, -35},   1, Align::CENTER, 15},
};
// clang-format on

void setColour(engine::Label* label, engine::Color3B colour)
{
    // Fully opaque: the palette colours carry no alpha of their own.
    label->setTextColor(engine::Color4B(colour.r, colour.g, colour.b, 255));
}
} // namespace

QuestionCard* QuestionCard::create(std::function<void(engine::Ref*)> onAnswer)
{
    auto* card = new QuestionCard();
    if (!card->initCard(std::move(onAnswer)))
    {
        delete card;
        return nullptr;
    }
    card->autorelease();
    return card;
}

QuestionCard::~QuestionCard() = default;

bool QuestionCard::initCard(std::function<void(engine::Ref*)> onAnswer)
{
    // Until the quiz is known, the shootout's picture: showKind() sets the quiz's own.
    if (!initWithFile(kRidizoroCardPicture))
        return false;
    setName("questionBackground");
    setAnchorPoint({0.5f, 1.f});

    // Indexes 0 to 3 below are the rows of kCardLayout; moving a row there means changing them
    // here.
    const std::vector<engine::Node*> made = NodeTable::build(*this, kCardLayout);
    questionNumberLabel = dynamic_cast<engine::Label*>(made[0]);
    correctCountLabel = dynamic_cast<engine::Label*>(made[1]);
    requiredLabel = dynamic_cast<engine::Label*>(made[2]);
    questionLabel = dynamic_cast<engine::Label*>(made[3]);
    if (!questionNumberLabel || !correctCountLabel || !requiredLabel || !questionLabel)
        return false;

    // Added bottom first; tag 1 is the top button and carries answer 1.
    const float middle = getContentSize().width / 2;
    // Heights from the bottom edge: tag 4 at 20, tag 3 at 41, tag 2 at 62, tag 1 at 83. A button
    // that cannot be made leaves its gap and a null slot, since the step still runs on `continue`.
    float y = 20;
    for (int tag = 4; tag >= 1; --tag, y += 21)
    {
        AnswerButton* button = AnswerButton::create();
        if (!button)
            continue;
        button->setTag(tag);
        button->setPosition(middle, y);
        // Copied, not moved: each of the buttons needs its own callback.
        button->addTouchEventListener(onAnswer);
        addChild(button);
        answerButtons[static_cast<std::size_t>(tag - 1)] = button;
    }
    return true;
}

const std::string& QuestionCard::answerText(const Question& question, int number)
{
    // Numbers outside 1 to 4 are not rejected; they fall to the fourth answer.
    switch (number)
    {
    case 1:
        return question.answer_1;
    case 2:
        return question.answer_2;
    case 3:
        return question.answer_3;
    default:
        return question.answer_4;
    }
}

engine::OrbitCamera* QuestionCard::quarterTurn(float startAngle)
{
    // The sweep is always 90 degrees: from 0 it ends at 90, edge-on; from 270 it ends at 360,
    // face-on.
    return engine::OrbitCamera::create(kFlipSeconds, 1, 0, startAngle, 90, 0, 0);
}

void QuestionCard::turnIn()
{
    runAction(engine::Sequence::create({engine::Show::create(), quarterTurn(270)}));
}

void QuestionCard::turnAway(std::function<void()> then)
{
    // `then` runs last, when the card is already hidden, so the caller can change it or bring in
    // another card unseen.
    runAction(engine::Sequence::create(
        {quarterTurn(0), engine::Hide::create(), engine::CallFunc::create(std::move(then))}));
}

void QuestionCard::showKind(QuizType type)
{
    setTexture(type == QuizType::STAGE ? kCardPicture : kRidizoroCardPicture);
    // Nothing in this class makes these two labels visible again, so a card given a shootout stays
    // without them.
    if (type == QuizType::RIDIZORO)
    {
        correctCountLabel->setVisible(false);
        requiredLabel->setVisible(false);
    }
}

void QuestionCard::showQuestion(int number, const Question& question)
{
    questionNumberLabel->setString("QUESTION " + patch::to_string(number));
    questionLabel->setString(question.question);
    for (int tag = 1; tag <= 4; ++tag)
        if (AnswerButton* button = getAnswerButton(tag))
            button->setTitleText(answerText(question, tag));
    // Undoes an earlier setAnswerButtonsDisabled(true), so the new question can be answered.
    setAnswerButtonsDisabled(false);
}

// With 3 right of 5 and 3 required, the count reads "3/5" in green; with 2 right it reads "2/5" in
// red.
void QuestionCard::showCorrectCount(int correct, int questions, int required)
{
    correctCountLabel->setString(patch::to_string(correct) + "/" + patch::to_string(questions));
    requiredLabel->setString(QuizRules::requiredText(correct, required));
    // Red again below the target: an answer that could not be stored is taken back out of the count.
    setColour(correctCountLabel, QuizRules::targetReached(correct, required) ? kGreen : kRed);
}

void QuestionCard::revealCorrect(const std::string& correctAnswer)
{
    for (AnswerButton* button : answerButtons)
    {
        // Matched by exact text, from the top button down. If two answers read the same, only the
        // upper one is marked; if none matches, nothing changes.
        if (button && button->getTitleText() == correctAnswer)
        {
            button->setCorrectNoTick();
            return;
        }
    }
}

void QuestionCard::resetAnswers()
{
    for (AnswerButton* button : answerButtons)
        if (button)
            button->resetState();
}

void QuestionCard::setAnswerButtonsDisabled(bool disabled)
{
    for (AnswerButton* button : answerButtons)
        if (button)
            button->setTouchDisabled(disabled);
}

AnswerButton* QuestionCard::getAnswerButton(int tag) const
{
    // Tags count from 1 and slots from 0, so 0 and 5 are both refused. Null can also come back for
    // a valid tag whose button was never made.
    if (tag < 1 || tag > static_cast<int>(answerButtons.size()))
        return nullptr;
    return answerButtons[static_cast<std::size_t>(tag - 1)];
}
