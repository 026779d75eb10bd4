#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

#include <string>

namespace engine
{

class Texture;

// A piece of a texture that a sprite can show: the rectangle it occupies in the texture, whether it
// is stored turned 90 degrees clockwise, and how the trimmed picture sits in its original frame
// (offset of its centre from the original centre, y up). All in pixels; sprites divide by the
// content scale factor when they size themselves. Holds its texture.
class SpriteFrame final : public Ref
{
public:
    // Autoreleased. `rectInPixels` has the picture's own (unturned) width and height.
    static SpriteFrame* create(Texture* texture,
                               const Rect& rectInPixels,
                               bool rotated,
                               Vec2 offsetInPixels,
                               Size originalSizeInPixels);
    // The whole texture.
    static SpriteFrame* create(Texture* texture);

    [[nodiscard]] Texture* getTexture() const { return m_texture.get(); }
    [[nodiscard]] const Rect& getRectInPixels() const { return m_rect; }
    [[nodiscard]] bool isRotated() const { return m_rotated; }
    [[nodiscard]] Vec2 getOffsetInPixels() const { return m_offset; }
    [[nodiscard]] Size getOriginalSizeInPixels() const { return m_originalSize; }

    // The name it was registered under in the SpriteFrameCache ("" if none).
    [[nodiscard]] const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

private:
    SpriteFrame() = default;

    RefPtr<Texture> m_texture;
    Rect m_rect;
    bool m_rotated = false;
    Vec2 m_offset;
    Size m_originalSize;
    std::string m_name;
};

} // namespace engine
