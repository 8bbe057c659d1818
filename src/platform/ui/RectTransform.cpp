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

Rect RectTransform::rect() const {
    const Rect parent = ParentWorldRect();
    auto* p = parentRect();
    const float psx = p ? p->WorldScaleX() : 1.0f;
    const float psy = p ? p->WorldScaleY() : 1.0f;
    const float spanX = psx != 0 ? parent.width * (anchorMax.x - anchorMin.x) / psx : 0;
    const float spanY = psy != 0 ? parent.height * (anchorMax.y - anchorMin.y) / psy : 0;
    const float w = spanX + sizeDelta.x;
    const float h = spanY + sizeDelta.y;
    return {-pivot.x * w, -pivot.y * h, w, h};
}

Rect RectTransform::ParentWorldRect() const {
    if (auto* p = parentRect()) return p->WorldRect();
    return {0, 0, 0, 0};
}

Rect RectTransform::WorldRect() const {
    const Rect parent = ParentWorldRect();
    auto* p = parentRect();
    const float psx = p ? p->WorldScaleX() : 1.0f;
    const float psy = p ? p->WorldScaleY() : 1.0f;
    const float ax0 = parent.x + parent.width * anchorMin.x;
    const float ax1 = parent.x + parent.width * anchorMax.x;
    const float ay0 = parent.y + parent.height * anchorMin.y;
    const float ay1 = parent.y + parent.height * anchorMax.y;
    const float w = ((ax1 - ax0) + sizeDelta.x * psx) * localScale.x;
    const float h = ((ay1 - ay0) + sizeDelta.y * psy) * localScale.y;
    const float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x * psx;
    const float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y * psy;
    return {px - w * pivot.x, py - h * pivot.y, w, h};
}

void RectTransform::GetWorldCorners(std::array<Vector3, 4>& corners) const {
    const Rect r = WorldRect();
    corners[0] = {r.x, r.y, 0};
    corners[1] = {r.x, r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.y, 0};
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    const Rect parent = ParentWorldRect();
    auto* p = parentRect();
    if (axis == 0) {
        const float psx = p ? p->WorldScaleX() : 1.0f;
        const float span = psx != 0 ? parent.width * (anchorMax.x - anchorMin.x) / psx : 0;
        sizeDelta.x = size - span;
    } else {
        const float psy = p ? p->WorldScaleY() : 1.0f;
        const float span = psy != 0 ? parent.height * (anchorMax.y - anchorMin.y) / psy : 0;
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
