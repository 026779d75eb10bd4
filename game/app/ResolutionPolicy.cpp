/*
 * Scans the table from the smallest bound upwards. A height of 640 skips the 320 row and yields
 * 1024 / 480, about 2.13, with "md" before "hd".
 */
#include "game/app/ResolutionPolicy.h"

namespace resolution
{
ResourceChoice chooseResources(int frameHeight)
{
    for (const ScaleRow& row : kScaleRows)
    {
        if (frameHeight > row.maxFrameHeight)
            continue;
        ResourceChoice choice;
        choice.contentScaleFactor = contentScaleFor(row.resource);
        for (const char* path : row.searchPaths)
            if (path)
                choice.searchPaths.emplace_back(path);
        return choice;
    }
    return {}; // unreachable: the last row holds every height
}
} // namespace resolution
