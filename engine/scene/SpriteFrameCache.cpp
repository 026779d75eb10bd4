/*
 * Loads sprite sheets from XML property lists and keeps their frames by name. load reads the file,
 * parseValue turns its XML into a tree of PlistValue, and the small readers check and convert each
 * entry before a SpriteFrame is made and registered. The frame map and the set of loaded files
 * belong together: a listed file is not read again, so both are cleared at once. The cache is a
 * single instance made on first use.
 */
#include "engine/scene/SpriteFrameCache.h"

#include "engine/base/Log.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/services/Files.h"
#include "engine/services/Services.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <vector>

namespace engine
{
namespace
{

// The values a property list can hold, enough of them for sprite sheets.
struct PlistValue
{
    enum class Kind
    {
        String,
        Integer,
        Real,
        Boolean,
        Dict,
        Array,
        Other
    };
    // Unknown elements and containers nested too deeply stay Other, so readers must check the kind
    // before using a value.
    Kind kind = Kind::Other;
    std::string text;
    double number = 0.0;
    bool boolean = false;
    std::map<std::string, PlistValue> dict;
    std::vector<PlistValue> array;

    // Gives null on anything but a dictionary too, as dict is then empty. The pointer is valid
    // only while this value lives unchanged.
    [[nodiscard]] const PlistValue* find(const std::string& key) const
    {
        auto it = dict.find(key);
        return it == dict.end() ? nullptr : &it->second;
    }
};

// Nesting deeper than any sheet needs is refused, so a hostile file cannot exhaust the stack.
constexpr int kMaxPlistDepth = 32;

// The root is at depth 0, so a container at depth 32 comes back as Other with its contents unread.
PlistValue parseValue(const pugi::xml_node& node, int depth)
{
    PlistValue v;
    const std::string name = node.name();
    if (name == "string")
    {
        v.kind = PlistValue::Kind::String;
        v.text = node.child_value();
    }
    else if (name == "integer" || name == "real")
    {
        v.kind = name == "integer" ? PlistValue::Kind::Integer : PlistValue::Kind::Real;
        v.text = node.child_value();
        v.number = std::strtod(v.text.c_str(), nullptr);
    }
    else if (name == "true" || name == "false")
    {
        v.kind = PlistValue::Kind::Boolean;
        v.boolean = name == "true";
    }
    else if ((name == "dict" || name == "array") && depth < kMaxPlistDepth)
    {
        if (name == "dict")
        {
            v.kind = PlistValue::Kind::Dict;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            {
                // Keys and values are siblings in the XML, so each key is paired with the next
                // element after it. A key with no value ends the dictionary, and a repeated key
                // keeps the last value.
                if (std::string(child.name()) != "key")
                    continue;
                pugi::xml_node value = child.next_sibling();
                while (value && value.type() != pugi::node_element)
                    value = value.next_sibling();
                if (!value)
                    break;
                v.dict[child.child_value()] = parseValue(value, depth + 1);
                // Continues from the value, so the loop's own step moves past it to the next key.
                child = value;
            }
        }
        else
        {
            v.kind = PlistValue::Kind::Array;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_element)
                    v.array.push_back(parseValue(child, depth + 1));
        }
    }
    return v;
}

// "{1,2}" or "{{1,2},{3,4}}": the numbers in order, ignoring braces and spaces.
std::vector<float> numbersIn(const std::string& text)
{
    std::vector<float> numbers;
    const char* p = text.c_str();
    while (*p)
    {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.')
        {
            char* end = nullptr;
            const float value = std::strtof(p, &end);
            // A lone sign or dot is no number and strtof does not move; stepping over it keeps the
            // loop from running forever.
            if (end == p)
                ++p;
            else
            {
                numbers.push_back(value);
                p = end;
            }
        }
        else
            ++p;
    }
    return numbers;
}

std::optional<Vec2> readPoint(const PlistValue* v)
{
    if (!v || v->kind != PlistValue::Kind::String)
        return std::nullopt;
    const auto n = numbersIn(v->text);
    // An exact count is required, so a rectangle or a half-written pair is refused rather than
    // partly read.
    if (n.size() != 2)
        return std::nullopt;
    return Vec2{n[0], n[1]};
}

std::optional<Rect> readRect(const PlistValue* v)
{
    if (!v || v->kind != PlistValue::Kind::String)
        return std::nullopt;
    const auto n = numbersIn(v->text);
    if (n.size() != 4 || n[2] < 0.f || n[3] < 0.f)
        return std::nullopt;
    return Rect(n[0], n[1], n[2], n[3]);
}

// Sheets spell the same field in two ways. The first key wins whenever it is present, even if its
// value then proves to be of the wrong kind.
const PlistValue* firstOf(const PlistValue& dict, const char* a, const char* b)
{
    const PlistValue* v = dict.find(a);
    return v ? v : dict.find(b);
}

// Keeps the trailing slash so that a file name can be appended: "ui/hud.plist" gives "ui/", and a
// path without a slash gives an empty string.
std::string directoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

namespace
{
std::unique_ptr<SpriteFrameCache>& instanceSlot()
{
    static std::unique_ptr<SpriteFrameCache> instance;
    return instance;
}
} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new SpriteFrameCache());
    return slot.get();
}

// Pointers from getInstance must not be kept across this call; the next getInstance makes a new,
// empty cache.
void SpriteFrameCache::destroyInstance()
{
    instanceSlot().reset();
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    return load(plist, nullptr);
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile)
{
    return load(plist, &textureFile);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const
{
    return m_loadedFiles.count(plist) != 0;
}

bool SpriteFrameCache::load(const std::string& plist, const std::string* textureFile)
{
    // Only the plist path is compared, so asking again with another texture file returns true and
    // keeps the frames already loaded.
    if (m_loadedFiles.count(plist))
        return true;
    const std::vector<unsigned char> bytes = files().getDataFromFile(plist);
    if (bytes.empty())
    {
        log("SpriteFrameCache: cannot read %s", plist.c_str());
        return false;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default);
    pugi::xml_node root =
        doc.child("plist").find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!parsed || !root)
    {
        log("SpriteFrameCache: %s is not a property list: %s", plist.c_str(), parsed.description());
        return false;
    }
    const PlistValue top = parseValue(root, 0);
    const PlistValue* frames = top.find("frames");
    if (top.kind != PlistValue::Kind::Dict || !frames || frames->kind != PlistValue::Kind::Dict)
    {
        log("SpriteFrameCache: %s has no frames dictionary", plist.c_str());
        return false;
    }

    // The caller's texture name comes first and is used as it stands, then the metadata, relative
    // to the plist's directory, then the plist's own name. For "ui/hud.plist", metadata naming
    // "atlas.png" gives "ui/atlas.png", and no metadata gives "ui/hud.png".
    std::string textureName;
    if (textureFile)
        textureName = *textureFile;
    else
    {
        const PlistValue* metadata = top.find("metadata");
        const PlistValue* name =
            metadata ? firstOf(*metadata, "textureFileName", "realTextureFileName") : nullptr;
        if (name && name->kind == PlistValue::Kind::String && !name->text.empty())
            textureName = directoryOf(plist) + name->text;
        else
        {
            textureName = plist.substr(0, plist.find_last_of('.')) + ".png";
        }
    }
    // The texture is needed before the frames because its size bounds their regions. A failure up
    // to this point leaves the file unlisted, so the load can be tried again.
    Texture* texture = textureCache().addImage(textureName);
    if (!texture)
    {
        log("SpriteFrameCache: picture %s of %s is missing", textureName.c_str(), plist.c_str());
        return false;
    }

    int bad = 0;
    for (const auto& [name, entry] : frames->dict)
    {
        if (entry.kind != PlistValue::Kind::Dict)
        {
            ++bad;
            continue;
        }
        const auto rect = readRect(firstOf(entry, "frame", "textureRect"));
        const PlistValue* rotatedValue = firstOf(entry, "rotated", "textureRotated");
        // Only a true element counts; the text "true" in a string leaves the frame unrotated.
        const bool rotated =
            rotatedValue && rotatedValue->kind == PlistValue::Kind::Boolean && rotatedValue->boolean;
        const auto offset = readPoint(firstOf(entry, "offset", "spriteOffset"));
        auto sourceSize = readPoint(firstOf(entry, "sourceSize", "spriteSourceSize"));
        // The region a frame takes in the atlas must lie inside the picture.
        const float regionW = rect ? (rotated ? rect->size.height : rect->size.width) : 0.f;
        const float regionH = rect ? (rotated ? rect->size.width : rect->size.height) : 0.f;
        if (!rect || rect->origin.x < 0.f || rect->origin.y < 0.f ||
            rect->origin.x + regionW > float(texture->getPixelsWide()) ||
            rect->origin.y + regionH > float(texture->getPixelsHigh()))
        {
            ++bad;
            continue;
        }
        // Without a usable source size the frame's own size stands in, which treats it as
        // untrimmed.
        if (!sourceSize || sourceSize->x <= 0.f || sourceSize->y <= 0.f)
            sourceSize = Vec2{rect->size.width, rect->size.height};
        SpriteFrame* frame = SpriteFrame::create(
            texture, *rect, rotated, offset.value_or(Vec2{}), Size{sourceSize->x, sourceSize->y});
        addSpriteFrame(frame, name);
    }
    if (bad)
        log("SpriteFrameCache: %d malformed frames skipped in %s", bad, plist.c_str());
    // Reached even when some frames were skipped, so a partly malformed sheet counts as loaded and
    // is not read again.
    m_loadedFiles.insert(plist);
    return true;
}

// The pointer is borrowed from the cache; retain it to keep the frame after the cache lets go of
// it.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const
{
    auto it = m_frames.find(name);
    return it == m_frames.end() ? nullptr : it->second.get();
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name)
{
    if (!frame)
        return;
    frame->setName(name);
    // A name already in use is replaced, so when two sheets share a frame name the one loaded last
    // wins.
    m_frames[name] = RefPtr<SpriteFrame>(frame);
}

void SpriteFrameCache::removeSpriteFrames()
{
    m_frames.clear();
    // If the file list stayed, a later load would return true without bringing any frames back.
    // Sprites still showing a frame keep it through their own reference.
    m_loadedFiles.clear();
}

} // namespace engine
