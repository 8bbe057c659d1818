#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Image;
class SceneObject;

// One swatch of the reading screen's palette: a background and a text colour (the colours of
// its two images), or the plain look.
class ColorItem : public ComponentBase<ColorItem> {
  public:
    // Scene wiring.
    Ref<Image> bgImage;
    Ref<Image> fgImage;
    bool isDefault = false;
    // Optional: shown while this swatch's theme is the one in use.
    Ref<SceneObject> inUseMark;

    // Applies this swatch's theme on the reading screen (ChangeColor).
    void OnSelect();
    // Shows the mark when the theme applied (its colours, or the plain look) is this swatch's.
    void ShowInUse(Color background, Color text, bool plain);
};

}  // namespace kavlo
