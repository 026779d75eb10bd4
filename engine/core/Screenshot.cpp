/*
 * Renders the Director's running scene through a temporary offscreen renderer and can save the
 * result as a PNG. The Director's renderer is swapped only around drawScene(), and the finished
 * frame is handed to the caller as its owner.
 */
#include "engine/core/Screenshot.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/View.h"
#include "engine/render/SdlRenderer.h"

namespace engine
{

void applyViewProjection(SdlRenderer& renderer, const View& view)
{
    const Rect viewport = view.getViewportRect();
    renderer.setProjection(view.getScaleX(), view.getScaleY(), viewport.origin.x, viewport.origin.y);
}

std::unique_ptr<SdlRenderer> drawScreenshot()
{
    Director& director = *Director::getInstance();
    const View* view = director.getView();
    if (!view)
    {
        log("Screenshot: no view to draw");
        return nullptr;
    }
    const Size frame = view->getFrameSize();
    auto offscreen = SdlRenderer::createOffscreen(int(frame.width), int(frame.height));
    if (!offscreen)
        return nullptr;
    applyViewProjection(*offscreen, *view);
    offscreen->beginFrame(Color4B(0, 0, 0, 255));
    // The pointer given to the Director is borrowed from `offscreen`, so the old one must be back
    // before ownership leaves this function.
    Renderer* previous = director.getRenderer();
    director.setRenderer(offscreen.get());
    director.drawScene();
    director.setRenderer(previous);
    return offscreen;
}

bool writeScreenshotPng(const std::string& path)
{
    const std::unique_ptr<SdlRenderer> frame = drawScreenshot();
    if (!frame)
    {
        log("Screenshot %s: nothing drawn", path.c_str());
        return false;
    }
    return frame->renderToPng(path);
}

} // namespace engine
