#pragma once

#include "platform/scene/Component.h"

namespace kavlo {

// Overrides the sizes a layout group or fitter reads for this object; a negative value is unset.
class LayoutElement final : public ComponentBase<LayoutElement> {
  public:
    float preferredWidth = -1;
    float preferredHeight = -1;
    float minWidth = -1;
    float minHeight = -1;
    bool ignoreLayout = false;
};

}  // namespace kavlo
