/*
 * Fits a card by height alone; widths play no part.
 */
#include "game/ui/CardFit.h"

#include <algorithm>

namespace CardFit
{
float cardScale(engine::Size visibleSize, engine::Size cardSize)
{
    if (cardSize.height <= 0.f)
        return kCardScale;
    // Visible 320, card 250: 275 / 250 = 1.1, under 1.4, so 1.1.
    const float fit = (visibleSize.height - kCardTopMargin) / cardSize.height;
    return std::max(0.f, std::min(kCardScale, fit));
}
} // namespace CardFit
