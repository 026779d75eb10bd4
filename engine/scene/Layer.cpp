/*
 * Makes a layer in two steps: the constructor sets the anchor and cascade flags, then init() takes
 * the window size as content size.
 */
#include "engine/scene/Layer.h"

#include "engine/core/Director.h"

namespace engine
{

Layer* Layer::create()
{
    auto* layer = new Layer();
    if (!layer->init())
    {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

Layer::Layer()
{
    setAnchorPoint({0.5f, 0.5f});
    setIgnoreAnchorPointForPosition(true);
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

bool Layer::init()
{
    if (!Node::init())
        return false;
    // Read once, when the layer is initialised.
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

} // namespace engine
