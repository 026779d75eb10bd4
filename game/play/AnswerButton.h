#pragma once

#include "engine/scene/Sprite.h"

#include <functional>
#include <string>

namespace engine
{
class Label;
class Ref;
class Touch;
} // namespace engine

// One of the four answer buttons of the question scene: a sprite (not a button widget) showing an
// answer text on a picture that tells the state of the answer, reporting a touch to one callback.
//
// Touch: a touch that begins on the button is claimed and swallowed; its release reports to the
// callback wherever the finger is lifted (a player who slides off a button has still chosen it).
// While touch is disabled a touch is still claimed, so it reaches nothing below, but reports nothing.
class AnswerButton final : public engine::Sprite
{
public:
    using TouchCallback = std::function<void(engine::Ref* sender)>;

    // Enabled, with no callback; null when the picture cannot be set up.
    static AnswerButton* create();
    ~AnswerButton() override;

    void initOptions();
    void addEvents();

    void setTitleText(const std::string& text);
    [[nodiscard]] std::string getTitleText() const;
    void setTouchDisabled(bool disabled) { touchDisabled = disabled; }
    [[nodiscard]] bool isTouchDisabled() const { return touchDisabled; }
    // Replaces any earlier callback.
    void addTouchEventListener(TouchCallback callback) { touchCallback = std::move(callback); }
    // The end of a claimed touch: reports to the callback unless touch is disabled.
    void touchEvent(engine::Touch* touch);

    // The pictures of the answer's states.
    void resetState();       // neutral, before each question
    void setPressed();       // chosen, in a shootout (right or wrong)
    void setCorrect();       // chosen and right, in a stage
    void setIncorrect();     // chosen and wrong, in a stage
    void setCorrectNoTick(); // the right answer, shown after a wrong answer or a time-out in a stage

    [[nodiscard]] const char* getTypeName() const override { return "AnswerButton"; }
    [[nodiscard]] std::string getDescriptionText() const override { return getTitleText(); }

private:
    AnswerButton() = default;

    engine::Label* answerLabel = nullptr; // owned by the node tree
    bool touchDisabled = false;
    TouchCallback touchCallback;
};
