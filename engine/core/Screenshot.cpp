#include "engine/core/Screenshot.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/render/SdlRenderer.h"
#include "engine/scene/Scene.h"

namespace engine
{
namespace
{

// The offscreen frame screenshots draw into, kept from one to the next: the pictures uploaded into
// it stay decoded while their textures live, so a run of screenshots decodes each picture once
// instead of once per screenshot. Never destroyed by static destruction (SDL is gone by then):
// releaseScreenshotFrame frees it.
std::unique_ptr<SdlRenderer>& keptFrame()
{
    static auto* frame = new std::unique_ptr<SdlRenderer>();
    return *frame;
}

} // namespace

void applyViewProjection(SdlRenderer& renderer, const View& view)
{
    const Rect viewport = view.getViewportRect();
    renderer.setProjection(view.getScaleX(), view.getScaleY(), viewport.origin.x, viewport.origin.y);
}

void decodePicturesAhead(SdlRenderer& renderer, const std::function<void()>& meanwhile)
{
    Scene* scene = Director::getInstance()->getRunningScene();
    if (!scene)
    {
        if (meanwhile)
            meanwhile();
        return;
    }
    renderer.startGathering();
    scene->visit(renderer, Mat3::identity());
    renderer.decodeGathered(meanwhile);
}

SdlRenderer* drawScreenshot()
{
    Director& director = *Director::getInstance();
    const View* view = director.getView();
    if (!view)
    {
        log("Screenshot: no view to draw");
        return nullptr;
    }
    const Size size = view->getFrameSize();
    const int w = int(size.width), h = int(size.height);
    Renderer* previous = director.getRenderer();
    // A window whose pixels the engine draws is the frame already, with its pictures uploaded.
    auto* frame = dynamic_cast<SdlRenderer*>(previous);
    bool made = false;
    if (!frame || !frame->drawsOwnPixels() || frame->getOutputWidth() != w || frame->getOutputHeight() != h)
    {
        std::unique_ptr<SdlRenderer>& kept = keptFrame();
        if (!kept || kept->getOutputWidth() != w || kept->getOutputHeight() != h)
        {
            kept.reset();
            kept = SdlRenderer::createOffscreen(w, h);
            made = true;
        }
        frame = kept.get();
    }
    if (!frame)
        return nullptr;
    applyViewProjection(*frame, *view);
    const auto begin = [frame] { frame->beginFrame(Color4B(0, 0, 0, 255)); };
    if (made)
    {
        // A new frame's first clear is the first touch of all its memory (a launch's screenshot pays
        // over a millisecond for it): done while the pictures decode. The look-ahead walk needs no
        // cleared frame, and a new one has no clip or redrawn part left over to walk with.
        decodePicturesAhead(*frame, begin);
    }
    else
    {
        begin();
        decodePicturesAhead(*frame);
    }
    director.setRenderer(frame);
    director.drawScene();
    director.setRenderer(previous);
    // The kept frame holds what this screen shows, not every screen shot before it.
    if (frame == keptFrame().get())
        frame->releaseUploadsNotDrawnThisFrame();
    return frame;
}

void releaseScreenshotFrame()
{
    keptFrame().reset();
}

bool writeScreenshotPng(const std::string& path)
{
    const SdlRenderer* frame = drawScreenshot();
    if (!frame)
    {
        log("Screenshot %s: nothing drawn", path.c_str());
        return false;
    }
    return frame->renderToPng(path);
}

} // namespace engine
