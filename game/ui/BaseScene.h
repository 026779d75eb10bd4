#pragma once

#include "engine/base/Geometry.h"
#include "engine/scene/Layer.h"

#include <cstddef>
#include <string>

class GameApplication;

namespace engine
{
class Label;
}

// The base of the game's full-screen scenes (main menu, stage list, question scene): it takes the
// screen geometry once, draws the shared stadium background to cover the visible area and holds a
// hidden title at the top centre that subclasses fill and show.
//
// Subclasses build their widgets in an override of setupUI(), which calls this version first; it
// runs from init(), so the most derived override is the one that runs.
class BaseScene : public engine::Layer
{
public:
    bool init() override;

    // Builds the background and the hidden title label.
    virtual void setupUI();

    void setSceneTitle(const std::string& title);
    void setSceneTitleVisible(bool visible);
    [[nodiscard]] engine::Vec2 getSceneTitlePosition() const;

    // Decimal text, "-" in front of negatives.
    [[nodiscard]] static std::string toStr(int value);
    // toStr's text right-aligned in `width` characters filled with '0' (in front of a minus sign);
    // a longer number is returned in full. Scores use 8, leaderboard rows 7.
    [[nodiscard]] static std::string zeroPadNumber(int value, std::size_t width = 8);

    // The scale that makes a picture of `pictureSize` cover `visible`: the larger of the two ratios.
    [[nodiscard]] static float coverScale(engine::Size visible, engine::Size pictureSize);

    [[nodiscard]] const char* getTypeName() const override { return "BaseScene"; }

protected:
    BaseScene() = default;

    engine::Label* titleLabel = nullptr; // owned by the node tree
    engine::Size visibleSize;
    engine::Vec2 visibleOrigin;
    engine::Size winSize;
    GameApplication* app = nullptr; // not owned
};
