/*
 * Turns corners 0 and 2 of each rectangle into a position and a signed extent, then compares the
 * two as ranges on x and on y.
 */
#include "app/util/RectTransformExtensions.h"

#include <array>

#include "platform/ui/RectTransform.h"

namespace kavlo {

bool RectTransformExtensions::WorldSpaceOverlaps(const RectTransform& overlaping,
                                                 const RectTransform& overlaped) {
    // One four-corner buffer, reused for the second rectangle.
    std::array<Vector3, 4> corners;
    overlaping.GetWorldCorners(corners);
    const float ax = corners[0].x, ay = corners[0].y;
    const float aw = corners[2].x - corners[0].x, ah = corners[2].y - corners[0].y;
    overlaped.GetWorldCorners(corners);
    const float bx = corners[0].x, by = corners[0].y;
    const float bw = corners[2].x - corners[0].x, bh = corners[2].y - corners[0].y;
    const float axMax = ax + aw, ayMax = ay + ah, bxMax = bx + bw, byMax = by + bh;
    // Both axes must overlap: x ranges 0 to 10 and 10 to 20 fail, because 10 > 10 is false.
    return ayMax > by && axMax > bx && ax < bxMax && ay < byMax;
}

}  // namespace kavlo
