#include "game/ui/LoadingIndicator.h"

#include "engine/actions/ActionInterval.h"
#include "engine/actions/Animate.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrameCache.h"

#include <cstdio>
#include <vector>

namespace
{
constexpr float kSide = 20.f;
constexpr int kFrameCount = 8;
constexpr float kSecondsPerFrame = 0.1f;
} // namespace

LoadingIndicator* LoadingIndicator::create()
{
    auto* indicator = new LoadingIndicator();
    if (indicator->init())
    {
        indicator->autorelease();
        return indicator;
    }
    delete indicator;
    return nullptr;
}

LoadingIndicator::~LoadingIndicator() = default;

bool LoadingIndicator::init()
{
    // Not the layer's own initialisation: that would size the indicator to the whole screen.
    if (!Node::init())
        return false;
    setContentSize({kSide, kSide});
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint({0.5f, 0.5f});
    setColor({255, 0, 0});
    // The red is a property only; the spinner keeps the colours of its art.
    setCascadeColorEnabled(false);

    // Keeps the sheet's picture loaded while the indicator lives. A missing picture leaves a
    // spinner without frames, which shows nothing.
    if (auto* sheet = engine::SpriteBatchNode::create("animation/loading.png", 29))
        addChild(sheet);

    auto* cache = engine::SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFile("animation/loading.plist");
    std::vector<engine::SpriteFrame*> frames;
    for (int i = 1; i <= kFrameCount; ++i)
    {
        char name[100];
        std::snprintf(name, sizeof name, "loading_%d.gif", i);
        if (auto* frame = cache->getSpriteFrameByName(name))
            frames.push_back(frame);
    }
    spinnerAnimation = engine::RefPtr<engine::Animation>(
        engine::Animation::createWithSpriteFrames(frames, kSecondsPerFrame, 1));

    spinnerSprite =
        frames.empty() ? engine::Sprite::create() : engine::Sprite::createWithSpriteFrame(frames[0]);
    spinnerSprite->setAnchorPoint({0.5f, 0.5f});
    spinnerSprite->setPosition(kSide / 2, kSide / 2);
    spinnerSprite->setVisible(false);
    addChild(spinnerSprite);
    return true;
}

void LoadingIndicator::startAnimating()
{
    spinnerSprite->setVisible(true);
    if (auto* animate = engine::Animate::create(spinnerAnimation.get()))
    {
        // The spinner changes only at its frames: the host need not draw it in between.
        auto* spinning = engine::RepeatForever::create(animate);
        spinning->setStepInterval(kSecondsPerFrame);
        spinnerSprite->runAction(spinning);
    }
}

void LoadingIndicator::stopAnimating()
{
    spinnerSprite->setVisible(false);
    spinnerSprite->stopAllActions();
}
