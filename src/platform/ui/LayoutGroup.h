#pragma once

#include "platform/scene/Component.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class RectTransform;

// Arranges the active children of its object. The layout pass asks every group for its
// preferred size (bottom-up) and then lets it place its children (top-down). Children with a
// LayoutElement that ignores layout are left alone.
class LayoutGroup : public Component {
  public:
    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;
    // Places kept after the children for children not built yet (a list that builds its tiles as
    // they come into view): they count in the preferred size and the alignment as empty space.
    // A row or column gives each the size `reservedSlotSize`; a grid gives each a cell.
    int reservedSlots = 0;
    Vector2 reservedSlotSize{0, 0};

    virtual Vector2 PreferredSize(const RectTransform& self) const = 0;
    virtual void Arrange(RectTransform& self) const = 0;
};

// A row (horizontal) or a column (vertical) of children.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
  public:
    float spacing = 0;
    // Control: the group sets the children's size along that axis (their preferred size, or the
    // whole free size when force-expanded). Otherwise children keep their own size.
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;

    Vector2 PreferredSize(const RectTransform& self) const override;
    void Arrange(RectTransform& self) const override;
    virtual bool IsVertical() const = 0;
};

class HorizontalLayoutGroup
    : public ComponentBase<HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup> {
  public:
    bool IsVertical() const override { return false; }
};

class VerticalLayoutGroup
    : public ComponentBase<VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup> {
  public:
    bool IsVertical() const override { return true; }
};

// Cells of one size in rows, left to right, top to bottom.
class GridLayoutGroup : public ComponentBase<GridLayoutGroup, LayoutGroup> {
  public:
    enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };

    Vector2 cellSize{100, 100};
    Vector2 spacing{0, 0};
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    Vector2 PreferredSize(const RectTransform& self) const override;
    void Arrange(RectTransform& self) const override;
    // Columns the grid uses for `count` cells in a rectangle `width` wide.
    int Columns(int count, float width) const;
};

}  // namespace kavlo
