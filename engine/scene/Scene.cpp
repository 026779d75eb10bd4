/*
 * Creates the root node of a screen; init takes the Director's window size once, so a later change
 * of that size does not reach an existing scene.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Director.h"

namespace engine
{

Scene* Scene::create()
{
    auto* scene = new Scene();
    if (!scene->init())
    {
        delete scene;
        return nullptr;
    }
    scene->autorelease();
    return scene;
}

Scene::Scene()
{
    setAnchorPoint({0.5f, 0.5f});
    setIgnoreAnchorPointForPosition(true);
}

bool Scene::init()
{
    if (!Node::init())
        return false;
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

} // namespace engine
