#pragma once

#include "engine/base/Ref.h"

#include <map>
#include <set>
#include <string>

namespace engine
{

class SpriteFrame;

// Sprite frames by name, loaded from sprite sheets described by property lists in the common
// texture-atlas layout: a "frames" dictionary of frame name -> {frame or textureRect "{{x,y},{w,h}}",
// offset or spriteOffset "{x,y}", rotated or textureRotated, sourceSize or spriteSourceSize
// "{w,h}"} and a "metadata" dictionary with "format" (2 or 3) and "textureFileName".
class SpriteFrameCache final
{
public:
    static SpriteFrameCache* getInstance();
    // Drops every frame (tests; the Director's teardown leaves frames alone).
    static void destroyInstance();

    // Loads the sheet `plist` (an asset name); its picture is the metadata's textureFileName, taken
    // relative to the plist's folder. False, with a log line, when the plist or the picture is
    // missing or malformed; frames that parse are kept even if others in the file do not. Loading
    // a sheet twice does nothing the second time.
    bool addSpriteFramesWithFile(const std::string& plist);
    // The same with an explicit picture (asset name).
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile);
    [[nodiscard]] bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    // The cache keeps the frame; null when no frame has that name.
    [[nodiscard]] SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    void removeSpriteFrames();
    [[nodiscard]] std::size_t size() const { return m_frames.size(); }

private:
    SpriteFrameCache() = default;
    bool load(const std::string& plist, const std::string* textureFile);

    std::map<std::string, RefPtr<SpriteFrame>> m_frames;
    std::set<std::string> m_loadedFiles;
};

} // namespace engine
