/*
 * Works out where a UI rectangle lies in the world from its anchors, pivot, sizes and scale, and
 * sets those fields for common placements. Frame() climbs the parents and caches each result;
 * writing a different value to a tracked field reaches TrackedChanged, which drops the cached
 * frames and marks the layout. The placement helpers only assign tracked fields, so they need no
 * invalidation of their own.
 */
#include "platform/ui/RectTransform.h"

#include "platform/scene/SceneObject.h"

namespace kavlo {

// Looks one level up only: a parent object without a RectTransform gives null, and this rectangle
// is then placed like a root.
RectTransform* RectTransform::parentRect() const {
    SceneObject* p = object().parent();
    return p ? p->GetComponent<RectTransform>() : nullptr;
}

namespace {

// Descends only through children that stretch on at least one axis; a point-anchored child keeps
// its size, so its subtree is not visited.
void SizeChanged(SceneObject& object) {
    object.LayoutChanged(LayoutChange::Content);
    object.ForEachLiveChild([](SceneObject& child) {
        if (auto* rt = child.GetComponent<RectTransform>(); rt && rt->Stretches())
            SizeChanged(child);
    });
}

}  // namespace

namespace {
uint64_t changesAlong[2] = {0, 0};
}  // namespace

uint64_t RectTransform::ChangesAlong(int axis) { return changesAlong[axis != 0]; }

// Counts before the attached and alive checks of the other overload, so writes to an unattached
// rectangle count too.
void RectTransform::TrackedChanged(LayoutChange change, Vector2 from, Vector2 to) {
    if (from.x != to.x) ++changesAlong[0];
    if (from.y != to.y) ++changesAlong[1];
    TrackedChanged(change);
}

void RectTransform::TrackedChanged(LayoutChange change) {
    if (!attached() || !IsAlive()) return;
    object().DropCachedFrames();
    if (change == LayoutChange::Geometry)
        SizeChanged(object());
    else
        object().LayoutChanged(change);
}

RectTransform::WorldFrame RectTransform::Frame() const {
    SceneObject& self = object();
    if (self.frameCached()) return frame_;
    WorldFrame parent;  // a root: an empty rectangle at the origin, scale 1
    parent.rect = {0, 0, 0, 0};
    if (auto* p = parentRect()) parent = p->Frame();
    const Rect& pr = parent.rect;
    const float ax0 = pr.x + pr.width * anchorMin.x;
    const float ax1 = pr.x + pr.width * anchorMax.x;
    const float ay0 = pr.y + pr.height * anchorMin.y;
    const float ay1 = pr.y + pr.height * anchorMax.y;
    // The anchors' span is already in world units; only the size delta needs the parent's scale.
    // With a parent 400 wide at x 0 and scale 2, centred anchors and pivot, size delta 100 and
    // local scale 1, w is 200 and the left edge lands at 100.
    const float w = ((ax1 - ax0) + sizeDelta.x * parent.scaleX) * localScale.x;
    const float h = ((ay1 - ay0) + sizeDelta.y * parent.scaleY) * localScale.y;
    const float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x * parent.scaleX;
    const float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y * parent.scaleY;
    WorldFrame own;
    own.rect = {px - w * pivot.x, py - h * pivot.y, w, h};
    own.scaleX = parent.scaleX * localScale.x;
    own.scaleY = parent.scaleY * localScale.y;
    frame_ = own;
    self.SetFrameCached();
    return own;
}

float RectTransform::WorldScaleX() const { return Frame().scaleX; }

float RectTransform::WorldScaleY() const { return Frame().scaleY; }

Rect RectTransform::rect() const {
    WorldFrame parent;
    parent.rect = {0, 0, 0, 0};
    if (auto* p = parentRect()) parent = p->Frame();
    // The world span is divided back into local units; a parent scale of 0 gives a span of 0
    // instead of a division by zero. localScale is left out.
    const float spanX =
        parent.scaleX != 0 ? parent.rect.width * (anchorMax.x - anchorMin.x) / parent.scaleX : 0;
    const float spanY =
        parent.scaleY != 0 ? parent.rect.height * (anchorMax.y - anchorMin.y) / parent.scaleY : 0;
    const float w = spanX + sizeDelta.x;
    const float h = spanY + sizeDelta.y;
    return {-pivot.x * w, -pivot.y * h, w, h};
}

Rect RectTransform::ParentWorldRect() const {
    if (auto* p = parentRect()) return p->WorldRect();
    return {0, 0, 0, 0};
}

Rect RectTransform::WorldRect() const { return Frame().rect; }

void RectTransform::GetWorldCorners(std::array<Vector3, 4>& corners) const {
    const Rect r = WorldRect();
    corners[0] = {r.x, r.y, 0};
    corners[1] = {r.x, r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.y, 0};
}

// Solves rect() for sizeDelta: a parent 400 wide at scale 2 with anchors 0 to 1 has a span of 200,
// so size 150 stores -50.
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    WorldFrame parent;
    parent.rect = {0, 0, 0, 0};
    if (auto* p = parentRect()) parent = p->Frame();
    if (axis == 0) {
        const float span = parent.scaleX != 0
                               ? parent.rect.width * (anchorMax.x - anchorMin.x) / parent.scaleX
                               : 0;
        sizeDelta = {size - span, sizeDelta.y};
    } else {
        const float span = parent.scaleY != 0
                               ? parent.rect.height * (anchorMax.y - anchorMin.y) / parent.scaleY
                               : 0;
        sizeDelta = {sizeDelta.x, size - span};
    }
}

void RectTransform::PlaceFromTopLeft(float left, float top, float w, float h) {
    anchorMin = Vector2{0, 1};
    anchorMax = Vector2{0, 1};
    sizeDelta = {w, h};
    // Measured to the pivot, with y pointing up: left 10, top 20, size 100 by 40 and a centred
    // pivot give (60, -40).
    anchoredPosition = {left + w * pivot.x, -(top + h * (1 - pivot.y))};
}

void RectTransform::SetInsetsY(float top, float bottom) {
    anchorMin = Vector2{anchorMin.x, 0};
    anchorMax = Vector2{anchorMax.x, 1};
    // Negative because the anchors already span the whole parent: top 10, bottom 30 and pivot 0.5
    // give a delta of -40 and a position of 10.
    const float height = -top - bottom;
    sizeDelta = {sizeDelta.x, height};
    anchoredPosition = {anchoredPosition.x, bottom + height * pivot.y};
}

void RectTransform::PlaceOnBottom(float bottom, float height) {
    anchorMin = Vector2{anchorMin.x, 0};
    anchorMax = Vector2{anchorMax.x, 0};
    // With the pivot on the lower edge, anchoredPosition.y is that edge's own offset, whatever the
    // height.
    pivot = Vector2{pivot.x, 0};
    sizeDelta = {sizeDelta.x, height};
    anchoredPosition = {anchoredPosition.x, bottom};
}

void RectTransform::Stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
}

}  // namespace kavlo
