#pragma once

#include <optional>

#include "platform/ui/Geometry.h"

namespace kavlo {

class LayoutGroup;
class RectTransform;
class SceneObject;

// Where the places of a layout group's children meet what shows. The area that shows is the
// intersection of the rectangles of every scroll view, mask and canvas around an object, each
// widened on every side by half its own size (the margin in which tiles are ready before they
// scroll in), in world space: the real size of the viewports, whatever the window's width.
class VisibleSlots {
  public:
    // The area that shows around `object` (its ancestors' clips, not its own), margin included;
    // none when nothing of it can show.
    static std::optional<Rect> AreaAround(const SceneObject& object);

    // How many leading places of `group` (laid out on `content`) begin inside `area`: places of
    // `slotSize` one after the other for a row or a column, cells row by row for a grid. Places
    // are counted from the first one whether or not the ones before the area are built.
    static int Leading(const RectTransform& content, const LayoutGroup& group, Vector2 slotSize,
                       const Rect& area);
};

}  // namespace kavlo
