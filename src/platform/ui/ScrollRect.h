#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Event.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ShowWakers.h"

namespace kavlo {

class RectTransform;

// A scroll view: `content` moves inside `viewport` (its own rectangle when unset) along the axes
// whose switch is on, and stays in range: content larger than the viewport covers it, smaller
// content sits at the top-left.
class ScrollRect final : public ComponentBase<ScrollRect> {
  public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    float scrollSensitivity = 40;  // points per wheel step
    Event<Vector2> onValueChanged;

    // Moves the content by `delta` (world points) on the enabled axes, then keeps it in range.
    void ScrollBy(Vector2 delta);
    // One wheel step (positive: towards the start, as a wheel turned up).
    void Wheel(float steps);
    void Clamp();
    uint32_t LayoutTraits() const override { return kLayoutRead | kKeepsContent; }

    // 0 at the left / bottom, 1 at the right / top.
    Vector2 normalizedPosition() const;
    void SetNormalizedPosition(Vector2 position);
    void StopMovement() {}

    RectTransform* ViewportRect() const;

    // A sleeping component is woken when `watched` (under the content) comes within the viewport
    // widened by half its length on each side along the scrolled axis (ShowWakers).
    void WakeWhenNearView(Component& sleeper, const RectTransform& watched) {
        wakers_.Add(*this, sleeper, watched);
    }
    bool NearView(const RectTransform& watched) const {
        return ShowWakers::NearView(*this, watched);
    }
    // The layout has kept the content in range after a scroll, a resize or a new layout
    // (`laidOut`: something under the content was laid out again).
    void ContentKept(bool laidOut) { wakers_.ViewChanged(*this, laidOut); }
    size_t sleepersWaiting() const { return wakers_.size(); }

  private:
    ShowWakers wakers_;
};

}  // namespace kavlo
