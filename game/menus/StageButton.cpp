/*
 * Builds and updates one square button of the quiz carousel. The factory makes a button and fills
 * it from a quiz, its saved game state and the quiz before it, with the look decided by the rules
 * in StageStates.h. The button's state is the text of its hidden labels, which the scene reads
 * back on a press, so a later change has to rewrite that text together with the pictures. The quiz
 * is not kept: the countdown and the score flip are handed it again on each call.
 */
#include "game/menus/StageButton.h"

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "game/app/Globals.h"
#include "game/menus/StageStates.h"
#include "game/store/GameState.h"
#include "game/store/Patch.h"
#include "game/store/Quiz.h"

namespace
{
// The carousel declares the same 135 for its list height, so the two constants have to change
// together.
constexpr float kButtonSize = 135.f;
constexpr const char* kRequiredText = "quizselection/required_text.png";
constexpr const char* kYouScoredText = "quizselection/you_scored_text.png";
constexpr const char* kPlayBanner = "quizselection/play_banner.png";
// The trim of a shootout flag runs down 5 points in from each edge; a value keeps 3 points off it.
constexpr float kFlagTextMargin = 8.f;

// The faint shadow under the white texts on the buttons.
void addButtonTextShadow(engine::Label* label)
{
    label->enableShadow(engine::Color4B(0, 0, 0, 90), engine::Size{-0.5f, -0.5f}, 200);
}

// Gives "7/10" for 7 and 10.
std::string counterText(int count, int of)
{
    return patch::to_string(count) + "/" + patch::to_string(of);
}

// A value on a shootout flag: the score, or the countdown, shrunk to fit between the trim.
engine::Label* flagValueLabel(const std::string& text, float fontSize, engine::Size flag)
{
    // The text box loses 8 points on each side, so a flag 80 wide leaves 64 for the value. The
    // shrink overflow set below needs this fixed box to fit the text into.
    auto* label = engine::Label::createWithTTF(text,
                                               "fonts/WhitneyMedium.ttf",
                                               fontSize,
                                               engine::Size{flag.width - 2 * kFlagTextMargin, 20},
                                               engine::TextHAlignment::CENTER);
    label->setVerticalAlignment(engine::TextVAlignment::CENTER);
    label->setOverflow(engine::Label::Overflow::SHRINK);
    addButtonTextShadow(label);
    return label;
}
} // namespace

StageButton::~StageButton() = default;

// Returns an autoreleased button, or null when the base initialisation fails; the scene then
// leaves that list item empty. `before` is null for the first quiz in the list, and `index` is the
// position in the list.
StageButton* StageButton::create(const Quiz& quiz, const Quiz* before, int index, QuizType listType)
{
    auto* button = new StageButton();
    if (!button->init())
    {
        button->release();
        return nullptr;
    }
    button->autorelease();
    button->build(quiz, before, index, listType);
    return button;
}

// The quiz's own type decides which labels are filled, while `listType` picks the pictures and
// hides the stage texts at the end. The quiz must have a game state, since it is dereferenced at
// once.
void StageButton::build(const Quiz& quiz, const Quiz* before, int index, QuizType listType)
{
    const GameState& state = *quiz.gameState;

    const StagePictures pictures = stagePictures(listType, index);
    loadTextures(pictures.normal, pictures.pressed);
    setTouchEnabled(true);
    // Stops the button taking its size from the texture, so the square set next holds.
    ignoreContentAdaptWithSize(false);
    setContentSize({kButtonSize, kButtonSize});
    setAnchorPoint({0.f, 0.f});
    setPosition(0, 0);
    // The scene finds a button by the name "button" and reads the quiz id from its tag.
    setTag(quiz.id);
    setName("button");
    const engine::Size size = getContentSize();
    const engine::Vec2 centre{size.width / 2, size.height / 2};

    banner = engine::Sprite::create(kPlayBanner);
    banner->setName("banner");
    banner->setPosition(centre);
    addChild(banner, 5);

    if (quiz.type == QuizType::RIDIZORO)
    {
        const ShootoutLook look =
            shootoutLook(quiz.getReleasedOnString(), state.complete, state.questions_answered);
        releasedOn = engine::Label::createWithTTF(look.label, "fonts/Brandon_bld.otf", 10);
        releasedOn->setName("releasedOnLabel");
        releasedOn->setPosition(size.width / 2, size.height / 2 - 30);
        // Never drawn: the text is there for the press handler, which opens the quiz on "PLAY" or
        // "RESUME".
        releasedOn->setVisible(false);
        addChild(releasedOn);
        banner->setTexture(look.banner);
        if (look.dimmed)
            setBright(false);
        if (look.flag)
        {
            flag = engine::Sprite::create(look.flag);
            flag->setName("flag");
            flag->setPosition(size.width / 2, banner->getPositionY() - 23);
            addChild(flag, 4);
            const engine::Size flagSize = flag->getContentSize();
            // A completed quiz that is not dimmed shows its score here; otherwise the flag carries
            // the countdown.
            if (state.complete && !look.dimmed)
            {
                auto* caption = engine::Label::createWithTTF(
                    "YOU GOT", "fonts/Brandon_bld.otf", 5, engine::Size{}, engine::TextHAlignment::CENTER);
                caption->setPosition(flagSize.width / 2, 23);
                flag->addChild(caption);
                auto* score = flagValueLabel(
                    counterText(state.questions_answered_correctly, 2 * Globals::Q_PER_ROUND_RIDIZORO),
                    11,
                    flagSize);
                score->setName("flagScore");
                score->setPosition(flagSize.width / 2, 10);
                flag->addChild(score);
            }
            else
            {
                auto* countdown = flagValueLabel(look.label, 10, flagSize);
                // refreshCountdown() looks for this name to tell a counting button from one
                // showing a score.
                countdown->setName("flagCountdown");
                countdown->setPosition(flagSize.width / 2, 15);
                flag->addChild(countdown);
            }
        }
    }

    auto* stageLabel =
        engine::Label::createWithTTF(patch::to_string(quiz.stage), "fonts/Brandon_bld.otf", 13);
    stageLabel->setName("stageLabel");
    // The tag is the list position, which the scene takes as its current index; the text is the
    // quiz's own stage number, and the two may differ.
    stageLabel->setTag(index);
    stageLabel->setPosition(size.width / 2, size.height / 2 + 22);
    stageLabel->setTextColor(engine::Color4B(255, 255, 255, 255));
    addButtonTextShadow(stageLabel);
    addChild(stageLabel, 10);

    status = engine::Sprite::create(kRequiredText);
    status->setName("status");
    status->setPosition(size.width / 2, 47);
    addChild(status);

    counter = engine::Label::createWithTTF(counterText(quiz.required_questions, quiz.no_of_questions),
                                           "fonts/Brandon_med.otf",
                                           16,
                                           engine::Size{50, 0},
                                           engine::TextHAlignment::CENTER);
    counter->setName("questionsRequiredLabel");
    counter->setPosition(size.width / 2, 35);
    // 0 means the next toggle shows the requirement, 1 that it shows the score. A completed stage
    // starts on its score, so 0 fits it.
    counter->setTag(0);
    addButtonTextShadow(counter);
    addChild(counter);

    action = engine::Label::createWithTTF("", "fonts/Brandon_bld.otf", 12);
    action->setName("actionLabel");
    action->setPosition(centre);
    action->setTextColor(engine::Color4B(255, 255, 255, 255));
    action->setVisible(false);
    addChild(action);

    if (quiz.type == QuizType::STAGE)
    {
        const StageFacts facts = stageFacts(quiz);
        // Without a quiz before, the empty facts only fill the variable; stageLook() is given null
        // instead.
        const StageFacts previous = before ? stageFacts(*before) : StageFacts{};
        const StageLook look = stageLook(facts, before ? &previous : nullptr);
        action->setString(look.action);
        banner->setTexture(look.banner);
        if (look.locked)
        {
            setBright(false);
            setEnabled(false);
            setTouchEnabled(false);
        }
        if (look.showsScore)
        {
            status->setTexture(kYouScoredText);
            counter->setString(counterText(state.questions_answered_correctly, quiz.no_of_questions));
        }
    }

    // The stage texts are created for both kinds and only hidden here, so the members behind them
    // are set on every button.
    if (listType == QuizType::RIDIZORO)
    {
        stageLabel->setVisible(false);
        counter->setVisible(false);
        status->setVisible(false);
    }
}

// Returns true while the quiz is still counting down, which keeps the scene's one-second timer
// running.
bool StageButton::refreshCountdown(const Quiz& quiz)
{
    // Only a button built before its release counts down; the others keep what they show.
    if (quiz.type != QuizType::RIDIZORO || !releasedOn || !flag || !flag->getChildByName("flagCountdown"))
        return false;
    const GameState& state = *quiz.gameState;
    // The same rule as when the list is built, on the countdown of this second.
    const ShootoutLook look =
        shootoutLook(quiz.getReleasedOnString(), state.complete, state.questions_answered);
    // Rewritten on every tick, so at the release a press reads the new state as soon as the
    // picture changes.
    releasedOn->setString(look.label);
    banner->setTexture(look.banner);
    if (look.dimmed)
    {
        if (auto* countdown = dynamic_cast<engine::Label*>(flag->getChildByName("flagCountdown")))
            countdown->setString(look.label);
        return true;
    }
    // Released while shown: the button becomes the one a fresh list would build.
    setBright(true);
    flag->removeFromParent();
    // Removing the flag from the tree can destroy it, so the pointer is cleared; the next call
    // then stops at the first check.
    flag = nullptr;
    return false;
}

std::string StageButton::actionText() const
{
    return action ? action->getString() : "";
}

std::string StageButton::releasedOnText() const
{
    return releasedOn ? releasedOn->getString() : "";
}

// Changes only the look, and only from "AD UNLOCK", so a repeated reward finds "PLAY" and returns
// false. Saving the unlock is left to the caller.
bool StageButton::showUnlocked()
{
    if (!action || action->getString() != "AD UNLOCK")
        return false;
    action->setString("PLAY");
    banner->setTexture(kPlayBanner);
    return true;
}

// Flips a completed stage between its score and its requirement: with 8 right of 10 and 6
// required, the first press turns "8/10" into "6/10" and the second turns it back.
void StageButton::toggleCounter(const Quiz& quiz)
{
    if (counter->getTag() == 0)
    {
        status->setTexture(kRequiredText);
        counter->setString(counterText(quiz.required_questions, quiz.no_of_questions));
        counter->setTag(1);
    }
    else
    {
        status->setTexture(kYouScoredText);
        counter->setString(counterText(quiz.gameState->questions_answered_correctly, quiz.no_of_questions));
        counter->setTag(0);
    }
}
