#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace kavlo {

class Image;

// One swatch of the reading screen's palette: a background and a text colour (the colours of
// its two images), or the plain look.
class ColorItem : public ComponentBase<ColorItem> {
  public:
    // Scene wiring.
    Ref<Image> bgImage;
    Ref<Image> fgImage;
    bool isDefault = false;

    // Applies this swatch's theme on the reading screen (ChangeColor).
    void OnSelect();
};

}  // namespace kavlo
