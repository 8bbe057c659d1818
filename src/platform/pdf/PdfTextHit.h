#pragma once

#include <vector>

namespace kavlo {

// A box on a page, each side a fraction of the page's width (left, right) or height (top,
// bottom, from the page's top), so that it scales with the page however the page is shown.
struct PdfPageBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool operator==(const PdfPageBox&) const = default;
};

// Where a text searched for was found: its page and the boxes it covers (one per line it runs
// over).
struct PdfTextHit {
    int page = 0;  // zero-based
    std::vector<PdfPageBox> boxes;

    bool operator==(const PdfTextHit&) const = default;
};

}  // namespace kavlo
