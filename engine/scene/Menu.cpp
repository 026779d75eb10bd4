/*
 * Turns touches into item activations. Menu::init() registers one touch listener whose callbacks
 * share m_selectedItem: a touch that begins on an item selects it, moving shifts the selection to
 * whatever item is under the finger, and ending activates the selected item if the finger is still
 * on it. itemAt() does the picking and passes over hidden and disabled items. MenuItemLabel adds
 * the look of these states, a zoom while selected and grey while disabled, and takes its size from
 * its label.
 */
#include "engine/scene/Menu.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Label.h"

namespace engine
{
namespace
{

// How much a held text item grows, so the player sees which item the finger is on.
constexpr float kSelectedZoom = 1.2f;
const Color3B kDisabledColor{126, 126, 126};

} // namespace

// ---- MenuItem --------------------------------------------------------------------------------

MenuItem::MenuItem()
{
    setAnchorPoint({0.5f, 0.5f});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

void MenuItem::activate()
{
    if (!m_enabled || !m_callback)
        return;
    // The callback may remove this item (and its menu); both live until the frame ends.
    RefPtr<MenuItem> keep(this);
    // Called through a copy, so a callback that replaces this item's callback doesn't destroy the
    // function it is running in.
    Callback callback = m_callback;
    callback(this);
}

void MenuItem::selected()
{
    m_selected = true;
}

void MenuItem::unselected()
{
    m_selected = false;
}

void MenuItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

// ---- MenuItemLabel ---------------------------------------------------------------------------

MenuItemLabel* MenuItemLabel::create(Label* label, Callback callback)
{
    if (!label)
        return nullptr;
    auto* item = new MenuItemLabel();
    if (!item->init())
    {
        item->release();
        return nullptr;
    }
    item->setCallback(std::move(callback));
    item->setLabel(label);
    item->autorelease();
    return item;
}

MenuItemLabel* MenuItemLabel::create(Label* label)
{
    return create(label, nullptr);
}

void MenuItemLabel::setLabel(Label* label)
{
    if (m_label)
        removeChild(m_label);
    m_label = label;
    if (!label)
        return;
    // With the label's corner on the item's origin, the label fills exactly the content size that
    // fitToLabel() copies from it.
    label->setAnchorPoint({0.f, 0.f});
    label->setPosition(0.f, 0.f);
    addChild(label);
    m_enabledColor = label->getColor();
    fitToLabel();
}

void MenuItemLabel::fitToLabel()
{
    if (m_label)
        setContentSize(m_label->getContentSize());
}

void MenuItemLabel::setString(const std::string& text)
{
    if (!m_label)
        return;
    m_label->setString(text);
    // The label resizes itself when its text changes, so the item has to copy the size again.
    fitToLabel();
}

std::string MenuItemLabel::getString() const
{
    return m_label ? m_label->getString() : std::string();
}

void MenuItemLabel::selected()
{
    // A second call while selected would store the zoomed scale as the original: 1 would grow to
    // 1.2, then 1.44.
    if (!isEnabled() || isSelected())
        return;
    MenuItem::selected();
    m_originalScale = getScale();
    setScale(m_originalScale * kSelectedZoom);
}

void MenuItemLabel::unselected()
{
    // Enabled state isn't tested, since an item disabled while held must still shrink back.
    if (!isSelected())
        return;
    MenuItem::unselected();
    setScale(m_originalScale);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // Disabling twice would otherwise save the grey as the enabled colour.
    if (enabled == isEnabled())
        return;
    if (m_label)
    {
        if (!enabled)
            m_enabledColor = m_label->getColor();
        m_label->setColor(enabled ? m_enabledColor : kDisabledColor);
    }
    MenuItem::setEnabled(enabled);
}

// ---- Menu ------------------------------------------------------------------------------------

Menu* Menu::create()
{
    return createWithArray({});
}

Menu* Menu::createWithItem(MenuItem* item)
{
    return createWithArray(item ? std::vector<MenuItem*>{item} : std::vector<MenuItem*>{});
}

Menu* Menu::createWithArray(const std::vector<MenuItem*>& items)
{
    auto* menu = new Menu();
    if (!menu->init())
    {
        menu->release();
        return nullptr;
    }
    for (MenuItem* item : items)
        if (item)
            menu->addChild(item);
    menu->autorelease();
    return menu;
}

Menu::~Menu() = default;

bool Menu::init()
{
    if (!Layer::init())
        return false;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* touch, Event*)
    {
        if (!m_enabled || !isVisible())
            return false;
        m_selectedItem = itemAt(touch->getLocation());
        if (!m_selectedItem)
            return false;
        m_selectedItem->selected();
        return true;
    };
    listener->onTouchMoved = [this](Touch* touch, Event*)
    {
        // Null when the finger is off the items; the touch goes on, and sliding back onto an item
        // selects it again.
        MenuItem* now = itemAt(touch->getLocation());
        if (now == m_selectedItem)
            return;
        if (m_selectedItem)
            m_selectedItem->unselected();
        m_selectedItem = now;
        if (m_selectedItem)
            m_selectedItem->selected();
    };
    listener->onTouchEnded = [this](Touch* touch, Event*)
    {
        MenuItem* item = m_selectedItem;
        // Cleared before activate(), whose callback may remove the menu and so run onExit(), which
        // then finds nothing to unselect.
        m_selectedItem = nullptr;
        if (!item)
            return;
        item->unselected();
        // Picking again also drops an item that was hidden or disabled during the touch.
        if (itemAt(touch->getLocation()) == item)
            item->activate();
    };
    listener->onTouchCancelled = [this](Touch*, Event*)
    {
        if (m_selectedItem)
            m_selectedItem->unselected();
        m_selectedItem = nullptr;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

void Menu::onExit()
{
    // A menu that leaves the scene during a touch would otherwise keep its item zoomed.
    if (m_selectedItem)
        m_selectedItem->unselected();
    m_selectedItem = nullptr;
    Layer::onExit();
}

MenuItem* Menu::itemAt(Vec2 worldPoint) const
{
    // Topmost first: children are kept in drawing order.
    const auto& children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        // Children that aren't menu items are passed over, so they don't block an item beneath
        // them.
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (item && item->isVisible() && item->isEnabled() && item->hitTest(worldPoint))
            return item;
    }
    return nullptr;
}

void Menu::alignItemsVertically(float padding)
{
    // Starting at -padding cancels the one gap too many that the loop adds: heights 20 and 30 with
    // padding 10 give -10 + 30 + 40 = 60.
    float height = -padding;
    for (Node* child : getChildren())
        height += child->getContentSize().height * child->getScaleY() + padding;
    // The column is centred on y = 0 and filled downwards. In that example y starts at 30, and the
    // items go to 20 and -15, which assumes centre anchors as MenuItem sets them.
    float y = height / 2;
    for (Node* child : getChildren())
    {
        const float h = child->getContentSize().height * child->getScaleY();
        child->setPosition(0.f, y - h / 2);
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontally(float padding)
{
    float width = -padding;
    for (Node* child : getChildren())
        width += child->getContentSize().width * child->getScaleX() + padding;
    // Left edge of a row centred on x = 0: widths 40 and 60 with padding 10 total 110, so x starts
    // at -55 and the items go to -35 and 25.
    float x = -width / 2;
    for (Node* child : getChildren())
    {
        const float w = child->getContentSize().width * child->getScaleX();
        child->setPosition(x + w / 2, 0.f);
        x += w + padding;
    }
}

} // namespace engine
