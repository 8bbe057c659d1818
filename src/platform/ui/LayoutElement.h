#pragma once

#include "platform/scene/Component.h"
#include "platform/ui/Tracked.h"

namespace kavlo {

// Overrides the sizes a layout group or fitter reads for this object; a negative value is unset.
class LayoutElement final : public ComponentBase<LayoutElement> {
  public:
    Tracked<float, LayoutElement> preferredWidth{this, -1};
    Tracked<float, LayoutElement> preferredHeight{this, -1};
    Tracked<float, LayoutElement> minWidth{this, -1};
    Tracked<float, LayoutElement> minHeight{this, -1};
    Tracked<bool, LayoutElement> ignoreLayout{this, false};

    uint32_t LayoutTraits() const override { return kLayoutRead; }
};

}  // namespace kavlo
