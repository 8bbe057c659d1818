#pragma once

#include <cstdint>
#include <map>

#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Component;
class RectTransform;
class ScrollRect;

// The sleeping components a scroll view wakes when what they watch (a rectangle under its
// content) comes within its viewport widened by half its length on each side, along the axis it
// scrolls. Places are kept in the content's own units, sorted along that axis, so a scroll (which
// moves the content, not what lies in it) only looks at the places it brings near the view: the
// cost of a scroll follows what comes into view, not how much the content holds. The places are
// taken again after the layout moved something under the content. A copy starts empty.
class ShowWakers {
  public:
    ShowWakers() = default;
    ShowWakers(const ShowWakers&) {}
    ShowWakers& operator=(const ShowWakers&) { return *this; }

    // Whether `watched` lies within the widened viewport along the axis (true when it cannot tell).
    static bool NearView(const ScrollRect& scroll, const RectTransform& watched);
    // Wakes `sleeper` (asleep now) once `watched` comes near the view after a change of the view.
    void Add(const ScrollRect& scroll, Component& sleeper, const RectTransform& watched);
    // After the layout kept the content in range: wakes the sleepers whose places are near the
    // view; `laidOut`: something under the content was laid out again, so places are taken anew.
    void ViewChanged(const ScrollRect& scroll, bool laidOut);
    size_t size() const { return places_[0].size() + places_[1].size(); }

  private:
    struct Place {
        Ref<Component> sleeper;
        Ref<RectTransform> watched;
        uint64_t sleep;  // the sleeper's count of sleeps when it was added
        float end;       // the far edge along the axis
    };
    // Along the axis, in content units from the content's origin: [start, end).
    struct Span {
        float start = 0, end = 0;
    };
    static bool Vertical(const ScrollRect& scroll);
    static bool SpanOf(const ScrollRect& scroll, const RectTransform& rect, Span& out);
    static bool BandOf(const ScrollRect& scroll, Span& out);
    bool Current(const Place& place) const;
    void Retake(const ScrollRect& scroll);

    // Short places (tiles) and long ones (whole lists) apart: a scroll looks back from the view's
    // margin by the longest place of each, so the many short ones are looked at only near it.
    static constexpr float kShort = 400;
    static int KindOf(const Span& span) { return span.end - span.start > kShort ? 1 : 0; }
    std::multimap<float, Place> places_[2];
    float longest_[2] = {0, 0};
    size_t sizeAfterSweep_ = 0;
    Vector2 contentSize_{-1, -1};
};

}  // namespace kavlo
