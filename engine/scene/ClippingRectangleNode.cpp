/*
 * Brackets the ordinary node visit with a push and a pop of the clip rectangle, skipping both when
 * clipping is off.
 */
#include "engine/scene/ClippingRectangleNode.h"

#include "engine/render/Renderer.h"

namespace engine
{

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
    // The region is in this node's coordinates, so its own transform is needed here, while
    // Node::visit still takes the parent's matrix.
    const Mat3 nodeToWorld = parentToWorld * getNodeToParentTransform();
    renderer.pushClip(nodeToWorld.apply(m_region));
    Node::visit(renderer, parentToWorld);
    renderer.popClip();
}

} // namespace engine
