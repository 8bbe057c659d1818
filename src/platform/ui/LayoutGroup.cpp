/*
 * Measures and places the children of rows, columns and grids. PreferredSize and Arrange gather
 * the children through the same helper, so both agree on which ones take part. Rows and columns
 * share one algorithm that works "along" and "across" the axis and takes child sizes from
 * LayoutPass::ChildSize, so those preferred sizes must be up to date first. Grids use one fixed
 * cell size and let Columns decide the split for both steps.
 */
#include "platform/ui/LayoutGroup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/scene/SceneObject.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutPass.h"
#include "platform/ui/RectTransform.h"

namespace kavlo {

namespace {

// The children a group places, into a list kept between calls (the layout pass runs every frame;
// no call below nests another).
const std::vector<RectTransform*>& LaidOutChildren(const RectTransform& self) {
    // Callers get a reference to this one list, so it holds only until the next call, whichever
    // group makes it.
    static std::vector<RectTransform*> out;
    out.clear();
    self.object().ForEachLiveChild([](SceneObject& child) {
        if (!child.activeSelf()) return;
        auto* rt = child.GetComponent<RectTransform>();
        if (!rt) return;
        if (auto* le = child.GetComponent<LayoutElement>(); le && le->ignoreLayout) return;
        out.push_back(rt);
    });
    return out;
}

}  // namespace

Vector2 HorizontalOrVerticalLayoutGroup::PreferredSize(const RectTransform& self) const {
    const auto& children = LaidOutChildren(self);
    const bool v = IsVertical();
    float along = 0, across = 0;
    for (auto* c : children) {
        const Vector2 size = LayoutPass::ChildSize(*c, childControlWidth, childControlHeight);
        along += v ? size.y : size.x;
        across = std::max(across, v ? size.x : size.y);
    }
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const size_t reserved = static_cast<size_t>(std::max(0, reservedSlots.value()));
    if (reserved > 0) {
        along += static_cast<float>(reserved) * (v ? reservedSlotSize.y : reservedSlotSize.x);
        across = std::max(across, v ? reservedSlotSize.x : reservedSlotSize.y);
    }
    const size_t slots = children.size() + reserved;
    // The guard keeps the unsigned slots - 1 from wrapping when there is nothing to place. For a
    // row of children 100 and 50 wide, one reserved slot of 40, spacing 10 and side paddings of 5,
    // the width is 190 + 20 + 10 = 220.
    if (slots > 0) along += spacing * static_cast<float>(slots - 1);
    const float padAlong = v ? padding.top + padding.bottom : padding.left + padding.right;
    const float padAcross = v ? padding.left + padding.right : padding.top + padding.bottom;
    return v ? Vector2{across + padAcross, along + padAlong}
             : Vector2{along + padAlong, across + padAcross};
}

void HorizontalOrVerticalLayoutGroup::Arrange(RectTransform& self) const {
    const auto& children = LaidOutChildren(self);
    // Beyond this point the size is at least 1, which the gap count and the division of the free
    // space rely on.
    if (children.empty()) return;
    const bool v = IsVertical();
    const Rect area = self.rect();
    const float innerW = area.width - padding.left - padding.right;
    const float innerH = area.height - padding.top - padding.bottom;

    // Holds one size per child in the same order as the children, so the placing loop can use one
    // index for both.
    static std::vector<Vector2> sizes;
    sizes.clear();
    float along = 0;
    for (auto* c : children) {
        Vector2 size = LayoutPass::ChildSize(*c, childControlWidth, childControlHeight);
        if (v) {
            // Only the axis across is stretched here. Expansion along the axis has to wait until
            // the sizes of all the children are summed.
            if (childControlWidth && childForceExpandWidth) size.x = innerW;
        } else {
            if (childControlHeight && childForceExpandHeight) size.y = innerH;
        }
        sizes.push_back(size);
        along += v ? size.y : size.x;
    }
    along += spacing * static_cast<float>(children.size() - 1);
    // The places of children not built yet follow the built ones.
    if (const int reserved = std::max(0, reservedSlots.value()); reserved > 0)
        along += static_cast<float>(reserved) *
                 ((v ? reservedSlotSize.y : reservedSlotSize.x) + spacing);
    // Negative when the children and reserved places need more than the inner area; nothing is
    // then shrunk.
    const float freeAlong = (v ? innerH : innerW) - along;
    // Force-expanding along the axis shares the free space among controlled children.
    const bool expandAlong = v ? (childControlHeight && childForceExpandHeight)
                               : (childControlWidth && childForceExpandWidth);
    // In a row 300 wide inside, children of 100 and 50 with spacing 10 use 160. The free 140 gives
    // each 70 more, so they become 170 and 120. Reserved places keep their size and get no share.
    if (expandAlong && freeAlong > 0) {
        const float extra = freeAlong / static_cast<float>(children.size());
        for (auto& s : sizes) (v ? s.y : s.x) += extra;
        along += freeAlong;
    }
    // The clamp makes content that is too long start at the padding edge, whatever the alignment,
    // and run over at the far end.
    const float startAlong = std::max(0.0f, (v ? innerH : innerW) - along) *
                             (v ? AnchorY(childAlignment) : AnchorX(childAlignment));
    float cursor = startAlong;
    for (size_t i = 0; i < children.size(); ++i) {
        const Vector2 s = sizes[i];
        if (v) {
            const float left = padding.left + (innerW - s.x) * AnchorX(childAlignment);
            children[i]->PlaceFromTopLeft(left, padding.top + cursor, s.x, s.y);
            cursor += s.y + spacing;
        } else {
            const float top = padding.top + (innerH - s.y) * AnchorY(childAlignment);
            children[i]->PlaceFromTopLeft(padding.left + cursor, top, s.x, s.y);
            cursor += s.x + spacing;
        }
    }
}

int GridLayoutGroup::Columns(int count, float width) const {
    // An empty grid still reports one column, so callers can divide by the result.
    if (count <= 0) return 1;
    switch (constraint) {
        case Constraint::FixedColumnCount:
            return std::max(1, constraintCount.value());
        case Constraint::FixedRowCount: {
            const int rows = std::max(1, constraintCount.value());
            // Rounds up so that the cells fit in the given rows: 7 cells in 3 rows need (7 + 2) /
            // 3 = 3 columns.
            return std::max(1, (count + rows - 1) / rows);
        }
        case Constraint::Flexible:
            break;
    }
    // A row of k cells has only k - 1 gaps, so one extra spacing is added to the width before
    // dividing. With 320 inside, cells of 100 and spacing 10, 330 / 110 gives 3 columns. The small
    // addend keeps a quotient that rounding left just under a whole number from losing a column.
    const float inner = width - padding.left - padding.right;
    const int fit =
        static_cast<int>(std::floor((inner + spacing.x) / (cellSize.x + spacing.x) + 1e-4f));
    return std::clamp(fit, 1, count);
}

Vector2 GridLayoutGroup::PreferredSize(const RectTransform& self) const {
    const int n =
        static_cast<int>(LaidOutChildren(self).size()) + std::max(0, reservedSlots.value());
    // A flexible grid splits by the width the rectangle has now, so its preferred height follows
    // that width.
    const int cols = Columns(n, self.rect().width);
    const int rows = n == 0 ? 0 : (n + cols - 1) / cols;
    // A grid fixed at 4 columns but holding 2 cells asks only for the width of 2.
    const int shownCols = std::min(cols, n);
    const float w = padding.left + padding.right + shownCols * cellSize.x +
                    std::max(0, shownCols - 1) * spacing.x;
    const float h =
        padding.top + padding.bottom + rows * cellSize.y + std::max(0, rows - 1) * spacing.y;
    return {w, h};
}

void GridLayoutGroup::Arrange(RectTransform& self) const {
    const auto& children = LaidOutChildren(self);
    const int n = static_cast<int>(children.size());
    if (n == 0) return;
    // Cells kept for children not built yet count in the space the cells use.
    const int slots = n + std::max(0, reservedSlots.value());
    const Rect area = self.rect();
    // Splitting by built plus reserved cells matches PreferredSize, and keeps built cells in their
    // columns when a reserved place turns into a real child.
    const int cols = Columns(slots, area.width);
    const int rows = (slots + cols - 1) / cols;
    const int usedCols = std::min(cols, slots);
    const float usedW = usedCols * cellSize.x + (usedCols - 1) * spacing.x;
    const float usedH = rows * cellSize.y + (rows - 1) * spacing.y;
    const float innerW = area.width - padding.left - padding.right;
    const float innerH = area.height - padding.top - padding.bottom;
    const float startX = padding.left + std::max(0.0f, innerW - usedW) * AnchorX(childAlignment);
    const float startY = padding.top + std::max(0.0f, innerH - usedH) * AnchorY(childAlignment);
    for (int i = 0; i < n; ++i) {
        // Fills row by row: with 3 columns, child 5 lands in column 2 of row 1, both counted from
        // 0.
        const int col = i % cols, row = i / cols;
        children[static_cast<size_t>(i)]->PlaceFromTopLeft(startX + col * (cellSize.x + spacing.x),
                                                           startY + row * (cellSize.y + spacing.y),
                                                           cellSize.x, cellSize.y);
    }
}

}  // namespace kavlo
