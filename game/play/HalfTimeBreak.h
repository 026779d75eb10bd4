#pragma once

#include "engine/scene/Sprite.h"
#include "engine/ui/Widget.h"

#include <functional>

// The half-time card of a shootout (its node name "roundCompletePanel"): "Take a breather," /
// "it's half time...", the video picture and "PLAY AD TO CONTINUE". It turns in where the question
// card turned away and out again; what the button asks for and what ends the break is the
// scene's. Built hidden; the scene places and scales it like the question card.
class HalfTimeBreak final : public engine::Sprite
{
public:
    ~HalfTimeBreak() override;
    // Autoreleased; `onPlayAd` gets the button's touches (every phase, as a widget handler does).
    // Null when the picture is missing.
    static HalfTimeBreak* create(engine::ui::Widget::ccWidgetTouchCallback onPlayAd);

    // Shown, then a quarter turn face-on.
    void turnIn();
    // A quarter turn edge-on, hidden, then `then`.
    void turnAway(std::function<void()> then);

private:
    HalfTimeBreak() = default;
    bool initBreak(engine::ui::Widget::ccWidgetTouchCallback onPlayAd);
};
