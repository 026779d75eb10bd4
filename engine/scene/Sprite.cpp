/*
 * Shows a texture or a sheet frame as one textured quad. The setters and factories that choose a
 * picture all end in showFrame, which stores the frame and its name and resets the content size;
 * draw later passes them to drawSpriteFrame, which lays the picture out in pixels and scales it to
 * the content size. frameTexCoordAt uses the same trimming and rotation rules for callers that
 * build their own shapes, so the two must change together.
 */
#include "engine/scene/Sprite.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/render/QuadDrawing.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <algorithm>

namespace engine
{
namespace
{

// A factor of zero or less counts as 1, which keeps the division in contentSizeOfFrame defined; at
// factor 2 a picture 200 pixels wide becomes 100 wide.
float contentScaleFactor()
{
    const float f = Director::getInstance()->getContentScaleFactor();
    return f > 0.f ? f : 1.f;
}

// Ends a factory: a failed object gives up the reference it got from new, and a good one goes to
// the autorelease pool, so a caller that keeps it must retain it.
template <typename T> T* finish(T* object, bool ok)
{
    if (!ok)
    {
        object->release();
        return nullptr;
    }
    object->autorelease();
    return object;
}

} // namespace

Size contentSizeOfFrame(const SpriteFrame& frame)
{
    return frame.getOriginalSizeInPixels() / contentScaleFactor();
}

void drawSpriteFrame(Renderer& renderer,
                     const Mat3& nodeToWorld,
                     const SpriteFrame& frame,
                     Size contentSize,
                     Color4B color,
                     bool flippedX,
                     bool flippedY)
{
    const Texture* texture = frame.getTexture();
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0)
        return;
    const Size original = frame.getOriginalSizeInPixels();
    if (original.width <= 0.f || original.height <= 0.f)
        return;
    // Everything in the frame's pixels first, then scaled to the node's content size, so a widget
    // that fixes its size stretches the picture over it.
    const Rect& r = frame.getRectInPixels();
    const Vec2 offset = frame.getOffsetInPixels();
    // Left and bottom edges of the trimmed picture within its original frame. With an original
    // width of 100, a trimmed width of 60 and an offset of 5, x0 is 20 + 5 = 25 and the picture
    // covers 25 to 85; a content width of 50 halves that to 12.5 to 42.5.
    float x0 = (original.width - r.size.width) / 2 + offset.x;
    float y0 = (original.height - r.size.height) / 2 + offset.y;
    const float sx = contentSize.width / original.width, sy = contentSize.height / original.height;
    float left = x0 * sx, right = (x0 + r.size.width) * sx;
    float bottom = y0 * sy, top = (y0 + r.size.height) * sy;
    // Flipping takes two steps: here the trimmed rectangle moves to the mirrored place, and
    // further down the texture corners are swapped. In the example above 12.5 to 42.5 becomes 7.5
    // to 37.5; without this an unevenly trimmed picture would shift when flipped.
    if (flippedX)
    {
        const float l = contentSize.width - right;
        right = contentSize.width - left;
        left = l;
    }
    if (flippedY)
    {
        const float b = contentSize.height - top;
        top = contentSize.height - bottom;
        bottom = b;
    }

    const float tw = float(texture->getPixelsWide()), th = float(texture->getPixelsHigh());
    QuadTexCoords uv;
    const float u0 = r.origin.x / tw, v0 = r.origin.y / th;
    // The rectangle keeps the unturned size, so width and height trade places in the atlas: a 60
    // by 40 picture stored at (10, 20) takes x 10 to 50 and y 20 to 80.
    if (frame.isRotated())
    {
        // Stored turned 90 degrees clockwise: the picture's top row is the atlas region's right column.
        const float u1 = (r.origin.x + r.size.height) / tw, v1 = (r.origin.y + r.size.width) / th;
        uv.bottomLeft = {u0, v0};
        uv.bottomRight = {u0, v1};
        uv.topLeft = {u1, v0};
        uv.topRight = {u1, v1};
    }
    else
    {
        // Texture rows run downwards from the top, so the bottom corners get the larger v.
        const float u1 = (r.origin.x + r.size.width) / tw, v1 = (r.origin.y + r.size.height) / th;
        uv.bottomLeft = {u0, v1};
        uv.bottomRight = {u1, v1};
        uv.topLeft = {u0, v0};
        uv.topRight = {u1, v0};
    }
    if (flippedX)
    {
        std::swap(uv.bottomLeft, uv.bottomRight);
        std::swap(uv.topLeft, uv.topRight);
    }
    if (flippedY)
    {
        std::swap(uv.bottomLeft, uv.topLeft);
        std::swap(uv.bottomRight, uv.topRight);
    }
    drawQuad(renderer, nodeToWorld, texture, Rect(left, bottom, right - left, top - bottom), uv, color);
}

// Reverses the trimming to find the stored pixel. With the original width 100, trimmed width 60
// and x0 of 25, a fraction of 0.55 is pixel 55 and fx = 30 / 60 = 0.5; a fraction of 0.1 falls in
// the trimmed margin and clamps to 0.
Vec2 frameTexCoordAt(const SpriteFrame& frame, Vec2 fraction)
{
    const Texture* texture = frame.getTexture();
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0)
        return {};
    const Size original = frame.getOriginalSizeInPixels();
    const Rect& r = frame.getRectInPixels();
    const Vec2 offset = frame.getOffsetInPixels();
    const float x0 = (original.width - r.size.width) / 2 + offset.x;
    const float y0 = (original.height - r.size.height) / 2 + offset.y;
    // Position inside the stored picture, 0..1, x right, y down.
    const float fx =
        r.size.width > 0.f ? std::clamp((fraction.x * original.width - x0) / r.size.width, 0.f, 1.f) : 0.f;
    const float fy = r.size.height > 0.f
                         ? std::clamp(1.f - (fraction.y * original.height - y0) / r.size.height, 0.f, 1.f)
                         : 0.f;
    const float tw = float(texture->getPixelsWide()), th = float(texture->getPixelsHigh());
    if (frame.isRotated())
        return {(r.origin.x + (1.f - fy) * r.size.height) / tw, (r.origin.y + fx * r.size.width) / th};
    return {(r.origin.x + fx * r.size.width) / tw, (r.origin.y + fy * r.size.height) / th};
}

Sprite::Sprite()
{
    setAnchorPoint({0.5f, 0.5f});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

Sprite* Sprite::create()
{
    auto* sprite = new Sprite();
    return finish(sprite, sprite->init());
}

Sprite* Sprite::create(const std::string& filename)
{
    auto* sprite = new Sprite();
    return finish(sprite, sprite->initWithFile(filename));
}

Sprite* Sprite::createWithTexture(Texture* texture)
{
    auto* sprite = new Sprite();
    const bool ok = sprite->init();
    if (ok)
        sprite->setTexture(texture);
    return finish(sprite, ok);
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame)
{
    auto* sprite = new Sprite();
    return finish(sprite, sprite->initWithSpriteFrame(frame));
}

// An unknown name still gives a sprite, empty but carrying the requested name as its picture name.
Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame)
        log("Sprite: no sprite frame named %s", frameName.c_str());
    auto* sprite = new Sprite();
    const bool ok = sprite->init();
    if (ok)
        sprite->showFrame(frame, frameName);
    return finish(sprite, ok);
}

bool Sprite::init()
{
    return Node::init();
}

bool Sprite::initWithFile(const std::string& filename)
{
    if (!init())
        return false;
    setTexture(filename);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame)
{
    if (!init())
        return false;
    setSpriteFrame(frame);
    return true;
}

// A picture that cannot be loaded clears the current one, yet the file name is still recorded.
void Sprite::setTexture(const std::string& filename)
{
    Texture* texture = textureCache().addImage(filename);
    if (!texture && !filename.empty())
        log("Sprite: cannot show picture %s", filename.c_str());
    showFrame(texture ? SpriteFrame::create(texture) : nullptr, filename);
}

void Sprite::setTexture(Texture* texture)
{
    showFrame(texture ? SpriteFrame::create(texture) : nullptr, texture ? texture->getPath() : std::string());
}

Texture* Sprite::getTexture() const
{
    return m_frame ? m_frame->getTexture() : nullptr;
}

void Sprite::setSpriteFrame(SpriteFrame* frame)
{
    showFrame(frame, frame ? frame->getName() : std::string());
}

void Sprite::setSpriteFrame(const std::string& frameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame)
    {
        log("Sprite: no sprite frame named %s", frameName.c_str());
        // Unlike a missing file in setTexture, an unknown frame name leaves the current picture in
        // place.
        return;
    }
    showFrame(frame, frameName);
}

// The only writer of m_frame and m_pictureName. The content size is reset with them, so a size set
// by hand lasts only until the next change of picture; a null frame gives size zero.
void Sprite::showFrame(SpriteFrame* frame, const std::string& pictureName)
{
    m_frame.reset(frame);
    m_pictureName = pictureName;
    setContentSize(frame ? contentSizeOfFrame(*frame) : Size{});
}

void Sprite::draw(Renderer& renderer, const Mat3& nodeToWorld)
{
    if (!m_frame)
        return;
    const Color3B c = getDisplayedColor();
    drawSpriteFrame(renderer,
                    nodeToWorld,
                    *m_frame,
                    getContentSize(),
                    Color4B(c, getDisplayedOpacity()),
                    m_flippedX,
                    m_flippedY);
}

} // namespace engine
