/*
 * Keeps sleeping components sorted by where their watched rectangles lie in the content, and wakes
 * those that a view change brings near. Add stores a place; ViewChanged first measures the places
 * again if the layout or content size changed, then searches the band around the viewport. Woken
 * and outdated entries are erased, so a sleeper must be added again to be woken another time.
 */
#include "platform/ui/ShowWakers.h"

#include <algorithm>
#include <iterator>

#include "platform/scene/Component.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"

namespace kavlo {

// Vertical wins when both axes are on; the horizontal one is used only when vertical is off.
bool ShowWakers::Vertical(const ScrollRect& scroll) { return scroll.vertical; }

// Subtracting the content's origin cancels scrolling, so stored spans stay valid while the content
// moves. With the content's bottom at -100 and scale 2, a rectangle from 0 to 80 becomes 50 to 90.
bool ShowWakers::SpanOf(const ScrollRect& scroll, const RectTransform& rect, Span& out) {
    if (!scroll.content || (!scroll.vertical && !scroll.horizontal)) return false;
    const RectTransform::WorldFrame frame = scroll.content->Frame();
    const Rect r = rect.WorldRect();
    if (Vertical(scroll)) {
        const float s = frame.scaleY ? frame.scaleY : 1;
        out = {(r.y - frame.rect.y) / s, (r.yMax() - frame.rect.y) / s};
    } else {
        const float s = frame.scaleX ? frame.scaleX : 1;
        out = {(r.x - frame.rect.x) / s, (r.xMax() - frame.rect.x) / s};
    }
    return true;
}

bool ShowWakers::BandOf(const ScrollRect& scroll, Span& out) {
    const RectTransform* view = scroll.ViewportRect();
    if (!view || !scroll.content || (!scroll.vertical && !scroll.horizontal)) return false;
    const RectTransform::WorldFrame frame = scroll.content->Frame();
    const Rect v = view->WorldRect();
    if (Vertical(scroll)) {
        const float s = frame.scaleY ? frame.scaleY : 1;
        out = {(v.y - v.height / 2 - frame.rect.y) / s,
               (v.yMax() + v.height / 2 - frame.rect.y) / s};
    } else {
        const float s = frame.scaleX ? frame.scaleX : 1;
        out = {(v.x - v.width / 2 - frame.rect.x) / s, (v.xMax() + v.width / 2 - frame.rect.x) / s};
    }
    return true;
}

bool ShowWakers::NearView(const ScrollRect& scroll, const RectTransform& watched) {
    Span span, band;
    if (!SpanOf(scroll, watched, span) || !BandOf(scroll, band)) return true;
    // Edges that merely touch do not count as near.
    return span.end > band.start && span.start < band.end;
}

// Comparing the sleep count rejects a component that woke and fell asleep again since it was
// added: that place belongs to an earlier sleep.
bool ShowWakers::Current(const Place& place) const {
    const Component* sleeper = place.sleeper.get();
    return sleeper && place.watched && sleeper->asleep() && sleeper->sleeps() == place.sleep;
}

void ShowWakers::Add(const ScrollRect& scroll, Component& sleeper, const RectTransform& watched) {
    Span span;
    if (!SpanOf(scroll, watched, span)) {
        // Without a scroll axis or content there is no place to store, so the sleeper wakes at
        // once rather than wait for a view change that could not find it.
        sleeper.Wake();
        return;
    }
    if (scroll.content)
        contentSize_ = {scroll.content->rect().width, scroll.content->rect().height};
    const int kind = KindOf(span);
    places_[kind].emplace(
        span.start,
        Place{Ref<Component>(&sleeper), Ref<RectTransform>(const_cast<RectTransform*>(&watched)),
              sleeper.sleeps(), span.end});
    longest_[kind] = std::max(longest_[kind], span.end - span.start);
    // Sleepers woken by something else leave their places behind: sweep them out now and then.
    if (size() > 2 * sizeAfterSweep_ + 64) {
        // The threshold grows with what survived: if 100 places remain, the next sweep comes above
        // 264, which spreads its cost over many additions.
        for (auto& places : places_)
            std::erase_if(places, [this](const auto& entry) { return !Current(entry.second); });
        sizeAfterSweep_ = size();
    }
}

void ShowWakers::Retake(const ScrollRect& scroll) {
    // Built anew because the start is the map's key and a changed length can move a place to the
    // other kind. Measuring again also lets longest_ shrink.
    std::multimap<float, Place> retaken[2];
    longest_[0] = longest_[1] = 0;
    for (auto& places : places_) {
        for (auto& [start, place] : places) {
            if (!Current(place)) continue;
            Span span;
            if (!SpanOf(scroll, *place.watched, span)) continue;
            place.end = span.end;
            const int kind = KindOf(span);
            longest_[kind] = std::max(longest_[kind], span.end - span.start);
            retaken[kind].emplace(span.start, std::move(place));
        }
    }
    for (int kind = 0; kind < 2; ++kind) places_[kind].swap(retaken[kind]);
    sizeAfterSweep_ = size();
}

void ShowWakers::ViewChanged(const ScrollRect& scroll, bool laidOut) {
    if (size() == 0 || !scroll.content) return;
    const Rect content = scroll.content->rect();
    const Vector2 size{content.width, content.height};
    if (laidOut || !(size == contentSize_)) Retake(scroll);
    contentSize_ = size;
    Span band;
    if (!BandOf(scroll, band)) return;
    for (int kind = 0; kind < 2; ++kind) {
        auto& places = places_[kind];
        // Keys are starts, so the search steps back by the longest length to catch places reaching
        // into the band. For a band from 150 to 350 and a longest place of 120 it begins at 30:
        // anything starting earlier ends before 150.
        for (auto it = places.lower_bound(band.start - longest_[kind]);
             it != places.end() && it->first < band.end;) {
            if (!Current(it->second)) {
                it = places.erase(it);
            } else if (it->second.end > band.start) {
                // The pointer is taken out first, since erasing the entry destroys its Ref.
                Component* sleeper = it->second.sleeper.get();
                it = places.erase(it);
                sleeper->Wake();
            } else {
                ++it;
            }
        }
    }
}

}  // namespace kavlo
