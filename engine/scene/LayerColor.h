#pragma once

#include "engine/scene/Layer.h"

namespace engine
{

// A layer filled with one solid colour at its own (displayed) opacity: overlays behind dialogs,
// backgrounds, the colour of a fade. Drawn as two untextured triangles over its content rectangle.
// Its colour and opacity are the fill alone: what sits on it gets the parent's colour and opacity,
// not the fill's, so a half-dark overlay leaves its dialog box at full strength, and fading the
// overlay fades only the dimming. Fading a parent still fades both.
class LayerColor : public Layer
{
public:
    // Design-resolution sized.
    static LayerColor* create(Color4B color);
    static LayerColor* create(Color4B color, float width, float height);
    static LayerColor* create();

    bool initWithColor(Color4B color, float width, float height);

    void draw(Renderer& renderer, const Mat3& nodeToWorld) override;
    [[nodiscard]] const char* getTypeName() const override { return "LayerColor"; }

protected:
    LayerColor();
};

} // namespace engine
