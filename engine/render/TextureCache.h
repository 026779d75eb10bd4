#pragma once

#include "engine/base/Ref.h"

#include <map>
#include <string>

namespace engine
{

class Texture;

// File textures by resolved path, so every sprite of one picture shares one texture and the picture
// is read once. Names are resolved through engine::files() (search paths, then the assets root).
class TextureCache final
{
public:
    TextureCache() = default;
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The texture of the picture `name` (an asset name or an absolute path); the cache keeps it. Null
    // when the picture is missing or unreadable (the lookup logs the missing name).
    Texture* addImage(const std::string& name);
    // The cached texture for an already resolved full path, or null.
    [[nodiscard]] Texture* getTextureForKey(const std::string& fullPath) const;

    // While on, a large picture (the full-screen kind) starts reading ahead (Texture::readAhead) as
    // soon as its texture is made: for the launch, whose first screen is laid out while its
    // background inflates. Off by default; the host turns it off once the first frame is drawn, as
    // later screens decode their pictures as they are drawn.
    void setReadAhead(bool on) { m_readAhead = on; }

    // Drops textures nobody else holds.
    void removeUnusedTextures();
    void removeAllTextures();
    [[nodiscard]] std::size_t size() const { return m_textures.size(); }

private:
    std::map<std::string, RefPtr<Texture>> m_textures;
    bool m_readAhead = false;
};

// The process-wide cache (main thread only).
[[nodiscard]] TextureCache& textureCache();

} // namespace engine
