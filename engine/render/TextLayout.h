#pragma once

#include "engine/base/Geometry.h"

#include <string>
#include <vector>

namespace engine
{

enum class TextHAlignment
{
    LEFT,
    CENTER,
    RIGHT
};

enum class TextVAlignment
{
    TOP,
    CENTER,
    BOTTOM
};

// What a label does with text that does not fit its box.
enum class LabelOverflow
{
    NONE,          // the text runs past the box
    SHRINK,        // the font size goes down until the text fits (never up)
    RESIZE_HEIGHT, // the box grows (or shrinks) in height to the wrapped text
};

struct TextLayoutRequest
{
    std::string text;
    std::string fontPath;  // resolved full path
    float fontSize = 12.f; // design points
    // A fixed box; 0 on an axis leaves that axis to the text.
    Size dimensions;
    // Width at which lines wrap when `dimensions.width` is 0; 0 = no limit.
    float maxLineWidth = 0.f;
    bool wrap = true;
    TextHAlignment hAlignment = TextHAlignment::LEFT;
    TextVAlignment vAlignment = TextVAlignment::TOP;
    LabelOverflow overflow = LabelOverflow::NONE;
    // One line whatever the text, for a text from outside the game (a player's name): the text is
    // cleaned by singleLineText (line breaks and control characters become spaces, piled-up marks
    // are capped, the length is capped), and when the line is wider than the width it is cut after
    // the last character that leaves room for an ellipsis. SHRINK shrinks first, down to
    // kEllipsisShrinkFloor of the size, so a long name stays readable instead of shrinking to dots.
    bool singleLine = false;
};

inline constexpr float kEllipsisShrinkFloor = 0.6f;

struct TextLine
{
    std::string text;
    // Left edge and top edge of the line inside the box, in design points (y grows downwards from
    // the box's top edge), and its measured width.
    float x = 0.f;
    float top = 0.f;
    float width = 0.f;
};

struct TextLayout
{
    std::vector<TextLine> lines;
    Size size;              // the label's content size
    float fontSize = 0.f;   // after shrinking
    float lineHeight = 0.f; // baseline to baseline
    bool fontLoaded = false;
};

// Lays out `request` in design points. Every line is shaped as it will be drawn (shapeLine: fallback
// faces for characters the font lacks, right-to-left runs, joining), so widths count what is drawn. Text is
// measured with SDL_ttf at a fixed multiple of the design size, never at the screen's density, so every host
// (window of any size, headless) gets the same layout.
//
// Lines break at '\n'. With a width (the box's, else maxLineWidth) and `wrap`, lines also break at
// spaces; a word wider than the line is cut between characters (never inside a cluster), except under SHRINK,
// which shrinks the font until the widest word fits. Without `wrap` a line is cut only at '\n'. SHRINK also
// shrinks until the lines fit the box's height, when it has one. The box is the given dimensions,
// the line width when there is one, else the widest line; its height is the lines' height unless
// fixed (RESIZE_HEIGHT always takes the lines' height). A missing font gives an empty layout of
// the fixed dimensions with `fontLoaded` false.
[[nodiscard]] TextLayout layoutText(const TextLayoutRequest& request);

// Design points are measured with the font opened at this many pixels per point.
inline constexpr int kTextMeasureScale = 4;

} // namespace engine
