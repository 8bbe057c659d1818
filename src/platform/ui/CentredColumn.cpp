/*
 * Lays out children as one centred column: Arrange takes the width from ColumnWidth and gives the
 * same place to each active child that does not ignore layout, so several children lie on top of
 * each other.
 */
#include "platform/ui/CentredColumn.h"

#include <algorithm>

#include "platform/scene/SceneObject.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {

Vector2 CentredColumn::PreferredSize(const RectTransform& self) const {
    const Rect r = self.rect();
    return {r.width, r.height};
}

float CentredColumn::ColumnWidth(float width) const {
    // With maxWidth 640 and 20 of padding on each side, a width of 1000 gives 640 and a width of
    // 390 gives 350. Padding wider than the rectangle gives 0, not a negative width.
    return std::max(0.0f, std::min(width - padding.left - padding.right, maxWidth.value()));
}

void CentredColumn::Arrange(RectTransform& self) const {
    const Rect area = self.rect();
    const float inner = area.width - padding.left - padding.right;
    const float width = ColumnWidth(area.width);
    const float height = std::max(0.0f, area.height - padding.top - padding.bottom);
    self.object().ForEachLiveChild([&](SceneObject& child) {
        if (!child.activeSelf()) return;
        auto* rt = child.GetComponent<RectTransform>();
        if (!rt) return;
        if (auto* le = child.GetComponent<LayoutElement>(); le && le->ignoreLayout) return;
        // Half of the spare width goes on the left: 20 + (960 - 640) / 2 = 180 in a rectangle 1000
        // wide.
        rt->PlaceFromTopLeft(padding.left + (inner - width) / 2, padding.top, width, height);
    });
}

}  // namespace kavlo
