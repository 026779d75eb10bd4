#pragma once

#include "engine/ui/Widget.h"

#include <string>

namespace engine
{
class Label;
class SpriteFrame;
} // namespace engine

namespace engine::ui
{

// A push button: a normal, a pressed and a disabled picture (any may be absent: a missing pressed
// picture shows the normal one, a missing disabled picture shows the normal one greyed), and an
// optional title, a label centred on it. Touch is enabled from creation. Its content size is the
// normal picture's unless `ignoreContentAdaptWithSize(false)` and `setContentSize` fix it.
class Button : public Widget
{
public:
    static Button* create();
    static Button* create(const std::string& normalImage,
                          const std::string& selectedImage = "",
                          const std::string& disableImage = "",
                          TextureResType texType = TextureResType::LOCAL);
    ~Button() override;
    bool init() override;

    void loadTextures(const std::string& normal,
                      const std::string& selected,
                      const std::string& disabled = "",
                      TextureResType texType = TextureResType::LOCAL);
    // An empty name removes that picture.
    void loadTextureNormal(const std::string& normal, TextureResType texType = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& selected, TextureResType texType = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& disabled, TextureResType texType = TextureResType::LOCAL);

    void setTitleText(const std::string& text);
    [[nodiscard]] std::string getTitleText() const;
    void setTitleColor(Color3B color);
    [[nodiscard]] Color3B getTitleColor() const;
    void setTitleFontSize(float size);
    [[nodiscard]] float getTitleFontSize() const { return m_titleFontSize; }
    void setTitleFontName(const std::string& fontName);
    [[nodiscard]] const std::string& getTitleFontName() const { return m_titleFontName; }
    // The title label (created with the first title setting), or null.
    [[nodiscard]] Label* getTitleRenderer() const { return m_title; }
    [[nodiscard]] Label* getTitleLabel() const { return m_title; }

    // Grows by `getZoomScale()` while pressed (off by default).
    void setPressedActionEnabled(bool enabled) { m_pressedActionEnabled = enabled; }
    void setZoomScale(float scale) { m_zoomScale = scale; }
    [[nodiscard]] float getZoomScale() const { return m_zoomScale; }

    // The asset name of the picture the button shows now ("" for none).
    [[nodiscard]] std::string getCurrentPictureName() const;

    void draw(Renderer& renderer, const Mat3& nodeToWorld) override;
    [[nodiscard]] const char* getTypeName() const override { return "Button"; }
    [[nodiscard]] std::string getDescriptionText() const override { return getTitleText(); }
    [[nodiscard]] std::string getPictureName() const override { return getCurrentPictureName(); }

protected:
    Button();
    void onSizeChanged() override;

private:
    struct Picture
    {
        RefPtr<SpriteFrame> frame;
        std::string name;
    };
    static Picture loadPicture(const std::string& name, TextureResType texType);
    [[nodiscard]] const Picture* currentPicture() const;
    Label* ensureTitle();
    void updateNaturalSize();

    Picture m_normal;
    Picture m_pressed;
    Picture m_disabled;
    Label* m_title = nullptr; // non-owning: a child
    std::string m_titleFontName;
    float m_titleFontSize = 14.f;
    bool m_pressedActionEnabled = false;
    float m_zoomScale = 0.1f;
};

} // namespace engine::ui
