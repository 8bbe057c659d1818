#pragma once

namespace kavlo {

// One colour every pixel of a page is multiplied by, channels 0..1 (values outside are clamped).
// Opaque white leaves the page unchanged.
struct PageTint {
    float r = 1, g = 1, b = 1, a = 1;

    bool IsIdentity() const { return r >= 1 && g >= 1 && b >= 1 && a >= 1; }
    bool operator==(const PageTint&) const = default;
};

}  // namespace kavlo
