/*
 * Builds the end card of a warm-up stage and shows its outcome. init leaves the result line empty;
 * isPassed only tests the counts, and setStagePassed or setStageFailed must be called separately
 * to set the line's text and colour. submitScore fills the panel and starts the upload without
 * touching that line.
 */
#include "game/results/EndOfStage.h"

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/results/GameScoreLayer.h"
#include "game/store/Quiz.h"

EndOfStage* EndOfStage::create()
{
    auto* card = new EndOfStage();
    if (card->init())
    {
        card->autorelease();
        return card;
    }
    delete card;
    return nullptr;
}

EndOfStage::~EndOfStage() = default;

// Positions are chained downwards: on a card 200 points high the rosette is at y 170, the title at
// 140, the result line at 130 and the panel at 80.
bool EndOfStage::init()
{
    if (!initCard("quizscreen/question_background.png"))
        return false;
    const engine::Size card = background->getContentSize();

    auto* rosette = engine::Sprite::create("quizscreen/rosette.png");
    rosette->setPosition(card.width / 2, card.height - 30);
    background->addChild(rosette);

    auto* title = engine::Label::createWithTTF("STAGE COMPLETE", "fonts/Brandon_med.otf", 8);
    title->setTextColor(engine::Color4B(44, 44, 44, 255));
    title->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    title->setMaxLineWidth(card.width - 30);
    title->setPosition(card.width / 2, rosette->getPositionY() - 30);
    background->addChild(title);

    resultLabel = engine::Label::createWithTTF("", "fonts/american-typewriter.ttf", 10);
    resultLabel->setName("resultLabel");
    resultLabel->setTextColor(engine::Color4B(28, 28, 28, 255));
    resultLabel->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    resultLabel->setMaxLineWidth(card.width - 30);
    resultLabel->setPosition(card.width / 2, title->getPositionY() - 10);
    background->addChild(resultLabel);

    scoreLayer = GameScoreLayer::create();
    scoreLayer->setPosition(card.width / 2, resultLabel->getPositionY() - 50);
    background->addChild(scoreLayer);
    return true;
}

// Reaching the requirement exactly is a pass: with 8 required, 8 correct passes and 7 fails.
// gameState must not be null.
bool EndOfStage::isPassed(const Quiz& played)
{
    return played.gameState->questions_answered_correctly >= played.required_questions;
}

void EndOfStage::setStagePassed()
{
    resultLabel->setString("You passed!");
    resultLabel->setTextColor(engine::Color4B(40, 171, 52, 255));
}

void EndOfStage::setStageFailed()
{
    resultLabel->setString("You failed");
    resultLabel->setTextColor(engine::Color4B(255, 0, 0, 255));
}

// fillScorePanel comes first because it loads the answer log that the upload needs.
void EndOfStage::submitScore()
{
    fillScorePanel();
    scoreLayer->submitScore(quiz);
}

void EndOfStage::continuePressed(engine::Ref*)
{
    // Checked before the sound, so that a press while the card is already leaving makes no second
    // click.
    if (isLeaving())
        return;
    if (GameApplication* app = GameApplication::shared())
        app->playSoundEffect(Globals::GENERAL_CLICK_1);
    leaveFor(QuizType::STAGE);
}
