#pragma once

#include "engine/scene/Layer.h"
#include "engine/ui/Widget.h"
#include "game/app/FacebookPlugin.h"
#include "game/store/QuizType.h"

#include <string>

class GameScoreLayer;
class Quiz;

namespace engine
{
class Label;
class MenuItemLabel;
class Sprite;
namespace ui
{
class Button;
}
} // namespace engine

// What the two result cards (EndOfStage, EndOfRidizoro) have in common: the card itself, hung 45
// points below the top of the visible area; the score panel on it; the publish button, which posts
// the result to Facebook; and the item "CONTINUE WITHOUT PUBLISHING", which leaves for a new
// carousel of the mode just played.
//
// The question scene lends the card its quiz (`quiz`) at the end of play and owns it; the card
// forgets it when the scene is taken down (cleanup), so nothing here reaches a freed quiz.
//
// Facebook: pressing publish makes the card the plug-in's listener. Without the publish permission
// the card first asks for it and holds an extra reference on itself until the answer arrives, so
// the answer never reaches a destroyed card. An answer that arrives after the question scene has
// gone builds nothing and gives the reference back. Once its scene has gone and another listener
// has the plug-in's ear (in either order) no answer can reach the card any more, so it gives the
// reference back then. A destroyed card detaches from the plug-in.
class ResultCard : public engine::Layer, public FacebookListener
{
public:
    ~ResultCard() override;

    // Fills the score panel from `quiz` and starts the upload; called once, after `quiz` is set.
    virtual void submitScore() = 0;
    // Leaves for the carousel of the card's mode.
    virtual void continuePressed(engine::Ref* sender) = 0;
    // Scheduled after a successful share; calls continuePressed with this card as sender.
    void autoContinue(float delta);

    void publishFb(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    // Hands the link share of `quiz`'s result to the plug-in.
    void shareScore();

    // ---- Facebook listener ----
    void onSharedSuccess(const std::string& message) override;
    void onSharedFailed(const std::string& message) override;
    void onPermission(bool granted, const std::string& message) override;
    void onListenerReplaced() override;

    void cleanup() override;

    [[nodiscard]] engine::Sprite* getBackground() const { return background; }
    [[nodiscard]] GameScoreLayer* getScoreLayer() const { return scoreLayer; }
    [[nodiscard]] engine::ui::Button* getPublishButton() const { return publishButton; }
    [[nodiscard]] engine::Label* getContinueLabel() const { return continueLabel; }

    // The played quiz, lent by the question scene; null before the end of play and after the scene
    // has gone.
    Quiz* quiz = nullptr;

protected:
    ResultCard() = default;

    // Builds the card from `picture` with the publish button and the continue item on it; false
    // when the base layer cannot be initialised.
    bool initCard(const std::string& picture);
    // Loads the answer log of `quiz` and fills the panel's first two lines.
    void fillScorePanel();
    // Replaces the running scene by a new carousel for `type` through a 1-second fade; only the
    // first call of a card does anything.
    void leaveFor(QuizType type);
    // Whether the card is on its way out already (a second press or the automatic continue after a
    // share changes nothing more).
    [[nodiscard]] bool isLeaving() const { return leaving; }

    // All owned by the node tree.
    engine::Sprite* background = nullptr;
    GameScoreLayer* scoreLayer = nullptr;
    engine::ui::Button* publishButton = nullptr;
    engine::Label* continueLabel = nullptr;
    engine::MenuItemLabel* continueItem = nullptr;

private:
    void releasePermissionHold();
    // Gives the hold back when no permission answer can reach this card: its scene has gone and
    // the plug-in speaks to another listener.
    void releaseHoldIfUnreachable();

    // The extra reference taken while a permission request is open.
    bool holdingForPermission = false;
    bool leaving = false;
};
