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
// A marked pass (RunMarked) walks only down to what changes have marked (SceneObject's layout
// marks) and does again only what they name; the rest keeps the sizes and places of the last
// pass. What the pass itself changes is marked anew, for the next pass.
class LayoutPass {
  public:
    // Everything under `root` again; the marks under it are taken.
    static void Run(SceneObject& root);
    // What is marked under `root`.
    static void RunMarked(SceneObject& root);
    // A hash of every placement field (anchors, pivot, size delta, position, scale) of the
    // rectangles under `root` that are active: equal before and after a pass when the pass moved
    // nothing, that is when the layout has settled.
    static uint64_t Fingerprint(const SceneObject& root);
    // The size a layout group gives a child: its preferred size on the axes the group controls,
    // its current size on the others.
    static Vector2 ChildSize(const RectTransform& child, bool controlWidth, bool controlHeight);

  private:
    static void BottomUp(SceneObject& object, bool forced);
    static void TopDown(SceneObject& object, bool forced);
};

}  // namespace kavlo
