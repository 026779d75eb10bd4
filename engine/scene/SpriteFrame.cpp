/*
 * Makes autoreleased frames describing a region of a texture, or null without a texture. The
 * rectangle is stored as given, so checking it against the texture's size is up to the caller, as
 * SpriteFrameCache::load does.
 */
#include "engine/scene/SpriteFrame.h"

#include "engine/render/Texture.h"

namespace engine
{

SpriteFrame* SpriteFrame::create(
    Texture* texture, const Rect& rectInPixels, bool rotated, Vec2 offsetInPixels, Size originalSizeInPixels)
{
    if (!texture)
        return nullptr;
    auto* frame = new SpriteFrame();
    frame->m_texture.reset(texture);
    frame->m_rect = rectInPixels;
    frame->m_rotated = rotated;
    frame->m_offset = offsetInPixels;
    frame->m_originalSize = originalSizeInPixels;
    frame->autorelease();
    return frame;
}

// The original size equals the rectangle, so nothing counts as trimmed.
SpriteFrame* SpriteFrame::create(Texture* texture)
{
    if (!texture)
        return nullptr;
    const Size size{float(texture->getPixelsWide()), float(texture->getPixelsHigh())};
    return create(texture, Rect(Vec2{}, size), false, Vec2{}, size);
}

} // namespace engine
