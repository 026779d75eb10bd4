#pragma once

#include "engine/scene/Layer.h"

#include <functional>
#include <string>

namespace engine
{
class Event;
class EventListenerTouchOneByOne;
class Label;
class LayerColor;
class Sprite;
class Touch;
namespace ui
{
class Button;
}
} // namespace engine

// A modal yes/no box over a scene: a full-screen dark overlay that takes every touch, a box that
// springs open in the middle of the screen, a message and two stacked buttons. It decides nothing:
// the owner sets the message and the button titles and attaches the handlers.
//
// A new dialog is invisible (overlay transparent, box at scale 0) but already takes every touch;
// the owner adds it to its scene above everything else and calls show(). hide() lets touches
// through at once and plays the closing animation; the dialog then stays in the tree, invisible,
// and is not shown again (the owner makes a new one for its next question).
class Dialog : public engine::Layer
{
public:
    // Null when initialisation fails.
    static Dialog* create();
    bool init() override;

    void setMessage(const std::string& message);
    void show();
    // Also stops the two buttons answering, so a second tap during the closing animation cannot
    // answer the same question twice.
    void hide();

    // Claims every touch; with swallowing on, nothing below the dialog hears it while registered.
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);

    [[nodiscard]] const char* getTypeName() const override { return "Dialog"; }

    // All owned by the node tree. The owner reaches the buttons directly for titles and handlers.
    engine::LayerColor* overlay = nullptr;
    engine::Sprite* dialogBackground = nullptr;
    engine::Label* messageLabel = nullptr;
    // Retained by the event dispatcher while registered (the dispatcher drops it with this node);
    // null once hide() has removed it.
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
    engine::ui::Button* grayButton = nullptr; // the lower button
    engine::ui::Button* blueButton = nullptr; // the upper button

protected:
    Dialog() = default;
};

namespace dialog_detail
{
// What Dialog and HintDialog share. Their starting parts, made for `owner`: a one-by-one, swallowing
// touch listener at the owner's scene-graph priority whose touch-began callback is `began`; the
// dimming overlay over the visible area (transparent, and not passing its own opacity on, so the box
// is drawn at full strength), added to the owner; the box picture at the overlay's centre, closed
// (scale 0).
struct Parts
{
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
    engine::LayerColor* overlay = nullptr;
    engine::Sprite* box = nullptr;
};
Parts makeParts(engine::Node* owner,
                const std::string& boxPicture,
                std::function<bool(engine::Touch*, engine::Event*)> began);
// The opening and closing animations.
void showBox(engine::LayerColor* overlay, engine::Node* box);
void hideBox(engine::LayerColor* overlay, engine::Node* box);
void stopBlocking(engine::EventListenerTouchOneByOne*& listener);
} // namespace dialog_detail
