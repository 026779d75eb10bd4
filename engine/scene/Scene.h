#pragma once

#include "engine/scene/Node.h"

namespace engine
{

// The root of a screen: sized to the design resolution (the Director's window size), anchor
// ignored, so its children are placed in design points.
class Scene : public Node
{
public:
    static Scene* create();

    bool init() override;

    [[nodiscard]] const char* getTypeName() const override { return "Scene"; }

protected:
    Scene();
};

} // namespace engine
