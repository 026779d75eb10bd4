#pragma once

#include "engine/base/Ref.h"
#include "engine/scene/Node.h"

#include <string>

namespace engine
{

class SpriteFrame;
class Texture;

// A picture on screen: a texture, or a frame of a sprite sheet. Its content size is the picture's
// pixel size divided by the Director's content scale factor, and follows every change of picture.
// Anchored at its centre; colour and opacity cascade to its children.
//
// A picture that cannot be found leaves an empty sprite (content size zero, nothing drawn) and a log
// line, rather than no sprite at all, so a missing asset never takes a screen down with it.
class Sprite : public Node
{
public:
    // An empty sprite.
    static Sprite* create();
    // The picture `filename`, looked up through engine::files().
    static Sprite* create(const std::string& filename);
    static Sprite* createWithTexture(Texture* texture);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    // A frame of the SpriteFrameCache by name.
    static Sprite* createWithSpriteFrameName(const std::string& frameName);

    bool init() override;
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithSpriteFrame(SpriteFrame* frame);

    // Replaces the picture with the whole of `filename` (content size follows).
    virtual void setTexture(const std::string& filename);
    virtual void setTexture(Texture* texture);
    [[nodiscard]] Texture* getTexture() const;
    virtual void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& frameName);
    [[nodiscard]] SpriteFrame* getSpriteFrame() const { return m_frame.get(); }
    [[nodiscard]] bool isFrameDisplayed(const SpriteFrame* frame) const { return m_frame.get() == frame; }

    void setFlippedX(bool flipped) { m_flippedX = flipped; }
    void setFlippedY(bool flipped) { m_flippedY = flipped; }
    [[nodiscard]] bool isFlippedX() const { return m_flippedX; }
    [[nodiscard]] bool isFlippedY() const { return m_flippedY; }

    void draw(Renderer& renderer, const Mat3& nodeToWorld) override;
    [[nodiscard]] const char* getTypeName() const override { return "Sprite"; }
    // The asset name of the file, or the frame's name.
    [[nodiscard]] std::string getPictureName() const override { return m_pictureName; }

protected:
    Sprite();

private:
    void showFrame(SpriteFrame* frame, const std::string& pictureName);

    RefPtr<SpriteFrame> m_frame;
    std::string m_pictureName;
    bool m_flippedX = false;
    bool m_flippedY = false;
};

// Draws `frame` over the rectangle of a node's content that the frame covers. Shared by the sprite
// and the widgets that show pictures; `color` modulates (straight alpha).
void drawSpriteFrame(Renderer& renderer,
                     const Mat3& nodeToWorld,
                     const SpriteFrame& frame,
                     Size contentSize,
                     Color4B color,
                     bool flippedX = false,
                     bool flippedY = false);

// The texture coordinate of the point at `fraction` (0..1 of the picture's original size, y up) of
// `frame`, clamped to the trimmed part that is stored.
[[nodiscard]] Vec2 frameTexCoordAt(const SpriteFrame& frame, Vec2 fraction);

// The content size a frame gives a sprite: its original pixel size over the content scale factor.
[[nodiscard]] Size contentSizeOfFrame(const SpriteFrame& frame);

} // namespace engine
