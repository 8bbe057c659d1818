#pragma once

#include <algorithm>

namespace kavlo {

// A rectangle of whole buffer pixels, y down from the top-left corner.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;

    int xMax() const { return x + width; }
    int yMax() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(width) * height; }
    bool Overlaps(const PixelRect& o) const {
        return !empty() && !o.empty() && x < o.xMax() && o.x < xMax() && y < o.yMax() &&
               o.y < yMax();
    }
    PixelRect Intersect(const PixelRect& o) const {
        const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        const int x1 = std::min(xMax(), o.xMax()), y1 = std::min(yMax(), o.yMax());
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle holding both (an empty one adds nothing).
    PixelRect Union(const PixelRect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        return {x0, y0, std::max(xMax(), o.xMax()) - x0, std::max(yMax(), o.yMax()) - y0};
    }
    bool operator==(const PixelRect&) const = default;
};

}  // namespace kavlo
