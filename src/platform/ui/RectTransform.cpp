#include "platform/ui/RectTransform.h"

#include "platform/scene/SceneObject.h"

namespace kavlo {

RectTransform* RectTransform::parentRect() const {
    SceneObject* p = object().parent();
    return p ? p->GetComponent<RectTransform>() : nullptr;
}

float RectTransform::WorldScaleX() const {
    float s = localScale.x;
    for (auto* p = parentRect(); p; p = p->parentRect()) s *= p->localScale.x;
    return s;
}

float RectTransform::WorldScaleY() const {
    float s = localScale.y;
    for (auto* p = parentRect(); p; p = p->parentRect()) s *= p->localScale.y;
    return s;
}

namespace {

// The world rectangle and the world scale of `rt`, in one walk up its parents (the layout pass
// asks for them for every rectangle of every frame, so the walk is kept linear in the depth).
void WorldFrame(const RectTransform& rt, Rect& world, Vector2& scale) {
    Rect parent{0, 0, 0, 0};
    Vector2 ps{1, 1};
    if (auto* p = rt.parentRect()) WorldFrame(*p, parent, ps);
    const float ax0 = parent.x + parent.width * rt.anchorMin.x;
    const float ax1 = parent.x + parent.width * rt.anchorMax.x;
    const float ay0 = parent.y + parent.height * rt.anchorMin.y;
    const float ay1 = parent.y + parent.height * rt.anchorMax.y;
    const float w = ((ax1 - ax0) + rt.sizeDelta.x * ps.x) * rt.localScale.x;
    const float h = ((ay1 - ay0) + rt.sizeDelta.y * ps.y) * rt.localScale.y;
    const float px = ax0 + (ax1 - ax0) * rt.pivot.x + rt.anchoredPosition.x * ps.x;
    const float py = ay0 + (ay1 - ay0) * rt.pivot.y + rt.anchoredPosition.y * ps.y;
    world = {px - w * rt.pivot.x, py - h * rt.pivot.y, w, h};
    scale = {ps.x * rt.localScale.x, ps.y * rt.localScale.y};
}

// The parent's world rectangle and world scale (an empty rectangle at the origin and scale 1
// without a parent).
void ParentFrame(const RectTransform& rt, Rect& parent, Vector2& scale) {
    parent = {0, 0, 0, 0};
    scale = {1, 1};
    if (auto* p = rt.parentRect()) WorldFrame(*p, parent, scale);
}

}  // namespace

Rect RectTransform::rect() const {
    Rect parent;
    Vector2 ps;
    ParentFrame(*this, parent, ps);
    const float spanX = ps.x != 0 ? parent.width * (anchorMax.x - anchorMin.x) / ps.x : 0;
    const float spanY = ps.y != 0 ? parent.height * (anchorMax.y - anchorMin.y) / ps.y : 0;
    const float w = spanX + sizeDelta.x;
    const float h = spanY + sizeDelta.y;
    return {-pivot.x * w, -pivot.y * h, w, h};
}

Rect RectTransform::ParentWorldRect() const {
    Rect parent;
    Vector2 ps;
    ParentFrame(*this, parent, ps);
    return parent;
}

Rect RectTransform::WorldRect() const {
    Rect world;
    Vector2 scale;
    WorldFrame(*this, world, scale);
    return world;
}

void RectTransform::GetWorldCorners(std::array<Vector3, 4>& corners) const {
    const Rect r = WorldRect();
    corners[0] = {r.x, r.y, 0};
    corners[1] = {r.x, r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.y, 0};
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    Rect parent;
    Vector2 ps;
    ParentFrame(*this, parent, ps);
    if (axis == 0) {
        const float span = ps.x != 0 ? parent.width * (anchorMax.x - anchorMin.x) / ps.x : 0;
        sizeDelta.x = size - span;
    } else {
        const float span = ps.y != 0 ? parent.height * (anchorMax.y - anchorMin.y) / ps.y : 0;
        sizeDelta.y = size - span;
    }
}

void RectTransform::PlaceFromTopLeft(float left, float top, float w, float h) {
    anchorMin = anchorMax = {0, 1};
    sizeDelta = {w, h};
    anchoredPosition = {left + w * pivot.x, -(top + h * (1 - pivot.y))};
}

void RectTransform::Stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
}

}  // namespace kavlo
