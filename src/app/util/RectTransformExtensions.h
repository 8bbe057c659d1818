#pragma once

namespace kavlo {

class RectTransform;

class RectTransformExtensions {
  public:
    // Whether two UI rectangles overlap in world space. Only corners 0 and 2 are read and z is
    // ignored; the four conditions are strict, so rectangles that only touch along an edge or at
    // a corner do not overlap. Mirrored rectangles keep their negative extent.
    static bool WorldSpaceOverlaps(const RectTransform& overlaping, const RectTransform& overlaped);
};

}  // namespace kavlo
