#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/PixelRect.h"

namespace kavlo {

// Finds the pixels that differ between two drawings of a display list, from what each item is
// (a key over everything that decides its pixels) and where it may paint (its reach). An item
// that is new, gone or changed damages its reach; so does one that now lies above or below
// another item in another order. The damage is a few rectangles, never more than kMaxRects:
// neighbours are merged where that adds little area, and a drawing with more changes than
// that redraws their bounding box. Redrawing every item that reaches into the damage, in order,
// over the cleared damage gives the pixels a whole drawing would. Main thread only; internal to
// the renderer.
class DamageFinder {
  public:
    struct Drawn {
        uint64_t key = 0;
        PixelRect reach;
        bool operator==(const Drawn&) const = default;
    };
    static constexpr size_t kMaxRects = 8;

    // The rectangles of `bounds` that differ between `before` and `after` (empty when nothing
    // does).
    const std::vector<PixelRect>& Between(const std::vector<Drawn>& before,
                                          const std::vector<Drawn>& after, PixelRect bounds);

    // Merges rectangles as Between does: at most kMaxRects holding all of them.
    static void Merge(std::vector<PixelRect>& rects);

  private:
    void Add(PixelRect r, PixelRect bounds);

    std::unordered_multimap<uint64_t, size_t> unmatched_;  // key -> index in `before`
    std::vector<bool> matched_;
    std::vector<PixelRect> rects_;
};

}  // namespace kavlo
