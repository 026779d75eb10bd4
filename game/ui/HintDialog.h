#pragma once

#include "engine/scene/Layer.h"
#include "game/store/QuizType.h"

namespace engine
{
class Event;
class EventListenerTouchOneByOne;
class LayerColor;
class Ref;
class Sprite;
class Touch;
} // namespace engine

// The "HOW TO PLAY" box of the stage and shootout lists: the dialog's overlay, touch blocking and
// animations (see Dialog), a title, the help picture for the kind of quiz and a "CONTINUE" item,
// the only way out. Touches pass again as soon as "CONTINUE" is pressed, before the box closes.
// The owner adds a new one to its scene each time it shows help, and calls show().
class HintDialog : public engine::Layer
{
public:
    // Null when initialisation fails.
    static HintDialog* create(QuizType type);
    bool initWithQuizType(QuizType type);

    void show();
    void hide();
    // "CONTINUE": stops blocking touches, then hide().
    void closePressed(engine::Ref* sender);

    // Claims every touch.
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);

    [[nodiscard]] const char* getTypeName() const override { return "HintDialog"; }

    // Owned by the node tree.
    engine::LayerColor* overlay = nullptr;
    engine::Sprite* hintBackground = nullptr;
    // Retained by the event dispatcher while registered; null once "CONTINUE" removed it.
    engine::EventListenerTouchOneByOne* touchListener = nullptr;

protected:
    HintDialog() = default;
};
