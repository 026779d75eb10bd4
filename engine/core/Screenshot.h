#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine
{

class SdlRenderer;
class View;

// Maps design points to `renderer`'s pixels the way `view` fits the design to its frame: its scale,
// and the viewport's offset on the axis the fill-and-crop policy cuts.
void applyViewProjection(SdlRenderer& renderer, const View& view);

// Decodes every picture the running scene's next draw into `renderer` would decode, all at once on
// several threads (SdlRenderer::decodeGathered), so that a frame showing many new pictures, such as
// the first, does not decode them one after another. Call it after beginFrame, before the draw; or,
// on a frame that has drawn nothing yet, before it, passing its beginFrame as `meanwhile` (run while
// the pictures decode, see SdlRenderer::decodeGathered).
void decodePicturesAhead(SdlRenderer& renderer, const std::function<void()>& meanwhile = nullptr);

// Draws the running scene as the screen shows it (at the Director's View frame size, with its
// projection, over black) and returns the frame it is in: the Director's own renderer when that is
// a window whose pixels the engine draws, else an offscreen software renderer kept from one
// screenshot to the next (its pictures stay uploaded). The frame is not the caller's: it stays valid
// until the next screenshot or releaseScreenshotFrame(). The Director's own renderer is put back
// afterwards. Null (logged) when there is no View or the frame cannot be made.
[[nodiscard]] SdlRenderer* drawScreenshot();

// Frees the kept offscreen frame and every upload in it; for the host's teardown, before SDL goes.
void releaseScreenshotFrame();

// drawScreenshot, then the frame written to `path` as a PNG.
// The Director's own renderer is put back afterwards. False (logged) when there is no View, or the
// frame or the file cannot be made.
[[nodiscard]] bool writeScreenshotPng(const std::string& path);

} // namespace engine
