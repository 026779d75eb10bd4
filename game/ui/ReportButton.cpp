#include "game/ui/ReportButton.h"

#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "game/store/QuestionReport.h"
#include "game/store/User.h"
#include "game/ui/Dialog.h"

namespace
{
// Touch listeners hear each phase of a touch; acting on ENDED alone gives one answer per tap.
bool touchEnded(engine::ui::Widget::TouchEventType type)
{
    return type == engine::ui::Widget::TouchEventType::ENDED;
}
} // namespace

ReportButton::ReportButton(int questionId_, int quizId_, float fontSize_)
    : questionId(questionId_)
    , quizId(quizId_)
    , fontSize(fontSize_)
{
}

ReportButton* ReportButton::create(int questionId, int quizId, float fontSize)
{
    auto* button = new ReportButton(questionId, quizId, fontSize);
    if (!button->init())
    {
        delete button;
        return nullptr;
    }
    button->autorelease();
    return button;
}

bool ReportButton::init()
{
    if (!engine::Node::init())
        return false;
    setName("reportButton");
    label = engine::Label::createWithTTF(kReportText, "fonts/Brandon_bld.otf", fontSize);
    if (!label)
        return false;
    label->setTextColor(engine::Color4B(59, 104, 151, 255));
    item = engine::MenuItemLabel::create(label, [this](engine::Ref*) { pressed(); });
    auto* menu = engine::Menu::createWithItem(item);
    menu->setPosition(0, 0);
    addChild(menu);
    // Must precede showThanks(), which measures how far the text has grown against this size.
    setContentSize(label->getContentSize());
    if (QuestionReport::isReported(User::getInstance().id, questionId))
        showThanks();
    return true;
}

void ReportButton::pressed()
{
    engine::Scene* scene = getScene();
    // One box at a time, and none without a scene to hold it. If creation fails below, `dialog`
    // stays null and the next press tries again.
    if (reported || dialog || !scene)
        return;
    dialog = Dialog::create();
    if (!dialog)
        return;
    dialog->setMessage(kQuestionText);
    dialog->grayButton->setTitleText("NO");
    dialog->blueButton->setTitleText("YES, REPORT IT");
    using TouchType = engine::ui::Widget::TouchEventType;
    dialog->grayButton->addTouchEventListener(
        [this](engine::Ref*, TouchType type)
        {
            if (touchEnded(type))
                closeDialog();
        });
    dialog->blueButton->addTouchEventListener(
        [this](engine::Ref*, TouchType type)
        {
            if (touchEnded(type))
                confirmed();
        });
    // Over the whole screen, above every other layer of the scene.
    scene->addChild(dialog, 1000);
    dialog->show();
}

void ReportButton::confirmed()
{
    // A report that could not be stored (a full disk) is not thanked for: the button stays.
    if (QuestionReport::report(User::getInstance().id, questionId, quizId) ||
        QuestionReport::isReported(User::getInstance().id, questionId))
        showThanks();
    // Comes after showThanks(), so the closing callback already sees isReported() true.
    closeDialog();
}

void ReportButton::closeDialog()
{
    if (!dialog)
        return;
    dialog->hide();
    // Cleared before the callback runs, so openDialog() is null there; the closed box itself stays
    // in the scene's tree.
    dialog = nullptr;
    if (onDialogClosed)
        onDialogClosed();
}

void ReportButton::showThanks()
{
    reported = true;
    // Through the item, so the item grows with its text about its centre: the label alone grew
    // rightwards from the item's old left edge, past the corner and off the card.
    item->setString(kThanksText);
    item->setEnabled(false);
    // The right edge stays where it was: the button sits in a corner.
    const float grown = label->getContentSize().width - getContentSize().width;
    setContentSize(label->getContentSize());
    setPositionX(getPositionX() - grown / 2);
}
