/*
 * Draws one of three pictures chosen from the enabled and highlighted state, with an optional
 * title label over it. The load methods fill the picture slots, and currentPicture() picks among
 * them at draw time, so a state change has nothing to swap. Title setters go through
 * ensureTitle(), which makes the label on first need from the remembered font name and size;
 * onSizeChanged() keeps it centred.
 */
#include "engine/ui/Button.h"

#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

namespace engine::ui
{
namespace
{

// The title font when the game sets a size or text before naming a font.
constexpr const char* kDefaultTitleFont = "fonts/arial.ttf";

} // namespace

Button::Button() = default;

// Defined here, where SpriteFrame is a complete type; the header only forward-declares it for the
// RefPtr members.
Button::~Button() = default;

// A failed init() releases the new object at once. On success the reference goes to the
// autorelease pool, so the caller must add the button to a parent or retain it.
Button* Button::create()
{
    auto* button = new Button();
    if (!button->init())
    {
        button->release();
        return nullptr;
    }
    button->autorelease();
    return button;
}

// A picture that cannot be loaded is only logged; the button is still returned.
Button* Button::create(const std::string& normalImage,
                       const std::string& selectedImage,
                       const std::string& disableImage,
                       TextureResType texType)
{
    Button* button = create();
    if (button)
        button->loadTextures(normalImage, selectedImage, disableImage, texType);
    return button;
}

bool Button::init()
{
    if (!Widget::init())
        return false;
    setTouchEnabled(true);
    return true;
}

// An empty name yields an empty Picture, which is how a slot is cleared. Otherwise the name is
// kept even when no frame is found. `texType` decides whether the name is looked up in the sprite
// frame cache or passed to the texture cache.
Button::Picture Button::loadPicture(const std::string& name, TextureResType texType)
{
    Picture picture;
    picture.name = name;
    if (name.empty())
        return picture;
    if (texType == TextureResType::PLIST)
    {
        picture.frame.reset(SpriteFrameCache::getInstance()->getSpriteFrameByName(name));
        if (!picture.frame)
            log("Button: no sprite frame named %s", name.c_str());
        return picture;
    }
    if (Texture* texture = textureCache().addImage(name))
        picture.frame.reset(SpriteFrame::create(texture));
    else
        log("Button: cannot show picture %s", name.c_str());
    return picture;
}

void Button::loadTextures(const std::string& normal,
                          const std::string& selected,
                          const std::string& disabled,
                          TextureResType texType)
{
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

void Button::loadTextureNormal(const std::string& normal, TextureResType texType)
{
    m_normal = loadPicture(normal, texType);
    updateNaturalSize();
}

// No size update here or for the disabled picture: only the normal one sets the natural size, and
// draw() passes the content size for whichever picture is shown.
void Button::loadTexturePressed(const std::string& selected, TextureResType texType)
{
    m_pressed = loadPicture(selected, texType);
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType)
{
    m_disabled = loadPicture(disabled, texType);
}

void Button::updateNaturalSize()
{
    // Without a normal frame the natural size is zero, even if another picture is loaded.
    setNaturalSize(m_normal.frame ? contentSizeOfFrame(*m_normal.frame) : Size{});
}

void Button::onSizeChanged()
{
    if (m_title)
        m_title->setPosition(getContentSize().width / 2, getContentSize().height / 2);
}

// Returns null when the label cannot be made. m_title then stays null, so the next setter tries
// again with the font name and size stored by then.
Label* Button::ensureTitle()
{
    if (m_title)
        return m_title;
    m_title = Label::createWithTTF("",
                                   m_titleFontName.empty() ? kDefaultTitleFont : m_titleFontName,
                                   m_titleFontSize,
                                   Size{},
                                   TextHAlignment::CENTER,
                                   TextVAlignment::CENTER);
    if (!m_title)
        return nullptr;
    addChild(m_title, 1);
    // The label did not exist during earlier size changes, so it is centred now: at (100, 40) in a
    // 200 by 80 button.
    onSizeChanged();
    return m_title;
}

void Button::setTitleText(const std::string& text)
{
    // Clearing a title that was never set makes no label; an existing label is kept and just
    // emptied, so its colour and font survive.
    if (text.empty() && !m_title)
        return;
    if (Label* title = ensureTitle())
        title->setString(text);
}

std::string Button::getTitleText() const
{
    return m_title ? m_title->getString() : std::string();
}

void Button::setTitleColor(Color3B color)
{
    // The colour is stored only in the label, so one is made even before there is text. Alpha is
    // fixed at 255, and getTitleColor() drops it.
    if (Label* title = ensureTitle())
        title->setTextColor(Color4B(color, 255));
}

Color3B Button::getTitleColor() const
{
    if (!m_title)
        return Color3B::WHITE;
    const Color4B c = m_title->getTextColor();
    return Color3B{c.r, c.g, c.b};
}

void Button::setTitleFontSize(float size)
{
    // Stored before ensureTitle(), since a new label takes its size from this field; a label that
    // already exists needs the call below.
    m_titleFontSize = size;
    if (Label* title = ensureTitle())
        title->setFontSize(size);
}

void Button::setTitleFontName(const std::string& fontName)
{
    // An empty name selects the default font, while getTitleFontName() goes on returning the empty
    // name.
    m_titleFontName = fontName;
    if (Label* title = ensureTitle())
        title->setFontFile(fontName.empty() ? kDefaultTitleFont : fontName);
}

// Tests the frames, not the names, so a picture that failed to load counts as absent. A disabled
// button never shows the pressed picture, even while highlighted. The result is null when the
// state has no picture of its own and there is no normal one.
const Button::Picture* Button::currentPicture() const
{
    if (!isEnabled() && m_disabled.frame)
        return &m_disabled;
    if (isEnabled() && isHighlighted() && m_pressed.frame)
        return &m_pressed;
    return m_normal.frame ? &m_normal : nullptr;
}

std::string Button::getCurrentPictureName() const
{
    const Picture* picture = currentPicture();
    // With nothing to draw this still gives the requested normal name, even if its picture failed
    // to load.
    return picture ? picture->name : m_normal.name;
}

void Button::draw(Renderer& renderer, const Mat3& nodeToWorld)
{
    const Picture* picture = currentPicture();
    if (!picture)
        return;
    Mat3 transform = nodeToWorld;
    if (m_pressedActionEnabled && isHighlighted() && isEnabled())
    {
        // Grow about the centre of the content.
        const Size s = getContentSize();
        const float z = 1.f + m_zoomScale;
        // The offset keeps the centre still. With width 200 and z = 1.1 it is 100 * (1 - 1.1) =
        // -10, so the picture spans -10 to 210 and its centre stays at 100. The content size
        // itself does not change.
        AffineTransform zoom{z, 0, 0, z, s.width / 2 * (1 - z), s.height / 2 * (1 - z)};
        transform = nodeToWorld * Mat3::fromAffine(zoom);
    }
    drawSpriteFrame(
        renderer, transform, *picture->frame, getContentSize(), lookColor(bool(m_disabled.frame)));
}

} // namespace engine::ui
