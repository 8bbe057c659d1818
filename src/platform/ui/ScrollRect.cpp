/*
 * Scrolls by writing the content's anchoredPosition and then correcting it against world
 * rectangles. A wheel step becomes a ScrollBy, which moves, clamps, wakes sleepers near the new
 * view and last tells the listeners. Without content nothing moves; the normalized position is the
 * same placement expressed as fractions of the overflow.
 */
#include "platform/ui/ScrollRect.h"

#include "platform/scene/SceneObject.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {

RectTransform* ScrollRect::ViewportRect() const {
    if (viewport) return viewport.get();
    return object().GetComponent<RectTransform>();
}

void ScrollRect::ScrollBy(Vector2 delta) {
    if (!content) return;
    // A world scale of 0 counts as 1, which keeps the divisions below defined.
    const float sx = content->WorldScaleX() ? content->WorldScaleX() : 1;
    const float sy = content->WorldScaleY() ? content->WorldScaleY() : 1;
    const Vector2 before = content->anchoredPosition;
    content->anchoredPosition = {before.x + (horizontal ? delta.x / sx : 0),
                                 before.y + (vertical ? delta.y / sy : 0)};
    Clamp();
    // Compared after clamping, so pushing against an end of the range neither wakes sleepers nor
    // fires the event.
    if (content->anchoredPosition == before) return;
    // What comes near the view wakes now, for the coming frame's Update.
    wakers_.ViewChanged(*this, false);
    onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::Wheel(float steps) {
    // Turning the wheel up shows what is above (or to the left): content moves down (right).
    if (vertical)
        ScrollBy({0, -steps * scrollSensitivity});
    else if (horizontal)
        ScrollBy({steps * scrollSensitivity, 0});
}

// Corrects both axes, whichever switches are on. With a viewport from y 0 to 100 and content from
// 20 to 320, the gap below gives dy = -20; content no larger than the view is aligned left and top
// instead.
void ScrollRect::Clamp() {
    auto* view = ViewportRect();
    if (!content || !view) return;
    const Rect v = view->WorldRect();
    const Rect c = content->WorldRect();
    const float sx = content->WorldScaleX() ? content->WorldScaleX() : 1;
    const float sy = content->WorldScaleY() ? content->WorldScaleY() : 1;
    float dx = 0, dy = 0;
    if (c.width <= v.width)
        dx = v.x - c.x;
    else if (c.x > v.x)
        dx = v.x - c.x;
    else if (c.xMax() < v.xMax())
        dx = v.xMax() - c.xMax();
    if (c.height <= v.height)
        dy = v.yMax() - c.yMax();
    else if (c.yMax() < v.yMax())
        dy = v.yMax() - c.yMax();
    else if (c.y > v.y)
        dy = v.y - c.y;
    const Vector2 at = content->anchoredPosition;
    content->anchoredPosition = {at.x + dx / sx, at.y + dy / sy};
}

Vector2 ScrollRect::normalizedPosition() const {
    auto* view = ViewportRect();
    if (!content || !view) return {0, 1};
    const Rect v = view->WorldRect();
    const Rect c = content->WorldRect();
    const float nx = c.width > v.width ? (v.x - c.x) / (c.width - v.width) : 0;
    // A viewport from 0 to 100 and content 300 high with its top at 200 give 1 - 100 / 200 = 0.5.
    // Content that fits counts as being at the top, which also avoids dividing by zero.
    const float ny = c.height > v.height ? 1 - (c.yMax() - v.yMax()) / (c.height - v.height) : 1;
    return {nx, ny};
}

// Inverts normalizedPosition() on the axes where the content overflows, regardless of the
// switches. Clamp() brings values outside 0 to 1 back into range, and onValueChanged is not fired.
void ScrollRect::SetNormalizedPosition(Vector2 position) {
    auto* view = ViewportRect();
    if (!content || !view) return;
    const Rect v = view->WorldRect();
    const Rect c = content->WorldRect();
    const float sx = content->WorldScaleX() ? content->WorldScaleX() : 1;
    const float sy = content->WorldScaleY() ? content->WorldScaleY() : 1;
    Vector2 at = content->anchoredPosition;
    if (c.width > v.width) {
        const float targetX = v.x - position.x * (c.width - v.width);
        at.x += (targetX - c.x) / sx;
    }
    if (c.height > v.height) {
        const float targetTop = v.yMax() + (1 - position.y) * (c.height - v.height);
        at.y += (targetTop - c.yMax()) / sy;
    }
    content->anchoredPosition = at;
    Clamp();
    wakers_.ViewChanged(*this, false);
}

}  // namespace kavlo
