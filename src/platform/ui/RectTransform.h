#pragma once

#include <array>

#include "platform/scene/Component.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Tracked.h"

namespace kavlo {

// The rectangle of a UI object, placed inside its parent's rectangle by anchors (fractions of
// the parent), a pivot (fraction of its own size), a size delta (its size minus the anchors'
// span) and an anchored position (pivot relative to the anchors' reference point). World space
// is the canvas's: points, y up, origin at the canvas's bottom-left.
// The world placement is cached until the rectangle, an ancestor's rectangle or its place in the
// tree changes; every change marks what the layout must do again (Tracked).
class RectTransform final : public ComponentBase<RectTransform> {
    template <LayoutChange Change>
    using Field = Tracked<Vector2, RectTransform, Change>;

  public:
    Field<LayoutChange::Geometry> anchorMin{this, {0.5f, 0.5f}};
    Field<LayoutChange::Geometry> anchorMax{this, {0.5f, 0.5f}};
    Field<LayoutChange::Position> pivot{this, {0.5f, 0.5f}};
    Field<LayoutChange::Geometry> sizeDelta{this, {100, 100}};
    Field<LayoutChange::Position> anchoredPosition{this, {0, 0}};
    // Scale changes world sizes only: the layout works in local sizes.
    Field<LayoutChange::Position> localScale{this, {1, 1}};

    uint32_t LayoutTraits() const override { return kLayoutRead; }
    // Drops the cached placements here and below, then marks the layout: a new size marks this
    // rectangle and the children stretched over it (their sizes follow), not the children
    // anchored at a point.
    void TrackedChanged(LayoutChange change);
    void TrackedChanged(LayoutChange change, Vector2 from, Vector2 to);
    // How many times a rectangle's placement has changed along an axis (0: x, 1: y), over the
    // run: whoever keeps places along an axis sees whether the layout moved anything along it.
    static uint64_t ChangesAlong(int axis);
    // Whether its size follows its parent's (anchors apart on an axis).
    bool Stretches() const { return anchorMin.x != anchorMax.x || anchorMin.y != anchorMax.y; }

    // Its own rectangle in local units, relative to its pivot.
    Rect rect() const;
    // Its rectangle in world space.
    Rect WorldRect() const;
    // Engine order: bottom-left, top-left, top-right, bottom-right.
    void GetWorldCorners(std::array<Vector3, 4>& corners) const;
    // The parent's rectangle (world), or an empty one at the origin for a root without a canvas.
    Rect ParentWorldRect() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
    RectTransform* parentRect() const;

    // Sets the size along one axis, keeping the anchors: sizeDelta = size - anchors' span.
    void SetSizeWithCurrentAnchors(int axis, float size);
    // Places the rectangle with its top-left corner at (left, top) from the parent's top-left,
    // size (width, height); anchors move to the parent's top-left corner.
    void PlaceFromTopLeft(float left, float top, float width, float height);
    // Stretches over the whole parent (anchors 0..1, no size delta, centred).
    void Stretch();
    // Spans the parent's height less `top` points at the top and `bottom` points at the bottom
    // (the anchors move to the parent's top and bottom edges); the horizontal placement stays.
    void SetInsetsY(float top, float bottom);
    // Stands on the parent's bottom edge, `bottom` points above it, `height` points high,
    // growing upwards; the horizontal placement stays.
    void PlaceOnBottom(float bottom, float height);
    float width() const { return rect().width; }
    float height() const { return rect().height; }

    // World rectangle and world scale together, in one walk up the tree.
    struct WorldFrame {
        Rect rect;
        float scaleX = 1;
        float scaleY = 1;
    };
    WorldFrame Frame() const;

    // Filled in by the layout pass: the preferred size computed for this rectangle.
    Vector2 preferredSize{0, 0};
    bool hasPreferred = false;

  private:
    mutable WorldFrame frame_;  // valid while object().frameCached()
};

}  // namespace kavlo
