/*
 * Looks for one whole-pixel offset by which much of a clipped area moved between two drawings, and
 * works out what still has to be drawn if those pixels are moved instead. Vote picks the offset
 * and its clip from items that share a shape. Find then shifts the old items by that offset,
 * compares their keys with the new ones through DamageFinder, and adds the damage lying outside
 * the moved area. Its result says whether this beats redrawing the damage.
 */
#include "render/ScrollFinder.h"

#include <map>
#include <utility>

namespace kavlo {

namespace {

// Candidates looked at per item: many items of one shape (the tiles of a list) need not all be
// paired with each other.
constexpr int kCandidates = 12;
// Fewer voters than this and there is no scroll to speak of.
constexpr int kVoters = 3;

PixelRect Moved(PixelRect r, int dx, int dy) { return {r.x + dx, r.y + dy, r.width, r.height}; }

// An empty inner rectangle counts as contained wherever it lies.
bool Contains(const PixelRect& outer, const PixelRect& inner) {
    return inner.empty() || (inner.x >= outer.x && inner.y >= outer.y &&
                             inner.xMax() <= outer.xMax() && inner.yMax() <= outer.yMax());
}

// Overlapping rectangles are counted once for each, so the sum is the cost of drawing them
// separately.
long long Area(const std::vector<PixelRect>& rects) {
    long long area = 0;
    for (const PixelRect& r : rects) area += r.area();
    return area;
}

// `r` without `hole`: up to four rectangles.
void Subtract(const PixelRect& r, const PixelRect& hole, std::vector<PixelRect>& out) {
    const PixelRect cut = r.Intersect(hole);
    if (cut.empty()) {
        out.push_back(r);
        return;
    }
    // The upper and lower parts take the full width and the side parts only the cut's height, so
    // none overlap: 10 x 10 at the origin without 4 x 5 at (2, 3) leaves 30 + 20 + 10 + 20 = 80
    // pixels.
    const PixelRect parts[] = {
        {r.x, r.y, r.width, cut.y - r.y},                       // above
        {r.x, cut.yMax(), r.width, r.yMax() - cut.yMax()},      // below
        {r.x, cut.y, cut.x - r.x, cut.height},                  // left
        {cut.xMax(), cut.y, r.xMax() - cut.xMax(), cut.height}  // right
    };
    for (const PixelRect& p : parts)
        if (!p.empty()) out.push_back(p);
}

}  // namespace

// The clip counts only as far as it reaches into the region, so clips that differ elsewhere still
// give equal keys.
uint64_t ScrollFinder::RegionKey(const Placed& p, int64_t x, int64_t y, PixelRect clip,
                                 PixelRect region) {
    const PixelRect c = clip.Intersect(region);
    uint64_t h = p.shape;
    for (int64_t v : {x, y, int64_t{c.x}, int64_t{c.y}, int64_t{c.width}, int64_t{c.height}}) {
        h ^= static_cast<uint64_t>(v);
        h *= 0x9e3779b97f4a7c15ull;
        h ^= h >> 31;
    }
    return h;
}

bool ScrollFinder::Vote(const std::vector<Placed>& before, const std::vector<Placed>& after,
                        int& dx, int& dy, PixelRect& clip) {
    // The map holds indices into `before`, so entries from an earlier call must go first.
    byShape_.clear();
    for (size_t i = 0; i < before.size(); ++i) byShape_.emplace(before[i].shape, i);
    struct Tally {
        int votes = 0;
        PixelRect clip;
    };
    std::map<std::pair<int64_t, int64_t>, Tally> tallies;
    for (const Placed& a : after) {
        auto [first, last] = byShape_.equal_range(a.shape);
        int looked = 0;
        bool stayed = false;
        for (auto it = first; it != last && looked < kCandidates && !stayed; ++it, ++looked) {
            const Placed& b = before[it->second];
            stayed = b.x == a.x && b.y == a.y && b.clip == a.clip;
        }
        // An item that kept its place and clip casts no vote, otherwise its lookalikes would
        // suggest false offsets.
        if (stayed) continue;
        looked = 0;
        for (auto it = first; it != last && looked < kCandidates; ++it, ++looked) {
            const Placed& b = before[it->second];
            const int64_t ox = a.x - b.x, oy = a.y - b.y;
            // Positions are in 1/kUnit of a pixel; an offset with a fraction left over cannot be
            // made by copying pixels.
            if (ox % kUnit != 0 || oy % kUnit != 0) continue;
            Tally& t = tallies[{ox / kUnit, oy / kUnit}];
            ++t.votes;
            if (a.clip.area() > t.clip.area()) t.clip = a.clip;
        }
    }
    const Tally* best = nullptr;
    // On equal votes the smallest offset wins, since the map is sorted and only a higher count
    // replaces the best.
    for (const auto& [offset, tally] : tallies)
        if (tally.votes >= kVoters && (!best || tally.votes > best->votes)) {
            best = &tally;
            dx = static_cast<int>(offset.first);
            dy = static_cast<int>(offset.second);
        }
    if (!best) return false;
    clip = best->clip;
    return true;
}

bool ScrollFinder::Find(const std::vector<Placed>& before, const std::vector<Placed>& after,
                        const std::vector<PixelRect>& damage, PixelRect bounds, Scroll& scroll) {
    int dx = 0, dy = 0;
    PixelRect clip;
    if (!Vote(before, after, dx, dy, clip)) return false;
    const PixelRect region = clip.Intersect(bounds);
    // Keeps just the pixels whose source also lies in the region: rows 0 to 200 scrolled by dy =
    // -30 leave rows 0 to 170, copied from 30 to 200.
    const PixelRect moved = region.Intersect(Moved(region, dx, dy));
    if (moved.empty()) return false;
    const PixelRect from = Moved(moved, -dx, -dy);

    // Inside: the last drawing moved by the offset against this one.
    movedBefore_.clear();
    movedAfter_.clear();
    for (const Placed& b : before) {
        // An item whose plain part covers both source and target is keyed without its position, so
        // a still background does not count as changed by the scroll.
        const bool even = Contains(b.plain, moved) && Contains(b.plain, from);
        const PixelRect reach = even ? b.reach.Intersect(b.clip).Intersect(moved)
                                     : Moved(b.reach.Intersect(b.clip), dx, dy).Intersect(moved);
        if (reach.empty()) continue;
        const uint64_t key =
            even ? RegionKey(b, 0, 0, b.clip, moved)
                 : RegionKey(b, b.x + dx * kUnit, b.y + dy * kUnit, Moved(b.clip, dx, dy), moved);
        movedBefore_.push_back({key, reach});
    }
    for (const Placed& a : after) {
        const PixelRect reach = a.reach.Intersect(a.clip).Intersect(moved);
        if (reach.empty()) continue;
        const bool even = Contains(a.plain, moved) && Contains(a.plain, from);
        movedAfter_.push_back(
            {even ? RegionKey(a, 0, 0, a.clip, moved) : RegionKey(a, a.x, a.y, a.clip, moved),
             reach});
    }
    // From here `scroll` is overwritten even when the result is false, so callers must go by the
    // return value.
    scroll.dx = dx;
    scroll.dy = dy;
    scroll.moved = moved;
    scroll.redrawn = inside_.Between(movedBefore_, movedAfter_, moved);
    // Outside: what the drawings differ in, as before.
    for (const PixelRect& r : damage) Subtract(r, moved, scroll.redrawn);
    DamageFinder::Merge(scroll.redrawn);
    // Moving costs about a copy of the moved pixels: worth it when it spares more drawing.
    return Area(scroll.redrawn) + moved.area() / 8 < Area(damage);
}

}  // namespace kavlo
