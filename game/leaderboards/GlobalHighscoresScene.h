#pragma once

#include "engine/scene/LayerColor.h"
#include "engine/ui/Widget.h"

class ScoreboardLayer;

namespace engine
{
class EventListenerCustom;
class Scene;
} // namespace engine

// The "GLOBAL LEADERBOARD" page that the main menu pushes on top of itself: the stadium background,
// the title, a back arrow and one overall leaderboard panel, which asks the server for its lists as
// soon as the page is made. The back arrow, and the back key (Android's, the desktop's Escape), pop
// the page, back to the menu.
class GlobalHighscoresScene : public engine::LayerColor
{
public:
    using TouchEventType = engine::ui::Widget::TouchEventType;

    // A scene holding a new GlobalHighscoresScene as its only child; the main menu pushes it. Null
    // when the page cannot be made, so the menu pushes nothing and stays usable.
    static engine::Scene* createScene();
    // Autoreleased; null when the layer cannot be initialised.
    static GlobalHighscoresScene* create();
    bool init() override;
    ~GlobalHighscoresScene() override;

    void setupUI();
    // Builds the page again for a screen that changed size, and asks for its lists again.
    void screenSizeChanged();
    // Pops the page when the touch ends on the arrow; other phases do nothing.
    void backButtonPressed(engine::Ref* sender, TouchEventType type);

    [[nodiscard]] ScoreboardLayer* getScoreboard() const { return scoreboard; }
    [[nodiscard]] const char* getTypeName() const override { return "GlobalHighscoresScene"; }

protected:
    GlobalHighscoresScene() = default;

private:
    // The one way off the page, for the arrow and the back key alike: pops it once.
    void leave();

    ScoreboardLayer* scoreboard = nullptr; // owned by the node tree
    bool leaving = false;
    // Registered with the event dispatcher (which owns it) until this page goes.
    engine::EventListenerCustom* loginListener = nullptr;
};
