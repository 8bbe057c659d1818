#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace kavlo {

class SceneObject;
class RectTransform;

// The layout of one canvas, in two walks over its active objects:
// 1. bottom-up, each rectangle's preferred size (layout element, layout group, text, sprite, or
//    its current size), and content-size fitters take their preferred size at once, so a parent
//    sees its children's fitted sizes;
// 2. top-down, aspect-ratio fitters, layout groups placing their children, page views placing
//    their pages and scroll views keeping their content in range.
class LayoutPass {
  public:
    static void Run(SceneObject& root);
    // A hash of every placement field (anchors, pivot, size delta, position, scale) of the
    // rectangles under `root` that are active: equal before and after a pass when the pass moved
    // nothing, that is when the layout has settled.
    static uint64_t Fingerprint(const SceneObject& root);
    // The size a layout group gives a child: its preferred size on the axes the group controls,
    // its current size on the others.
    static Vector2 ChildSize(const RectTransform& child, bool controlWidth, bool controlHeight);

  private:
    static void BottomUp(SceneObject& object);
    static void TopDown(SceneObject& object);
};

}  // namespace kavlo
