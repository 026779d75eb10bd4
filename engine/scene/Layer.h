#pragma once

#include "engine/scene/Node.h"

namespace engine
{

// A full-screen container: sized to the design resolution, anchor ignored for its position, opacity
// and colour cascade to its children (fading a layer fades what is on it).
class Layer : public Node
{
public:
    static Layer* create();

    bool init() override;

    [[nodiscard]] const char* getTypeName() const override { return "Layer"; }

protected:
    Layer();
};

} // namespace engine
