/*
 * Builds the half-time card from a picture and a layout table, then shows and hides it with action
 * sequences. create() runs initBreak(), which lays out the rows and hands the touch callback to
 * the one button among them. The card starts hidden, so nothing is seen until turnIn() runs;
 * turnAway() hides it again before calling back. The turn in is borrowed from QuestionCard, so
 * both cards arrive alike.
 */
#include "game/play/HalfTimeBreak.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/OrbitCamera.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "game/play/QuestionCard.h"
#include "game/ui/NodeTable.h"

namespace
{
// Times turnAway() only; turnIn() takes its length from the constant of the same name behind
// QuestionCard::quarterTurn().
constexpr float kFlipSeconds = 0.25f;
constexpr const char* kPicture = "quizscreen/question_ridizoro_background.png";
using NodeTable::Kind;
const engine::Color3B kBlue{59, 104, 151};
const engine::Color3B kWhite{255, 255, 255};

// The half-time card, in the order it is built: the two lines sit 10 to either side of the middle.
// clang-format off
const NodeTable::Row kBreakLayout[] = {
//   kind          name            picture                                 text                   font                             size colour  anchor        at          offset
    {Kind::Label,  "",             "",                                     "Take a breather,",    "fonts/american-typewriter.ttf", 9,   kBlue,  {0.5f, 0.5f}, {0.5f, 1},  {-10, -30}},
    {Kind::Label,  "",             "",                                     "it's half time...",   "fonts/american-typewriter.ttf", 9,   kBlue,  {0.5f, 0.5f}, {0.5f, 1},  {10, -40}},
    {Kind::Button, "playAdButton", "shared/dialog/dialog_blue_button.png", "PLAY AD TO CONTINUE", "fonts/Brandon_bld.otf",         5,   kWhite, {0.5f, 0.5f}, {0.5f, 0},  {0, 30}},
    {Kind::Sprite, "",             "quizscreen/playVideo.png",             "",                    "",                              0,   kWhite, {0.5f, 0.5f}, {0.5f, 0},  {0, 72}},
};
// clang-format on
constexpr std::size_t kPlayAdRow = 2;
} // namespace

HalfTimeBreak* HalfTimeBreak::create(engine::ui::Widget::ccWidgetTouchCallback onPlayAd)
{
    auto* card = new HalfTimeBreak();
    if (!card->initBreak(std::move(onPlayAd)))
    {
        // Not in the autorelease pool yet, so a plain delete frees it.
        delete card;
        return nullptr;
    }
    card->autorelease();
    return card;
}

HalfTimeBreak::~HalfTimeBreak() = default;

bool HalfTimeBreak::initBreak(engine::ui::Widget::ccWidgetTouchCallback onPlayAd)
{
    if (!initWithFile(kPicture))
        return false;
    setName("roundCompletePanel");
    setAnchorPoint({0.5f, 1.f});
    setVisible(false);

    const std::vector<engine::Node*> made = NodeTable::build(*this, kBreakLayout);
    // The nodes come back in table order, so kPlayAdRow must follow the button when rows are added
    // or moved. If the cast fails, the card is still built, without a handler.
    if (auto* playAd = dynamic_cast<engine::ui::Button*>(made[kPlayAdRow]))
        playAd->addTouchEventListener(std::move(onPlayAd));
    return true;
}

void HalfTimeBreak::turnIn()
{
    // 270 plus the quarter turn's 90 ends at 360, face-on.
    runAction(engine::Sequence::create({engine::Show::create(), QuestionCard::quarterTurn(270)}));
}

void HalfTimeBreak::turnAway(std::function<void()> then)
{
    runAction(engine::Sequence::create({engine::OrbitCamera::create(kFlipSeconds, 1, 0, 0, 0, 0, 0),
                                        engine::Hide::create(),
                                        engine::CallFunc::create(std::move(then))}));
}
