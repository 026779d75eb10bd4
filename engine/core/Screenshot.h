#pragma once

#include <memory>
#include <string>

namespace engine
{

class SdlRenderer;
class View;

// Maps design points to `renderer`'s pixels the way `view` fits the design to its frame: its scale,
// and the viewport's offset on the axis the fill-and-crop policy cuts.
void applyViewProjection(SdlRenderer& renderer, const View& view);

// Draws the running scene as the screen shows it (at the Director's View frame size, with its
// projection, over black) into a new offscreen software renderer. The Director's own renderer is
// put back afterwards. Null (logged) when there is no View or the frame cannot be made.
[[nodiscard]] std::unique_ptr<SdlRenderer> drawScreenshot();

// drawScreenshot, then the frame written to `path` as a PNG.
// The Director's own renderer is put back afterwards. False (logged) when there is no View, or the
// frame or the file cannot be made.
[[nodiscard]] bool writeScreenshotPng(const std::string& path);

} // namespace engine
