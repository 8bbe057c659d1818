#pragma once

#include "platform/ui/LayoutGroup.h"

namespace kavlo {

// Places each active child centred across its rectangle (inside the padding), as wide as the
// rectangle but at most maxWidth, over the rectangle's whole height: a column of content that
// keeps a readable width on a wide canvas and fills a narrow one. Its preferred size is its own.
class CentredColumn final : public ComponentBase<CentredColumn, LayoutGroup> {
  public:
    Tracked<float, CentredColumn> maxWidth{this, 640};

    Vector2 PreferredSize(const RectTransform& self) const override;
    void Arrange(RectTransform& self) const override;
    // The width a child gets in a rectangle `width` wide.
    float ColumnWidth(float width) const;
};

}  // namespace kavlo
