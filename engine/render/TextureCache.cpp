/*
 * Resolves a picture name to a full path and keeps one texture per path, so different names for
 * the same file share it. Failures are not stored, so a later request tries again. Returned
 * pointers are borrowed: the map's reference keeps them alive until a removal.
 */
#include "engine/render/TextureCache.h"

#include "engine/render/Texture.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

namespace engine
{

// Defined here, where Texture is a complete type, because destroying the map releases its
// textures.
TextureCache::~TextureCache() = default;

Texture* TextureCache::addImage(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const std::string path = files().fullPathForFilename(name);
    if (path.empty())
        return nullptr;
    if (Texture* cached = getTextureForKey(path))
        return cached;
    Texture* texture = Texture::createFromFile(path);
    if (!texture)
        return nullptr;
    // Pictures this large take milliseconds to inflate, the small ones less than starting a thread.
    constexpr long kReadAheadFrom = 1L << 20; // pixels
    // 1024 x 1024 just reaches the limit; 1024 x 1023 does not.
    if (m_readAhead && long(texture->getPixelsWide()) * texture->getPixelsHigh() >= kReadAheadFrom)
        texture->readAhead();
    RefPtr<Texture> held(texture);
    texture->release(); // the RefPtr now holds the only reference
    m_textures.emplace(path, held);
    return texture;
}

Texture* TextureCache::getTextureForKey(const std::string& fullPath) const
{
    auto it = m_textures.find(fullPath);
    return it == m_textures.end() ? nullptr : it->second.get();
}

void TextureCache::removeUnusedTextures()
{
    for (auto it = m_textures.begin(); it != m_textures.end();)
    {
        // A count of 1 is the map's own reference, so no one else holds the texture.
        if (it->second->getReferenceCount() == 1)
            it = m_textures.erase(it);
        else
            ++it;
    }
}

void TextureCache::removeAllTextures()
{
    m_textures.clear();
}

TextureCache& textureCache()
{
    static TextureCache cache;
    return cache;
}

} // namespace engine
