#include "app/ui/VisibleSlots.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {

namespace {

Rect Widened(const Rect& r) {
    return {r.x - r.width / 2, r.y - r.height / 2, r.width * 2, r.height * 2};
}

bool Empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// The object's rectangle when the object clips what lies below it (a mask, a scroll view or a
// canvas), else none. By type tags, without a cast: every long list asks this each frame for
// each of its ancestors.
const RectTransform* ClippingRect(const SceneObject& object) {
    const RectTransform* rect = nullptr;
    bool clips = false;
    for (const auto& owned : object.components()) {
        const Component* c = owned.get();
        if (!c->IsAlive()) continue;
        const void* t = c->TypeTag();
        if (t == TypeTagOf<RectTransform>())
            rect = static_cast<const RectTransform*>(c);
        else if (t == TypeTagOf<RectMask2D>() || t == TypeTagOf<ScrollRect>() ||
                 t == TypeTagOf<Canvas>())
            clips = true;
    }
    return clips ? rect : nullptr;
}

// Places whose leading edge lies less than `reach` (local units from the content's edge, after
// the padding) along the axis: the count of k >= 0 with k * step < reach.
int PlacesWithin(float reach, float step) {
    if (reach <= 0) return 0;
    if (step <= 0) return 1;
    return static_cast<int>(std::ceil(reach / step - 1e-4f));
}

}  // namespace

std::optional<Rect> VisibleSlots::AreaAround(const SceneObject& object) {
    std::optional<Rect> area;
    for (const SceneObject* o = object.parent(); o; o = o->parent()) {
        const RectTransform* rt = ClippingRect(*o);
        if (!rt) continue;
        const Rect r = Widened(rt->WorldRect());
        area = area ? area->Intersect(r) : r;
        if (Empty(*area)) return std::nullopt;
    }
    return area;
}

int VisibleSlots::Leading(const RectTransform& content, const LayoutGroup& group, Vector2 slotSize,
                          const Rect& area) {
    const RectTransform::WorldFrame frame = content.Frame();
    const Rect c = frame.rect;
    const float sx = frame.scaleX ? frame.scaleX : 1;
    const float sy = frame.scaleY ? frame.scaleY : 1;
    const RectOffset& pad = group.padding;
    // Local distances from the content's top-left corner (y down) to the area's far edges.
    const float toRight = (area.xMax() - c.x) / sx - pad.left;
    const float toBottom = (c.yMax() - area.y) / sy - pad.top;
    if (const auto* grid = dynamic_cast<const GridLayoutGroup*>(&group)) {
        const int columns = grid->Columns(INT_MAX / 2, c.width / sx);
        return PlacesWithin(toBottom, grid->cellSize.y + grid->spacing.y) * columns;
    }
    const auto* line = dynamic_cast<const HorizontalOrVerticalLayoutGroup*>(&group);
    if (!line) return 0;
    if (line->IsVertical()) return PlacesWithin(toBottom, slotSize.y + line->spacing);
    return PlacesWithin(toRight, slotSize.x + line->spacing);
}

}  // namespace kavlo
