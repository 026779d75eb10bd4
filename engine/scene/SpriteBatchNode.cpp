/*
 * Builds a node that holds a reference to one texture. The picture is fetched before the node is
 * allocated, so a missing file returns null with nothing to release; the capacity is stored but
 * reserves nothing.
 */
#include "engine/scene/SpriteBatchNode.h"

#include "engine/base/Log.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"

namespace engine
{

SpriteBatchNode* SpriteBatchNode::create(const std::string& filename, int capacity)
{
    Texture* texture = textureCache().addImage(filename);
    if (!texture)
    {
        log("SpriteBatchNode: picture %s is missing", filename.c_str());
        return nullptr;
    }
    auto* node = new SpriteBatchNode();
    if (!node->init())
    {
        node->release();
        return nullptr;
    }
    node->m_texture.reset(texture);
    node->m_pictureName = filename;
    node->m_capacity = capacity;
    node->autorelease();
    return node;
}

} // namespace engine
