/*
 * Fills a rectangle using the node's own colour and opacity, which draw() reads back in their
 * displayed form. The other create() overloads lead to the sized one, which runs initWithColor()
 * before autoreleasing.
 */
#include "engine/scene/LayerColor.h"

#include "engine/core/Director.h"
#include "engine/render/Renderer.h"

namespace engine
{

LayerColor* LayerColor::create(Color4B color, float width, float height)
{
    auto* layer = new LayerColor();
    if (!layer->initWithColor(color, width, height))
    {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

LayerColor* LayerColor::create(Color4B color)
{
    const Size size = Director::getInstance()->getWinSize();
    return create(color, size.width, size.height);
}

LayerColor* LayerColor::create()
{
    return create(Color4B(0, 0, 0, 0));
}

LayerColor::LayerColor()
{
    // Layer's constructor has already run and turned cascading on, so this has to come after it.
    setCascadesOwnColourAndOpacity(false);
}

bool LayerColor::initWithColor(Color4B color, float width, float height)
{
    if (!Layer::init())
        return false;
    setColor({color.r, color.g, color.b});
    // Alpha becomes node opacity: {0, 0, 0, 128} is black at opacity 128.
    setOpacity(color.a);
    // Must follow Layer::init(), which sets the window size.
    setContentSize({width, height});
    return true;
}

void LayerColor::draw(Renderer& renderer, const Mat3& nodeToWorld)
{
    const Size size = getContentSize();
    if (getDisplayedOpacity() == 0 || size.width <= 0.f || size.height <= 0.f)
        return;
    const Color4B color(getDisplayedColor(), getDisplayedOpacity());
    const Vertex vertices[4] = {
        {nodeToWorld.apply({0, 0}), color, {0, 0}},
        {nodeToWorld.apply({size.width, 0}), color, {1, 0}},
        {nodeToWorld.apply({size.width, size.height}), color, {1, 1}},
        {nodeToWorld.apply({0, size.height}), color, {0, 1}},
    };
    // Both triangles share the diagonal from corner 0 to corner 2.
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    renderer.drawTriangles(nullptr, vertices, 4, kIndices, 6);
}

} // namespace engine
