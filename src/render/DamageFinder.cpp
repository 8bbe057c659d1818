#include "render/DamageFinder.h"

#include <limits>

namespace kavlo {

namespace {

// More changed items than this and the damage is their bounding box at once: merging pairs
// costs the square of their number.
constexpr size_t kMaxBeforeMerging = 64;

}  // namespace

const std::vector<PixelRect>& DamageFinder::Between(const std::vector<Drawn>& before,
                                                    const std::vector<Drawn>& after,
                                                    PixelRect bounds) {
    rects_.clear();
    // What stays the same at either end is matched in place: a still screen costs one compare
    // per item, and a change in the middle of the list only looks at the middle.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const size_t beforeEnd = before.size() - tail, afterEnd = after.size() - tail;
    if (head == beforeEnd && head == afterEnd) return rects_;

    unmatched_.clear();
    for (size_t i = head; i < beforeEnd; ++i) unmatched_.emplace(before[i].key, i);
    matched_.assign(before.size(), false);
    // The highest index in `before` of an item matched so far: an item matched below it has
    // changed places with that one.
    size_t highest = head;
    bool any = false;
    for (size_t j = head; j < afterEnd; ++j) {
        const Drawn& item = after[j];
        auto [first, last] = unmatched_.equal_range(item.key);
        auto pick = last;
        for (auto it = first; it != last; ++it)
            if (before[it->second].reach == item.reach &&
                (pick == last || it->second < pick->second))
                pick = it;
        if (pick == last) {
            Add(item.reach, bounds);
            continue;
        }
        const size_t i = pick->second;
        unmatched_.erase(pick);
        matched_[i] = true;
        if (any && i < highest) Add(item.reach, bounds);
        if (!any || i > highest) highest = i;
        any = true;
    }
    for (size_t i = head; i < beforeEnd; ++i)
        if (!matched_[i]) Add(before[i].reach, bounds);
    Merge(rects_);
    return rects_;
}

void DamageFinder::Add(PixelRect r, PixelRect bounds) {
    r = r.Intersect(bounds);
    if (!r.empty()) rects_.push_back(r);
}

void DamageFinder::Merge(std::vector<PixelRect>& rects) {
    if (rects.size() > kMaxBeforeMerging) {
        PixelRect all;
        for (const PixelRect& r : rects) all = all.Union(r);
        rects.assign(1, all);
        return;
    }
    // Pairs whose bounding box is no larger than the two apart are merged first; then, while
    // there are too many, the pair whose bounding box adds the least.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size() && !merged; ++j) {
                const PixelRect both = rects[i].Union(rects[j]);
                if (both.area() <= rects[i].area() + rects[j].area()) {
                    rects[i] = both;
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
    }
    while (rects.size() > kMaxRects) {
        size_t bi = 0, bj = 1;
        long long least = std::numeric_limits<long long>::max();
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const long long added =
                    rects[i].Union(rects[j]).area() - rects[i].area() - rects[j].area();
                if (added < least) {
                    least = added;
                    bi = i;
                    bj = j;
                }
            }
        rects[bi] = rects[bi].Union(rects[bj]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

}  // namespace kavlo
