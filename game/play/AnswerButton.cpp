/*
 * Builds a sprite that carries its own label and touch listener, and shows the state of its answer
 * by swapping its whole picture. The picture is loaded first because initOptions() measures the
 * label's box from the size it gives. A release, or a direct call of touchEvent(), ends in the one
 * callback.
 */
#include "game/play/AnswerButton.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Label.h"
#include "engine/scene/SpriteFrame.h"

namespace
{
// Points kept free at the right end; with the left inset of 5 the label is 27 points narrower than
// the button.
constexpr float kMarkWidth = 22.f;
} // namespace

AnswerButton* AnswerButton::create()
{
    auto* button = new AnswerButton();
    if (!button->initWithFile("quizscreen/button_question.png"))
    {
        // Not yet in the autorelease pool, so it is deleted directly.
        delete button;
        return nullptr;
    }
    button->autorelease();
    button->initOptions();
    button->addEvents();
    return button;
}

AnswerButton::~AnswerButton() = default;

void AnswerButton::initOptions()
{
    engine::TTFConfig config;
    config.fontFilePath = "fonts/arial.ttf";
    config.fontSize = 6;
    answerLabel = engine::Label::createWithTTF(config, "", engine::TextHAlignment::LEFT, 0.f);
    answerLabel->setHorizontalAlignment(engine::TextHAlignment::LEFT);
    answerLabel->setTextColor(engine::Color4B(255, 255, 255, 255));
    // An answer too long for the box set below is drawn smaller instead of running out of it.
    answerLabel->setOverflow(engine::Label::Overflow::SHRINK);
    // The label's box is the button's height; the text sits in its middle, not at its top.
    answerLabel->setVerticalAlignment(engine::TextVAlignment::CENTER);
    const engine::Size size = getContentSize();
    answerLabel->setAnchorPoint({0.f, 0.5f});
    // The pictures keep their right, wrong or neutral mark to the last 20 points: a long answer
    // stops short of it, so the mark (not only the colour) always tells the state.
    answerLabel->setContentSize({size.width - 5 - kMarkWidth, size.height});
    answerLabel->setPosition(5, size.height / 2);
    addChild(answerLabel, 1);
}

void AnswerButton::addEvents()
{
    auto* listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](engine::Touch* touch, engine::Event* event)
    {
        engine::Node* target = event->getCurrentTarget();
        // Tested in the button's own space, so the scale of the card above it needs no sum here.
        const engine::Vec2 point = target->convertTouchToNodeSpace(touch);
        const engine::Size size = target->getContentSize();
        return engine::Rect(0, 0, size.width, size.height).containsPoint(point);
    };
    listener->onTouchEnded = [this](engine::Touch* touch, engine::Event*) { touchEvent(touch); };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                                  this);
}

void AnswerButton::setTitleText(const std::string& text)
{
    answerLabel->setString(text);
}

std::string AnswerButton::getTitleText() const
{
    return answerLabel->getString();
}

void AnswerButton::touchEvent(engine::Touch*)
{
    // The touch itself is not read, so QuestionScene::keyPressed() can pass null for a digit key.
    if (!touchDisabled && touchCallback)
        touchCallback(this);
}

void AnswerButton::resetState()
{
    setTexture("quizscreen/button_question.png");
}

void AnswerButton::setPressed()
{
    setTexture("quizscreen/button_pressed.png");
}

void AnswerButton::setCorrect()
{
    setTexture("quizscreen/button_correct.png");
}

void AnswerButton::setIncorrect()
{
    setTexture("quizscreen/button_wrong.png");
}

void AnswerButton::setCorrectNoTick()
{
    setTexture("quizscreen/button_correct_notick.png");
}
