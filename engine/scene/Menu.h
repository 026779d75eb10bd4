#pragma once

#include "engine/scene/Layer.h"
#include "engine/scene/Node.h"

#include <functional>
#include <string>
#include <vector>

namespace engine
{

class Label;

// Something a Menu can select and activate.
class MenuItem : public Node
{
public:
    using Callback = std::function<void(Ref* sender)>;

    // Calls the callback with this item as sender (when enabled).
    virtual void activate();
    // The finger is on the item / left it.
    virtual void selected();
    virtual void unselected();
    [[nodiscard]] bool isSelected() const { return m_selected; }

    virtual void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    [[nodiscard]] const char* getTypeName() const override { return "MenuItem"; }

protected:
    MenuItem();

private:
    Callback m_callback;
    bool m_enabled = true;
    bool m_selected = false;
};

// A text item: its label is its only child and sets its size. While held it grows a little, as a
// pressed text button does; a disabled item shows its label grey.
class MenuItemLabel final : public MenuItem
{
public:
    // Null for a null label.
    static MenuItemLabel* create(Label* label, Callback callback);
    static MenuItemLabel* create(Label* label);

    void setLabel(Label* label);
    [[nodiscard]] Label* getLabel() const { return m_label; }
    void setString(const std::string& text);
    [[nodiscard]] std::string getString() const;

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    [[nodiscard]] const char* getTypeName() const override { return "MenuItemLabel"; }
    [[nodiscard]] std::string getDescriptionText() const override { return getString(); }

private:
    MenuItemLabel() = default;
    void fitToLabel();

    Label* m_label = nullptr; // non-owning: a child of this item
    Color3B m_enabledColor;
    float m_originalScale = 1.f;
};

// A layer that routes touches to its items: a touch that begins on an enabled item claims (and
// swallows) it, and the item's callback runs when the touch ends on that same item. A touch that
// begins elsewhere passes on. Items are placed in the menu's coordinates, which start at the
// menu's position (the menu ignores its anchor, like every layer).
class Menu final : public Layer
{
public:
    static Menu* create();
    static Menu* createWithItem(MenuItem* item);
    static Menu* createWithArray(const std::vector<MenuItem*>& items);
    ~Menu() override;

    bool init() override;
    void onExit() override;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    [[nodiscard]] bool isEnabled() const { return m_enabled; }

    // Stacks the items centred on the menu's origin, `padding` points apart.
    void alignItemsVertically(float padding = 5.f);
    void alignItemsHorizontally(float padding = 5.f);

    [[nodiscard]] const char* getTypeName() const override { return "Menu"; }

private:
    Menu() = default;
    [[nodiscard]] MenuItem* itemAt(Vec2 worldPoint) const;

    MenuItem* m_selectedItem = nullptr; // non-owning: a child
    bool m_enabled = true;
};

} // namespace engine
