#pragma once

#include "engine/base/Ref.h"
#include "engine/scene/Layer.h"

namespace engine
{
class Animation;
class Sprite;
} // namespace engine

// A 20 x 20 spinner that a panel puts over the area it is loading and runs around a network
// request: eight frames of "animation/loading.plist", 0.1 s each, over and over. It shows nothing
// until startAnimating(). The owner positions it by its centre and adds it to a node.
class LoadingIndicator : public engine::Layer
{
public:
    // Autoreleased; null when it cannot be initialised.
    static LoadingIndicator* create();
    bool init() override;
    ~LoadingIndicator() override;

    // Shows the spinner and turns it for ever; each call adds another turning action.
    void startAnimating();
    // Hides the spinner and stops every action on it, whatever number of starts came before.
    void stopAnimating();

    [[nodiscard]] const char* getTypeName() const override { return "LoadingIndicator"; }

protected:
    LoadingIndicator() = default;

private:
    engine::Sprite* spinnerSprite = nullptr;            // owned by the node tree
    engine::RefPtr<engine::Animation> spinnerAnimation; // kept for the indicator's lifetime
};
