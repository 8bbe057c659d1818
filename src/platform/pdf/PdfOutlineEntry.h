#pragma once

#include <string>

namespace kavlo {

// One entry of a PDF's contents (its outline), in the outline's order.
struct PdfOutlineEntry {
    std::string title;
    int page = -1;  // zero-based; -1 when the entry points at no page of the document
    int level = 0;  // 0 for a top entry, 1 for one below it, and so on
    // Where on the page it points: a fraction of the page's height from its top (0 for the top
    // when the entry does not say).
    float top = 0;

    bool operator==(const PdfOutlineEntry&) const = default;
};

}  // namespace kavlo
