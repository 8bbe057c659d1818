#pragma once

#include "platform/ui/Graphic.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Tracked.h"

namespace kavlo {

// An image slot: a sprite tinted by `color`. A filled image shows the first `fillAmount` (0..1)
// of its width (or height, for a vertical fill), as progress bars do.
class Image final : public ComponentBase<Image, Graphic> {
  public:
    enum class Type { Simple, Filled };
    enum class FillMethod { Horizontal, Vertical };

    Tracked<SpritePtr, Image> sprite{this, nullptr};
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    bool preserveAspect = false;
    // Corner radius in points for sprite-less panels and pictures (drawing only).
    float cornerRadius = 0;
    // > 0: a sprite-less panel draws only a band this many points wide inside its edge (a ring).
    float outlineWidth = 0;
    // The top corners stay square (a band along the bottom of a rounded picture).
    bool squareTop = false;
    // A picture covers the whole rectangle in its own shape, cut where it overhangs; the
    // rectangle's rounded corners stay (drawing only).
    bool cropToFill = false;

    uint32_t LayoutTraits() const override { return kLayoutRead; }

    float fillAmount() const { return fillAmount_; }
    // Clamped to 0..1.
    void SetFillAmount(float amount);

  private:
    float fillAmount_ = 1;
};

}  // namespace kavlo
