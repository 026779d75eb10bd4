/*
 * Shows a help picture in the same kind of modal box as Dialog, built from the dialog_detail
 * helpers instead of by inheriting from Dialog. initWithQuizType() leaves it closed but blocking,
 * show() opens it, and the menu item's callback leads through closePressed() to stopBlocking() and
 * then hide().
 */
#include "game/ui/HintDialog.h"

#include "engine/events/EventListener.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"
#include "game/ui/Dialog.h"

HintDialog* HintDialog::create(QuizType type)
{
    auto* dialog = new HintDialog();
    if (dialog->initWithQuizType(type))
    {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool HintDialog::initWithQuizType(QuizType type)
{
    if (!Layer::init())
        return false;

    const dialog_detail::Parts parts = dialog_detail::makeParts(
        this,
        "shared/hintBackground.png",
        [this](engine::Touch* touch, engine::Event* event) { return onTouchBegan(touch, event); });
    touchListener = parts.touchListener;
    overlay = parts.overlay;
    hintBackground = parts.box;
    const engine::Size box = hintBackground->getContentSize();

    auto* title = engine::Label::createWithTTF("HOW TO PLAY", "fonts/Brandon_med.otf", 6);
    title->setAnchorPoint({0.f, 1.f});
    title->setTextColor(engine::Color4B(255, 255, 255, 255));
    title->setPosition(12, box.height - 3);
    hintBackground->addChild(title);

    // STAGE gets its own picture; every other quiz type falls to the second one.
    auto* help = engine::Sprite::create(type == QuizType::STAGE ? "shared/stages_help_text.png"
                                                                : "shared/ridizoro_help_text.png");
    // Anchored at its top edge, the picture hangs down from 20 points below the box's top whatever
    // its height.
    help->setPosition(box.width / 2, box.height - 20);
    help->setAnchorPoint({0.5f, 1.f});
    hintBackground->addChild(help);

    auto* continueLabel = engine::Label::createWithTTF("CONTINUE", "fonts/Brandon_bld.otf", 8);
    continueLabel->setTextColor(engine::Color4B(0, 0, 0, 255));
    auto* continueItem =
        engine::MenuItemLabel::create(continueLabel, [this](engine::Ref* sender) { closePressed(sender); });
    auto* menu = engine::Menu::createWithItem(continueItem);
    menu->setPosition(box.width / 2, 15);
    hintBackground->addChild(menu);
    return true;
}

void HintDialog::show()
{
    dialog_detail::showBox(overlay, hintBackground);
}

// Animates only: called directly, it leaves touches blocked, unlike Dialog::hide().
void HintDialog::hide()
{
    dialog_detail::hideBox(overlay, hintBackground);
}

void HintDialog::closePressed(engine::Ref*)
{
    // A second press during the closing animation finds the listener null here and just restarts
    // the animation.
    dialog_detail::stopBlocking(touchListener);
    hide();
}

bool HintDialog::onTouchBegan(engine::Touch*, engine::Event*)
{
    return true;
}
