/*
 * Builds the yes/no box and holds the overlay, touch-blocking and animation helpers that
 * HintDialog also calls. init() creates everything closed but already blocking: makeParts()
 * registers the listener and hangs the box on the overlay, then the label and buttons are laid out
 * in the box's own coordinates. show() just starts animations. hide() first ends the blocking,
 * then plays the closing animation, so a second show() after it would open a box that no longer
 * holds touches back.
 */
#include "game/ui/Dialog.h"

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInterval.h"
#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"

namespace
{
constexpr std::uint8_t kOverlayOpacity = 200;
constexpr float kOpenSeconds = 0.2f;
constexpr float kFadeOutSeconds = 0.5f;
constexpr float kElasticPeriod = 1.2f;

engine::ui::Button* makeDialogButton(const std::string& picture, const std::string& title)
{
    auto* button = engine::ui::Button::create(picture);
    button->setTitleText(title);
    button->setTitleFontSize(5);
    button->setTitleFontName("fonts/Brandon_bld.otf");
    return button;
}

engine::LayerColor* makeOverlay(engine::Node* parent)
{
    auto* director = engine::Director::getInstance();
    const engine::Size visible = director->getVisibleSize();
    const engine::Vec2 origin = director->getVisibleOrigin();
    auto* overlay =
        engine::LayerColor::create(engine::Color4B(0, 0, 0, kOverlayOpacity), visible.width, visible.height);
    // Lets the anchor count, so that the position below names the overlay's centre; the visible
    // origin is added there because the area need not start at 0, 0.
    overlay->setIgnoreAnchorPointForPosition(false);
    overlay->setAnchorPoint({0.5f, 0.5f});
    overlay->setPosition(visible.width / 2 + origin.x, visible.height / 2 + origin.y);
    // Replaces the 200 given at creation; showBox() fades back up to it.
    overlay->setOpacity(0);
    parent->addChild(overlay, 200);
    return overlay;
}
} // namespace

namespace dialog_detail
{
Parts makeParts(engine::Node* owner,
                const std::string& boxPicture,
                std::function<bool(engine::Touch*, engine::Event*)> began)
{
    Parts parts;
    parts.touchListener = engine::EventListenerTouchOneByOne::create();
    parts.touchListener->setSwallowTouches(true);
    parts.touchListener->onTouchBegan = std::move(began);
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        parts.touchListener, owner);

    parts.overlay = makeOverlay(owner);
    const engine::Size area = parts.overlay->getContentSize();
    parts.box = engine::Sprite::create(boxPicture);
    // Overlay coordinates: half the overlay's size is its centre, and the visible origin must not
    // be added again.
    parts.box->setPosition(area.width / 2, area.height / 2);
    parts.box->setScale(0.f);
    parts.overlay->addChild(parts.box);
    return parts;
}

void showBox(engine::LayerColor* overlay, engine::Node* box)
{
    overlay->runAction(engine::FadeTo::create(kOpenSeconds, kOverlayOpacity));
    box->runAction(
        engine::EaseElasticOut::create(engine::ScaleTo::create(kOpenSeconds, 1.f), kElasticPeriod));
}

void hideBox(engine::LayerColor* overlay, engine::Node* box)
{
    // An opening still under way would go on setting opacity and scale against the closing
    // actions.
    overlay->stopAllActions();
    box->stopAllActions();
    // The box is gone after 0.2 s, while the overlay takes 0.5 s to clear.
    overlay->runAction(engine::FadeTo::create(kFadeOutSeconds, 0));
    box->runAction(engine::EaseElasticIn::create(engine::ScaleTo::create(kOpenSeconds, 0.f), kElasticPeriod));
}

// Takes the pointer by reference to null the caller's field, so a repeated call returns at once.
// The field is nulled even when there is no director to remove the listener from.
void stopBlocking(engine::EventListenerTouchOneByOne*& listener)
{
    if (!listener)
        return;
    if (auto* director = engine::Director::peekInstance())
        director->getEventDispatcher()->removeEventListener(listener);
    listener = nullptr;
}
} // namespace dialog_detail

Dialog* Dialog::create()
{
    auto* dialog = new Dialog();
    if (dialog->init())
    {
        // Only a dialog that initialised goes to the autorelease pool; the failure path deletes it
        // directly, and doing both would free it twice.
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool Dialog::init()
{
    if (!Layer::init())
        return false;

    const dialog_detail::Parts parts = dialog_detail::makeParts(
        this,
        "shared/dialog/dialog_background.png",
        [this](engine::Touch* touch, engine::Event* event) { return onTouchBegan(touch, event); });
    touchListener = parts.touchListener;
    overlay = parts.overlay;
    dialogBackground = parts.box;
    const engine::Size box = dialogBackground->getContentSize();

    messageLabel = engine::Label::createWithTTF(
        "Are you sure you want to exit this stage?", "fonts/Brandon_light.otf", 8);
    messageLabel->setPosition(box.width / 2, box.height - 20);
    // Leaves 10 points free on each side of the centred text.
    messageLabel->setMaxLineWidth(box.width - 20);
    messageLabel->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    messageLabel->setTextColor(engine::Color4B(48, 48, 48, 255));
    dialogBackground->addChild(messageLabel);

    grayButton = makeDialogButton("shared/dialog/dialog_gray_button.png", "YES");
    grayButton->setPosition(box.width / 2, 25);
    dialogBackground->addChild(grayButton);

    blueButton = makeDialogButton("shared/dialog/dialog_blue_button.png", "NO, CONTINUE PLAYING");
    blueButton->setPosition(box.width / 2, grayButton->getPositionY() + 21);
    dialogBackground->addChild(blueButton);
    return true;
}

void Dialog::setMessage(const std::string& message)
{
    messageLabel->setString(message);
}

void Dialog::show()
{
    dialog_detail::showBox(overlay, dialogBackground);
}

void Dialog::hide()
{
    dialog_detail::stopBlocking(touchListener);
    grayButton->setTouchEnabled(false);
    blueButton->setTouchEnabled(false);
    dialog_detail::hideBox(overlay, dialogBackground);
}

bool Dialog::onTouchBegan(engine::Touch*, engine::Event*)
{
    // A one-by-one listener swallows only the touches its began callback claims, so returning
    // false here would let them through.
    return true;
}
