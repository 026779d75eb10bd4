#pragma once

#include "engine/base/Geometry.h"
#include "engine/scene/Layer.h"

#include <cstddef>
#include <string>

class GameApplication;

namespace engine
{
class Label;
class Sprite;
} // namespace engine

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

    // The screen changed size under the scene (a resized window, a turned phone, a split screen).
    // This version keeps the scene as laid out and fits it into the new visible area: scaled about
    // the screen's centre until the area it was laid out for fits (never enlarged), the background
    // still covering the whole screen, so nothing is cut off and a quiz in play goes on untouched.
    // A scene that can build itself again at the same state overrides it.
    virtual void screenSizeChanged();

    [[nodiscard]] const char* getTypeName() const override { return "BaseScene"; }

protected:
    BaseScene() = default;

    // Whether the visible area is no longer the one the scene was laid out for.
    [[nodiscard]] bool laidOutForAnotherScreen() const;
    // Takes the screen geometry again, removes every child and runs setupUI() afresh: what the
    // scene shows beyond what setupUI() builds is for the caller to restore.
    void layOutAgain();

    engine::Label* titleLabel = nullptr;        // owned by the node tree
    engine::Sprite* backgroundSprite = nullptr; // owned by the node tree
    engine::Size visibleSize;
    engine::Vec2 visibleOrigin;
    engine::Size winSize;
    GameApplication* app = nullptr; // not owned
};
