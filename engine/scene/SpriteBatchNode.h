#pragma once

#include "engine/scene/Node.h"

#include <string>

namespace engine
{

class Texture;

// A node that holds one sheet's picture loaded for as long as it lives, so the frames cut from it
// stay cheap to show. Its children draw as usual; the capacity is only a hint.
class SpriteBatchNode final : public Node
{
public:
    // Null (logged) when the picture is missing.
    static SpriteBatchNode* create(const std::string& filename, int capacity = 29);

    [[nodiscard]] Texture* getTexture() const { return m_texture.get(); }
    [[nodiscard]] int getCapacity() const { return m_capacity; }

    [[nodiscard]] const char* getTypeName() const override { return "SpriteBatchNode"; }
    [[nodiscard]] std::string getPictureName() const override { return m_pictureName; }

private:
    SpriteBatchNode() = default;

    RefPtr<Texture> m_texture;
    std::string m_pictureName;
    int m_capacity = 0;
};

} // namespace engine
