#pragma once

#include "engine/ui/Widget.h"
#include "game/store/QuizType.h"
#include "game/ui/BaseScene.h"

class FacebookLayer;

namespace engine
{
class EventListenerCustom;
class LayerColor;
class Scene;
namespace ui
{
class Button;
}
} // namespace engine

// The main menu: the logo art, "RIDIZORO QUIZ", "WARM UP STAGES", "LEADERBOARD", the sound toggle
// and the Facebook panel. It stays at the bottom of the scene stack for the whole run and pushes
// the stage list or the leaderboard on top of itself. On the first launch while logged out of
// Facebook it shows a one-time sign-in prompt instead of the menu.
class LandingScene : public BaseScene
{
public:
    // A scene holding a new LandingScene as its only child.
    static engine::Scene* createScene();
    static LandingScene* create();
    bool init() override;
    ~LandingScene() override;

    void setupUI() override;
    void setupSocialSignIn();
    void showMain();

    void socialSignInNoThanksPressed(engine::Ref* sender);
    void startQuizPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type, QuizType quizType);
    void leaderboardPressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    void soundTogglePressed(engine::Ref* sender, engine::ui::Widget::TouchEventType type);
    void setSoundStatus();

    // Touch comes back on the menu buttons each time the menu is shown again; a menu laid out for
    // another screen (resized while a scene above it ran) is laid out again first.
    void onEnter() override;
    // The menu keeps nothing the player could lose, so it is built again for the new screen,
    // showing what it showed (the sign-in prompt or the menu, the sound setting).
    void screenSizeChanged() override;

    [[nodiscard]] const char* getTypeName() const override { return "LandingScene"; }

protected:
    LandingScene() = default;

private:
    void setMenuTouchEnabled(bool enabled);

    // All owned by the node tree.
    engine::ui::Button* stagesButton = nullptr;
    engine::ui::Button* ridizoroButton = nullptr;
    engine::ui::Button* leaderboardButton = nullptr;
    FacebookLayer* facebookLayer = nullptr;
    engine::LayerColor* socialSignInLayer = nullptr;
    engine::LayerColor* mainLayer = nullptr;
    engine::ui::Button* soundButton = nullptr;
    // Registered with the event dispatcher (which owns it) until this scene goes.
    engine::EventListenerCustom* loginListener = nullptr;
};
