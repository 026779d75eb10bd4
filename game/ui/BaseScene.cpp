/*
 * Lays out a scene from screen geometry that init() reads from the director and keeps in
 * visibleSize, visibleOrigin and winSize. A changed screen can be met in two ways:
 * screenSizeChanged() only rescales the existing layer and leaves the stored geometry alone, while
 * layOutAgain() stores the new geometry and rebuilds the children. The title methods use
 * titleLabel directly, so setupUI() must have run before them.
 */
#include "game/ui/BaseScene.h"

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "game/app/GameApplication.h"
#include "game/store/Patch.h"

#include <algorithm>

bool BaseScene::init()
{
    if (!Layer::init())
        return false;
    app = GameApplication::shared();
    auto* director = engine::Director::getInstance();
    visibleSize = director->getVisibleSize();
    visibleOrigin = director->getVisibleOrigin();
    winSize = director->getWinSize();
    // Comes last because setupUI() and its overrides place their widgets from the geometry stored
    // above.
    setupUI();
    return true;
}

float BaseScene::coverScale(engine::Size visible, engine::Size pictureSize)
{
    if (pictureSize.width <= 0.f || pictureSize.height <= 0.f)
        return 1.f; // a missing picture has nothing to scale
    const float rw = visible.width / pictureSize.width;
    const float rh = visible.height / pictureSize.height;
    // For a 480 x 320 area and a 400 x 300 picture the ratios are 1.2 and about 1.07; 1.2 gives
    // 480 x 360, which overhangs by 20 at top and bottom instead of leaving a gap.
    return rw < rh ? rh : rw;
}

void BaseScene::setupUI()
{
    auto* background = engine::Sprite::create("shared/background.png");
    backgroundSprite = background;
    background->setPosition(visibleOrigin.x + visibleSize.width / 2,
                            visibleOrigin.y + visibleSize.height / 2);
    background->setScale(coverScale(visibleSize, background->getContentSize()));

    titleLabel = engine::Label::createWithTTF("", "fonts/Brandon_blk.otf", 12);
    titleLabel->setHorizontalAlignment(engine::TextHAlignment::CENTER);
    titleLabel->setTextColor(engine::Color4B(255, 255, 255, 255));
    titleLabel->setPosition(visibleSize.width / 2 + visibleOrigin.x,
                            visibleSize.height + visibleOrigin.y - 20);
    addChild(titleLabel, 100);
    titleLabel->setVisible(false);

    addChild(background, -2);
}

bool BaseScene::laidOutForAnotherScreen() const
{
    const auto* director = engine::Director::getInstance();
    const engine::Size now = director->getVisibleSize();
    const engine::Vec2 origin = director->getVisibleOrigin();
    return now.width != visibleSize.width || now.height != visibleSize.height ||
           origin.x != visibleOrigin.x || origin.y != visibleOrigin.y;
}

void BaseScene::layOutAgain()
{
    auto* director = engine::Director::getInstance();
    visibleSize = director->getVisibleSize();
    visibleOrigin = director->getVisibleOrigin();
    winSize = director->getWinSize();
    // screenSizeChanged() may have left a scale below 1, which would shrink the new layout as
    // well.
    setScale(1.f);
    removeAllChildren();
    // The tree owned both nodes, so these pointers must not outlive the removal; setupUI() sets
    // them again. An override has to renew its own child pointers in the same way.
    backgroundSprite = nullptr;
    titleLabel = nullptr;
    setupUI();
}

void BaseScene::screenSizeChanged()
{
    // The visible area stays centred on the design's centre, which is also the layer's anchor, so
    // one scale about it brings the area laid out for inside the new one.
    const engine::Size now = engine::Director::getInstance()->getVisibleSize();
    if (visibleSize.width <= 0.f || visibleSize.height <= 0.f)
        return;
    // Measured against the size of the layout, not the last screen, so repeated changes do not add
    // up. Laid out for 480 x 320, a 360 x 320 screen gives 0.75 and a 600 x 400 one stays at 1.
    const float fit = std::min(1.f, std::min(now.width / visibleSize.width, now.height / visibleSize.height));
    setScale(fit);
    // The sprite inherits the layer's scale, so dividing by it cancels it: a cover scale of 1 with
    // a fit of 0.75 is set as 1.33 and shows as 1.
    if (backgroundSprite)
        backgroundSprite->setScale(coverScale(now, backgroundSprite->getContentSize()) / fit);
}

void BaseScene::setSceneTitle(const std::string& title)
{
    titleLabel->setString(title);
}
void BaseScene::setSceneTitleVisible(bool visible)
{
    titleLabel->setVisible(visible);
}
engine::Vec2 BaseScene::getSceneTitlePosition() const
{
    return titleLabel->getPosition();
}

std::string BaseScene::toStr(int value)
{
    return patch::to_string(value);
}

std::string BaseScene::zeroPadNumber(int value, std::size_t width)
{
    // Padding toStr's text keeps the digits in the classic locale's form whatever global locale
    // the host installed.
    std::string text = toStr(value);
    // The test also keeps the unsigned subtraction from wrapping when the text is longer than the
    // width. With width 4, 42 becomes "0042" and -5 becomes "00-5".
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}
