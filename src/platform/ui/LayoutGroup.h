#pragma once

#include "platform/scene/Component.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Tracked.h"

namespace kavlo {

class RectTransform;

// Arranges the active children of its object. The layout pass asks every group for its
// preferred size (bottom-up) and then lets it place its children (top-down). Children with a
// LayoutElement that ignores layout are left alone.
class LayoutGroup : public Component {
  public:
    Tracked<RectOffset, LayoutGroup> padding{this, {}};
    Tracked<TextAnchor, LayoutGroup> childAlignment{this, TextAnchor::UpperLeft};
    // Places kept after the children for children not built yet (a list that builds its tiles as
    // they come into view): they count in the preferred size and the alignment as empty space.
    // A row or column gives each the size `reservedSlotSize`; a grid gives each a cell.
    Tracked<int, LayoutGroup> reservedSlots{this, 0};
    Tracked<Vector2, LayoutGroup> reservedSlotSize{this, {0, 0}};

    uint32_t LayoutTraits() const override { return kLayoutRead | kPlacesChildren; }

    virtual Vector2 PreferredSize(const RectTransform& self) const = 0;
    virtual void Arrange(RectTransform& self) const = 0;
};

// A row (horizontal) or a column (vertical) of children.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
  public:
    template <typename T>
    using Field = Tracked<T, HorizontalOrVerticalLayoutGroup>;
    Field<float> spacing{this, 0};
    // Control: the group sets the children's size along that axis (their preferred size, or the
    // whole free size when force-expanded). Otherwise children keep their own size.
    Field<bool> childControlWidth{this, false};
    Field<bool> childControlHeight{this, false};
    Field<bool> childForceExpandWidth{this, false};
    Field<bool> childForceExpandHeight{this, false};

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

    Tracked<Vector2, GridLayoutGroup> cellSize{this, {100, 100}};
    Tracked<Vector2, GridLayoutGroup> spacing{this, {0, 0}};
    Tracked<Constraint, GridLayoutGroup> constraint{this, Constraint::Flexible};
    Tracked<int, GridLayoutGroup> constraintCount{this, 2};

    Vector2 PreferredSize(const RectTransform& self) const override;
    void Arrange(RectTransform& self) const override;
    // Columns the grid uses for `count` cells in a rectangle `width` wide.
    int Columns(int count, float width) const;
};

}  // namespace kavlo
