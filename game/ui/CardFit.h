#pragma once

#include "engine/base/Geometry.h"

// The cards of a quiz (the question card, the half-time card, the result cards) hang below the
// visible top at scale 1.4. Screens wider than 3:2 show less than the design height, so there a card
// shrinks until it fits below the 45-point top margin; 3:2 and 4:3 screens keep 1.4 exactly.
namespace CardFit
{
inline constexpr float kCardScale = 1.4f;
inline constexpr float kCardTopMargin = 45.f;

// 1.4, or less where the visible height below the top margin is smaller than the scaled card; never
// below 0. A card without height keeps 1.4.
[[nodiscard]] float cardScale(engine::Size visibleSize, engine::Size cardSize);
} // namespace CardFit
