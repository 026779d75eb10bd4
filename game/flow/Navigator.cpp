/*
 * Turns each request for a screen into an operation on the Director's scene stack. Pages opened
 * from the menu are pushed, so the menu stays beneath them; a quiz and the carousel after it
 * replace the scene shown, so the stack doesn't grow with each round. The new scene is built
 * before the stack is touched, so a failed build leaves no half-started transition.
 */
#include "game/app/Navigator.h"

#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "game/leaderboards/GlobalHighscoresScene.h"
#include "game/menus/LandingScene.h"
#include "game/menus/QuizSelectionScene.h"
#include "game/play/QuestionScene.h"
#include "game/ui/BaseScene.h"

#include <vector>

namespace
{
engine::Director* director()
{
    return engine::Director::getInstance();
}

// The menu's two pushes: the menu stays below, so back returns to it.
bool pushAboveMenu(engine::Scene* scene)
{
    if (!scene)
        return false;
    director()->pushScene(engine::TransitionFadeBL::create(Navigator::kTransitionSeconds, scene));
    return true;
}
} // namespace

namespace Navigator
{
void openMenu()
{
    // With a scene already running, the menu is the stack's root and is returned to, not built
    // again.
    if (director()->getRunningScene())
        director()->popToRootScene();
    else
        director()->runWithScene(LandingScene::createScene());
}

bool openCarousel(QuizType type)
{
    return pushAboveMenu(QuizSelectionScene::createScene(type));
}

void replaceWithCarousel(QuizType type, float fadeSeconds)
{
    if (engine::Scene* list = QuizSelectionScene::createScene(type))
        director()->replaceScene(engine::TransitionFade::create(fadeSeconds, list));
    else
        director()->popScene();
}

bool openQuiz(int quizId)
{
    engine::Scene* next = QuestionScene::createScene(quizId);
    if (!next)
        return false;
    director()->replaceScene(engine::TransitionFade::create(kTransitionSeconds, next));
    return true;
}

bool openLeaderboard()
{
    return pushAboveMenu(GlobalHighscoresScene::createScene());
}

void relayOutShownScene()
{
    engine::Scene* shown = director()->getRunningScene();
    // During a fade the running scene is the transition itself, so the page's layers are found in
    // its incoming scene.
    if (auto* transition = dynamic_cast<engine::TransitionScene*>(shown))
        shown = transition->getInScene();
    if (!shown)
        return;
    // A copy: a layer laying itself out may add or remove children of the scene.
    const std::vector<engine::Node*> layers = shown->getChildren();
    for (engine::Node* layer : layers)
    {
        // GlobalHighscoresScene derives from LayerColor, not BaseScene, so it needs its own cast;
        // other nodes are skipped.
        if (auto* scene = dynamic_cast<BaseScene*>(layer))
            scene->screenSizeChanged();
        else if (auto* page = dynamic_cast<GlobalHighscoresScene*>(layer))
            page->screenSizeChanged();
    }
}
} // namespace Navigator
