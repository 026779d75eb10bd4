/*
 * Builds a single static scene at launch and hands it to the Director, then stops and restarts the
 * animation as the program leaves and regains the foreground.
 */
#include "platform/desktop/PlaceholderApplication.h"

#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/scene/Label.h"
#include "engine/scene/LayerColor.h"
#include "engine/scene/Scene.h"

bool PlaceholderApplication::applicationDidFinishLaunching()
{
    engine::Director* director = engine::Director::getInstance();
    // Has to come before the window size and visible rectangle are read, as both are measured in
    // design units.
    director->getView()->setDesignResolutionSize(480, 320, engine::ResolutionPolicy::NO_BORDER);
    director->setAnimationInterval(1.0 / 60.0);

    engine::Scene* scene = engine::Scene::create();
    const engine::Size size = director->getWinSize();
    scene->addChild(engine::LayerColor::create(engine::Color4B(6, 42, 100, 255), size.width, size.height));
    engine::Label* title = engine::Label::createWithTTF(
        "Tarncup Ridizoro Quiz", "fonts/Brandon_blk.otf", 24, engine::Size{}, engine::TextHAlignment::CENTER);
    // With NO_BORDER part of the design area can lie outside the window, so the title is centred
    // on what is visible.
    const engine::Rect visible = director->getView()->getVisibleRect();
    title->setPosition(visible.getMidX(), visible.getMidY());
    scene->addChild(title, 1);
    director->runWithScene(scene);
    return true;
}

void PlaceholderApplication::applicationDidEnterBackground()
{
    engine::Director::getInstance()->stopAnimation();
}

void PlaceholderApplication::applicationWillEnterForeground()
{
    engine::Director::getInstance()->startAnimation();
}
