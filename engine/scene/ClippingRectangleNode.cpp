#include "engine/scene/ClippingRectangleNode.h"

#include "engine/render/Renderer.h"

namespace engine
{

Rect worldBoundsOf(const Rect& local, const Mat3& nodeToWorld)
{
    const Vec2 corners[4] = {nodeToWorld.apply({local.getMinX(), local.getMinY()}),
                             nodeToWorld.apply({local.getMaxX(), local.getMinY()}),
                             nodeToWorld.apply({local.getMinX(), local.getMaxY()}),
                             nodeToWorld.apply({local.getMaxX(), local.getMaxY()})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& c : corners)
    {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

ClippingRectangleNode* ClippingRectangleNode::create()
{
    return create(Rect());
}

ClippingRectangleNode* ClippingRectangleNode::create(const Rect& clippingRegion)
{
    auto* node = new ClippingRectangleNode();
    if (!node->init())
    {
        node->release();
        return nullptr;
    }
    node->m_region = clippingRegion;
    node->autorelease();
    return node;
}

void ClippingRectangleNode::visit(Renderer& renderer, const Mat3& parentToWorld)
{
    if (!isVisible())
        return;
    if (!m_enabled)
    {
        Node::visit(renderer, parentToWorld);
        return;
    }
    const Mat3 nodeToWorld = parentToWorld * getNodeToParentTransform();
    renderer.pushClip(worldBoundsOf(m_region, nodeToWorld));
    Node::visit(renderer, parentToWorld);
    renderer.popClip();
}

} // namespace engine
