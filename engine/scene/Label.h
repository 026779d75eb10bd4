#pragma once

#include "engine/base/Ref.h"
#include "engine/render/TextLayout.h"
#include "engine/scene/Node.h"

#include <string>

namespace engine
{

class Texture;

// A font and its size for a TTF label. Distance fields and outlines are not supported; the fields
// exist so the game's configurations read as written.
struct TTFConfig
{
    std::string fontFilePath; // an asset name ("fonts/arial.ttf") or a full path
    float fontSize = 12.f;    // design points
    bool distanceFieldEnabled = false;
    int outlineSize = 0;
};

// Text set in a TrueType/OpenType font. All sizes are design points: the layout (line breaks,
// alignment, shrinking, the content size) is measured with SDL_ttf the same way on every host (see
// layoutText), and the glyphs are rasterised at the pixel density of the renderer that draws them,
// then scaled back to points, so text is crisp at any window size. The rasterised text is kept
// until the text, the style or the density changes.
//
// Box: `setDimensions` fixes width and/or height (0 leaves an axis to the text); `setWidth` and
// `setMaxLineWidth` give the width lines wrap at; the content size is the box (see layoutText).
// `setContentSize` sets the dimensions, so a label sized like the widget it sits on keeps that
// box. Anchored at its centre; the text colour is white unless set, and the node colour and
// opacity modulate it. A font that cannot be found leaves a label that measures and draws nothing,
// with one log line.
class Label : public Node
{
public:
    using Overflow = LabelOverflow;

    static Label* create();
    static Label* createWithTTF(const std::string& text,
                                const std::string& fontFile,
                                float fontSize,
                                Size dimensions = Size{},
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& config,
                                const std::string& text,
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                float maxLineWidth = 0.f);
    ~Label() override;

    bool init() override;

    virtual void setString(const std::string& text);
    [[nodiscard]] const std::string& getString() const { return m_request.text; }

    void setTTFConfig(const TTFConfig& config);
    [[nodiscard]] const TTFConfig& getTTFConfig() const { return m_config; }
    void setFontFile(const std::string& fontFile);
    void setFontSize(float fontSize);
    [[nodiscard]] float getFontSize() const { return m_config.fontSize; }
    // The size the text is set at after shrinking.
    [[nodiscard]] float getRenderingFontSize() const { return m_layout.fontSize; }

    void setHorizontalAlignment(TextHAlignment alignment);
    void setVerticalAlignment(TextVAlignment alignment);
    void setAlignment(TextHAlignment h) { setHorizontalAlignment(h); }
    void setAlignment(TextHAlignment h, TextVAlignment v);
    [[nodiscard]] TextHAlignment getHorizontalAlignment() const { return m_request.hAlignment; }
    [[nodiscard]] TextVAlignment getVerticalAlignment() const { return m_request.vAlignment; }

    void setDimensions(float width, float height);
    [[nodiscard]] Size getDimensions() const { return m_request.dimensions; }
    void setWidth(float width) { setDimensions(width, m_request.dimensions.height); }
    void setHeight(float height) { setDimensions(m_request.dimensions.width, height); }
    void setMaxLineWidth(float width);
    [[nodiscard]] float getMaxLineWidth() const { return m_request.maxLineWidth; }
    void enableWrap(bool wrap);
    [[nodiscard]] bool isWrapEnabled() const { return m_request.wrap; }
    void setOverflow(Overflow overflow);
    [[nodiscard]] Overflow getOverflow() const { return m_request.overflow; }
    // One line, cut with an ellipsis when too wide, for text from outside the game such as a
    // player's name (TextLayoutRequest::singleLine). Needs a width to cut at.
    void setSingleLine(bool singleLine);
    [[nodiscard]] bool isSingleLine() const { return m_request.singleLine; }
    // Sets the dimensions (see the class comment).
    void setContentSize(Size size) override;

    void setTextColor(Color4B color);
    [[nodiscard]] Color4B getTextColor() const { return m_textColor; }

    // A copy of the text drawn behind it, `offset` points away, softened by `blurRadius` (a few
    // faint copies around it; large radii are capped at kMaxShadowBlur points).
    void
    enableShadow(Color4B color = Color4B(0, 0, 0, 128), Size offset = Size{2.f, -2.f}, int blurRadius = 0);
    void disableEffect();
    [[nodiscard]] bool isShadowEnabled() const { return m_shadowEnabled; }
    static constexpr float kMaxShadowBlur = 1.f;

    [[nodiscard]] const TextLayout& getLayout() const { return m_layout; }
    [[nodiscard]] int getStringNumLines() const { return int(m_layout.lines.size()); }
    [[nodiscard]] float getLineHeight() const { return m_layout.lineHeight; }

    void draw(Renderer& renderer, const Mat3& nodeToWorld) override;
    [[nodiscard]] const char* getTypeName() const override { return "Label"; }
    [[nodiscard]] std::string getDescriptionText() const override { return m_request.text; }

    // How many times this label has rasterised its text (tests check the cache).
    [[nodiscard]] int getRasterCount() const { return m_rasterCount; }
    // The pixels per point the text was last rasterised at.
    [[nodiscard]] float getRasterDensity() const { return m_textureDensity; }

protected:
    Label();

private:
    void relayout();
    void rasterise(float density);

    TTFConfig m_config;
    TextLayoutRequest m_request;
    TextLayout m_layout;
    Color4B m_textColor{255, 255, 255, 255};
    bool m_shadowEnabled = false;
    Color4B m_shadowColor{0, 0, 0, 128};
    Size m_shadowOffset;
    float m_shadowBlur = 0.f;

    RefPtr<Texture> m_texture;
    Rect m_textureRect; // where the texture lies in content space
    float m_textureDensity = 0.f;
    float m_frameDensity = 0.f;    // the density drawn at in frame m_densityFrame
    float m_previousDensity = 0.f; // the density drawn at in the frame before
    unsigned m_densityFrame = 0;
    bool m_textureDirty = true;
    int m_rasterCount = 0;
};

} // namespace engine
