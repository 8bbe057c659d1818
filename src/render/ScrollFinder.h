#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/DamageFinder.h"
#include "render/PixelRect.h"

namespace kavlo {

// Finds a scroll between two drawings: a rectangle whose pixels can be moved by a whole number
// of pixels instead of drawn again, and what must still be drawn once they are moved.
//
// Each item is described by what it is apart from where it is (its shape key), where it is (its
// box's corner in 1/256 pixels) and the rectangle it is clipped to (in pixels). Items found again
// with the same shape one whole-pixel offset away vote for it; the offset with the most votes
// and the largest clip among its voters give the scroll: the clip's pixels move by the offset.
// Inside the moved rectangle the last drawing, moved, is compared with this drawing item by item
// (an item that moved by the offset with its clip is the same; one that stayed is not, unless it
// paints the same colour over all of the rectangle and where it came from, as a background does).
// Main thread only; internal to the renderer.
class ScrollFinder {
  public:
    struct Placed {
        uint64_t shape = 0;
        int64_t x = 0, y = 0;  // the box's top-left corner, in 1/256 buffer pixels
        PixelRect clip;        // what it is clipped to, in buffer pixels
        PixelRect reach;       // where it may paint, were it not clipped
        PixelRect plain;       // for a plain colour rectangle: the pixels it covers evenly
    };
    struct Scroll {
        int dx = 0, dy = 0;
        PixelRect moved;                 // where the pixels land (they come from moved - d)
        std::vector<PixelRect> redrawn;  // still to draw after the move
    };
    static constexpr int64_t kUnit = 256;

    // The scroll that leaves less to draw than `damage` (the damage without moving anything),
    // or false when there is none.
    bool Find(const std::vector<Placed>& before, const std::vector<Placed>& after,
              const std::vector<PixelRect>& damage, PixelRect bounds, Scroll& scroll);

  private:
    bool Vote(const std::vector<Placed>& before, const std::vector<Placed>& after, int& dx, int& dy,
              PixelRect& clip);
    static uint64_t RegionKey(const Placed& p, int64_t x, int64_t y, PixelRect clip,
                              PixelRect region);

    std::unordered_multimap<uint64_t, size_t> byShape_;
    std::vector<DamageFinder::Drawn> movedBefore_, movedAfter_;
    DamageFinder inside_;
};

}  // namespace kavlo
